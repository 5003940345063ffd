/*
 * Selects the sound packets that overlap a span of video frames. Set converts the span to sound
 * ticks, Keeps judges packets as the caller reads them, and ReadRest fetches what is left;
 * m_complete tells them when the end was reached.
 */
#include "engine/decode/range_sound.h"

#include <algorithm>

#include "engine/decode/frame_decoder.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

bool CRangeSound::Set(CFrameDecoder& decoder, int64_t first, int64_t end) {
    Clear();
    int32_t sound_index = -1;
    const AVStream* sound = decoder.GetAudioStream(&sound_index);
    const AVStream* video = decoder.GetVideoStream(nullptr);
    const int64_t count = decoder.GetFrameCount();
    if (!sound || !video || count <= 0 || sound->time_base.num <= 0 || video->time_base.num <= 0) return false;
    first = std::clamp<int64_t>(first, 0, count - 1);
    const int64_t first_stamp = decoder.FrameStamp(first);
    // An end before the range is moved up: first 10 with end 5 stops at the stamp of frame 11.
    const int64_t end_stamp = end < count ? decoder.FrameStamp(std::max(end, first + 1)) : decoder.EndStamp();
    m_streamIndex = sound_index;
    m_start = av_rescale_q(first_stamp, video->time_base, sound->time_base);
    m_end = av_rescale_q(end_stamp, video->time_base, sound->time_base);
    m_complete = false;
    return true;
}

void CRangeSound::Clear() {
    m_streamIndex = -1;
    m_start = m_end = 0;
    m_complete = true;
}

bool CRangeSound::Keeps(const AVPacket* packet) {
    if (!packet || m_streamIndex < 0 || packet->stream_index != m_streamIndex) return false;
    if (packet->pts == AV_NOPTS_VALUE) return !m_complete;  // between its neighbours
    if (packet->pts >= m_end) {
        m_complete = true;
        return false;
    }
    // With m_start 48000, a packet at 47500 lasting 1024 ticks is kept, one at 46976 ends exactly
    // there and is not. A missing duration counts as one tick.
    return packet->pts + std::max<int64_t>(packet->duration, 1) > m_start;
}

bool CRangeSound::ReadRest(CFrameDecoder& decoder, CAVPacketQueue* queue) {
    // An unset range and a finished one need no reading and count as success.
    if (m_complete || m_streamIndex < 0) return true;
    const bool read = decoder.ReadPacketsUntil(m_streamIndex, m_end, queue);
    // Read to its end or to a packet past the range: nothing more of the range's sound follows.
    m_complete = true;
    return read;
}
