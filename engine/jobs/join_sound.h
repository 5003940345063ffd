#pragma once
#include <cstdint>
#include <deque>
#include <functional>

#include "engine/decode/ffmpeg_handles.h"

// Places the sound packets of a join. Each input's sound is shifted by the amount its pictures are
// (they end where the previous input's pictures end), so every input's sound keeps its place
// against its own pictures, as the concat demuxer does; where one input's sound outlasts its
// pictures or falls short, the difference stays at that boundary instead of moving all later
// sound. An MP4 track has one edit list, so what an input hides in the middle of the join cannot be
// hidden there:
// - after the first input (whose hidden head the output's edit list hides as the input's did),
//   packets the input itself hides (AV_PKT_FLAG_DISCARD: the encoder's priming) are left out;
// - packets that start at or after the end of their input's pictures are left out;
// - a packet that would start before the end of the sound already written starts at that end when
//   at most half of it overlaps, and is left out otherwise; so every input's sound lies within half
//   a packet of its own stamps.
// All stamps are in the output sound stream's time base. One joining thread.
class CJoinSound {
public:
    // Writes one packet to the output (its stamps final) and unreferences it; throws the error
    // record when the output cannot be written.
    using Writer = std::function<void(AVPacket*)>;

    explicit CJoinSound(Writer writer);

    // A new input begins; its packets are shifted by `offset`.
    void BeginInput(bool first, int64_t offset);
    // The input's pictures read so far end at `end` (its own stamps, not shifted): held sound that
    // starts before it is written.
    void PicturesReachTo(int64_t end);
    // One sound packet of the current input, its own stamps; the packet is left empty.
    void Take(AVPacket* packet);
    // The input has no more packets: sound still held starts after its pictures and is left out.
    void EndInput();

    // Packets left out so far, for the log.
    int64_t LeftOut() const { return m_leftOut; }

private:
    void release();
    void place(AVPacket* packet);

    Writer m_write;
    bool m_first = true;
    int64_t m_offset = 0;
    int64_t m_picturesEnd = INT64_MIN;  // none read yet: all sound waits
    std::deque<PacketPtr> m_held;
    bool m_written = false;  // the output has sound packets
    int64_t m_lastDts = 0;
    int64_t m_soundEnd = 0;  // end of the last written packet
    int64_t m_leftOut = 0;
};
