#pragma once
#include <cstdint>
#include <deque>
#include <functional>

#include "engine/decode/ffmpeg_handles.h"

// Places the sound packets of a join. Each input's sound is shifted by the amount its pictures are
// (they start where the previous input's pictures end), so every input's sound keeps its place
// against its own pictures, as the concat demuxer does: every packet starts exactly where its own
// file places it. At a boundary the inputs' pictures meet, and what one input's sound has beyond
// its own pictures is what gives way. An MP4 track has one edit list, so what an input hides in the
// middle of the join cannot be hidden there:
// - after the first input (whose hidden head the output's edit list hides as the input's did),
//   packets the input itself hides (AV_PKT_FLAG_DISCARD: the encoder's priming) and packets that
//   end before its first picture are left out;
// - packets that start at or after the end of their input's pictures are left out;
// - where the last packet of an input runs past the start of the next input's first packet (sound
//   that outlasts its pictures), the earlier packet is cut there: its duration ends where the next
//   one starts, and the next input keeps its first packet. A packet that starts no later than the
//   one before it is left out (the earlier one when they belong to different inputs).
// All stamps are in the output sound stream's time base. One joining thread.
class CJoinSound {
public:
    // Writes one packet to the output (its stamps final) and unreferences it; throws the error
    // record when the output cannot be written.
    using Writer = std::function<void(AVPacket*)>;

    explicit CJoinSound(Writer writer);

    // A new input begins; its packets are shifted by `offset`, and its first picture is shown at
    // `picturesStart` (its own stamps, not shifted).
    void BeginInput(bool first, int64_t offset, int64_t picturesStart);
    // The input's pictures read so far end at `end` (its own stamps, not shifted): held sound that
    // starts before it is placed.
    void PicturesReachTo(int64_t end);
    // One sound packet of the current input, its own stamps; the packet is left empty. False when
    // its stamps, shifted into the join, leave the int64 range (the input cannot be joined).
    bool Take(AVPacket* packet);
    // The input has no more packets: sound still held starts after its pictures and is left out.
    void EndInput();
    // Writes the packet held back to learn where its sound is cut; call before the trailer.
    void Finish();

    // Packets left out so far, for the log.
    int64_t LeftOut() const { return m_leftOut; }

private:
    void release();
    void place(PacketPtr packet);
    void leaveOut(PacketPtr& packet);
    void writeLast();

    Writer m_write;
    bool m_first = true;
    int64_t m_input = -1;  // the current input's number, counted from 0
    int64_t m_offset = 0;
    int64_t m_picturesStart = 0;
    int64_t m_picturesEnd = INT64_MIN;  // none read yet: all sound waits
    std::deque<PacketPtr> m_held;
    // The last packet placed, shifted, and its input's number: written when the next packet shows
    // how far it may reach.
    PacketPtr m_last;
    int64_t m_lastInput = -1;
    bool m_written = false;  // the output has sound packets
    int64_t m_lastDts = 0;   // of the last packet written
    int64_t m_leftOut = 0;
};
