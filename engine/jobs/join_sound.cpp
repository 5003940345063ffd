#include "engine/jobs/join_sound.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

#include <algorithm>
#include <utility>

#include "common/base/qiv_exception.h"

namespace {

// Sound of one input that waits for its pictures; beyond this the oldest is written anyway, so a
// file whose pictures lag far behind its sound cannot fill the memory.
constexpr size_t kMaxHeldPackets = 1024;

int64_t StartOf(const AVPacket* packet) { return packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts; }

}  // namespace

CJoinSound::CJoinSound(Writer writer) : m_write(std::move(writer)) {}

void CJoinSound::BeginInput(bool first, int64_t offset) {
    m_first = first;
    m_offset = offset;
    m_picturesEnd = INT64_MIN;
    m_held.clear();
}

void CJoinSound::PicturesReachTo(int64_t end) {
    if (end <= m_picturesEnd) return;
    m_picturesEnd = end;
    release();
}

void CJoinSound::Take(AVPacket* packet) {
    if ((!m_first && (packet->flags & AV_PKT_FLAG_DISCARD)) || StartOf(packet) == AV_NOPTS_VALUE) {
        av_packet_unref(packet);
        ++m_leftOut;
        return;
    }
    PacketPtr held = MakePacket();
    if (!held) throw SetException(QIV_HERE, -1);
    av_packet_move_ref(held.get(), packet);
    m_held.push_back(std::move(held));
    release();
}

void CJoinSound::EndInput() {
    m_leftOut += static_cast<int64_t>(m_held.size());
    m_held.clear();
}

void CJoinSound::release() {
    while (!m_held.empty() && (StartOf(m_held.front().get()) < m_picturesEnd || m_held.size() > kMaxHeldPackets)) {
        const PacketPtr packet = std::move(m_held.front());
        m_held.pop_front();
        place(packet.get());
    }
}

void CJoinSound::place(AVPacket* packet) {
    int64_t shift = m_offset;
    const int64_t start = StartOf(packet) + m_offset;
    if (m_written && start < m_soundEnd) {
        const int64_t overlap = m_soundEnd - start;
        if (packet->duration <= 0 || overlap * 2 > packet->duration) {
            av_packet_unref(packet);
            ++m_leftOut;
            return;
        }
        shift += overlap;
    }
    if (packet->pts != AV_NOPTS_VALUE) packet->pts += shift;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts += shift;
    if (m_written && packet->dts != AV_NOPTS_VALUE && packet->dts <= m_lastDts) {
        av_packet_unref(packet);
        ++m_leftOut;
        return;
    }
    m_written = true;
    if (packet->dts != AV_NOPTS_VALUE) m_lastDts = packet->dts;
    m_soundEnd = StartOf(packet) + std::max<int64_t>(packet->duration, 0);
    m_write(packet);
}
