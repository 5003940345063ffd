#pragma once
#include <cstdint>

#include "engine/decode/av_packet_queue.h"

class CFrameDecoder;

// The sound that goes with a range of a movie's frames: the packets of its first sound stream
// that play while one of the range's pictures is shown (the one playing at the first picture
// included). A job that copies sound beside pictures made from the range keeps these and no
// others, so that its sound lasts as long as its pictures. One thread.
class CRangeSound {
public:
    // Frames [first, end) of the file open in `decoder` (end exclusive; the frame count for the
    // file's end). False, and nothing is kept, when the file has no sound.
    bool Set(CFrameDecoder& decoder, int64_t first, int64_t end);
    // Keeps nothing.
    void Clear();

    // Whether a packet read from the file belongs to the range's sound. A packet of the sound
    // presented at or after the range's end completes it.
    bool Keeps(const AVPacket* packet);
    // The sound has been read as far as the range's end.
    bool Complete() const { return m_complete; }
    // Reads on in `decoder` (see CFrameDecoder::ReadPacketsUntil) until the sound is complete,
    // adding the packets to `queue`. For the range's end, once its last picture has been read.
    bool ReadRest(CFrameDecoder& decoder, CAVPacketQueue* queue);

private:
    int32_t m_streamIndex = -1;  // -1: no range
    int64_t m_start = 0;         // in the sound stream's ticks
    int64_t m_end = 0;
    bool m_complete = true;
};
