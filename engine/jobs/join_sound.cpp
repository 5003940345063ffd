#include "engine/jobs/join_sound.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

#include <algorithm>
#include <utility>

#include "common/base/qiv_exception.h"
#include "engine/jobs/stamp_sum.h"

namespace {

// Sound of one input that waits for its pictures; beyond this the oldest is placed anyway, so a
// file whose pictures lag far behind its sound cannot fill the memory.
constexpr size_t kMaxHeldPackets = 1024;

int64_t StartOf(const AVPacket* packet) { return packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts; }

// Shifts a stamp that may be absent; false when the shifted stamp leaves the range.
bool Shift(int64_t* stamp, int64_t offset) {
    return *stamp == AV_NOPTS_VALUE || AddStamps(*stamp, offset, stamp);
}

}  // namespace

CJoinSound::CJoinSound(Writer writer) : m_write(std::move(writer)) {}

void CJoinSound::BeginInput(bool first, int64_t offset, int64_t picturesStart) {
    m_first = first;
    ++m_input;
    m_offset = offset;
    m_picturesStart = picturesStart;
    m_picturesEnd = INT64_MIN;
    m_held.clear();
}

void CJoinSound::PicturesReachTo(int64_t end) {
    if (end <= m_picturesEnd) return;
    m_picturesEnd = end;
    release();
}

bool CJoinSound::Take(AVPacket* packet) {
    if ((!m_first && (packet->flags & AV_PKT_FLAG_DISCARD)) || StartOf(packet) == AV_NOPTS_VALUE) {
        av_packet_unref(packet);
        ++m_leftOut;
        return true;
    }
    // Where it will lie in the join, and where it ends: checked once here, so that placing it
    // needs no further check.
    int64_t pts = packet->pts, dts = packet->dts, ownEnd = 0, end = 0;
    if (!Shift(&pts, m_offset) || !Shift(&dts, m_offset) ||
        !AddStamps(StartOf(packet), std::max<int64_t>(packet->duration, 0), &ownEnd) ||
        !AddStamps(ownEnd, m_offset, &end)) {
        av_packet_unref(packet);
        return false;
    }
    // Sound before the input's pictures would lie over the previous input's.
    if (!m_first && StartOf(packet) < m_picturesStart && ownEnd <= m_picturesStart) {
        av_packet_unref(packet);
        ++m_leftOut;
        return true;
    }
    PacketPtr held = MakePacket();
    if (!held) throw SetException(QIV_HERE, -1);
    av_packet_move_ref(held.get(), packet);
    m_held.push_back(std::move(held));
    release();
    return true;
}

void CJoinSound::EndInput() {
    m_leftOut += static_cast<int64_t>(m_held.size());
    m_held.clear();
}

void CJoinSound::Finish() { writeLast(); }

void CJoinSound::writeLast() {
    if (!m_last) return;
    m_written = true;
    if (m_last->dts != AV_NOPTS_VALUE) m_lastDts = m_last->dts;
    m_write(m_last.get());
    m_last.reset();
}

void CJoinSound::release() {
    while (!m_held.empty() && (StartOf(m_held.front().get()) < m_picturesEnd || m_held.size() > kMaxHeldPackets)) {
        PacketPtr packet = std::move(m_held.front());
        m_held.pop_front();
        place(std::move(packet));
    }
}

void CJoinSound::leaveOut(PacketPtr& packet) {
    packet.reset();
    ++m_leftOut;
}

void CJoinSound::place(PacketPtr packet) {
    // Take checked that these sums stay in range.
    if (packet->pts != AV_NOPTS_VALUE) packet->pts += m_offset;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts += m_offset;
    const int64_t start = StartOf(packet.get());
    if (m_last && StartOf(m_last.get()) >= start) {
        // Two packets for one place: within one input the later is out of order; across inputs the
        // earlier input's packet lies where the next input's sound begins.
        if (m_lastInput == m_input) {
            leaveOut(packet);
            return;
        }
        leaveOut(m_last);
    }
    if (m_last) {
        // Sound that runs past the start of the next packet is cut there.
        int64_t room = 0;
        if (SubtractStamps(start, StartOf(m_last.get()), &room) && (m_last->duration <= 0 || m_last->duration > room)) {
            m_last->duration = room;
        }
        writeLast();
    }
    if (m_written && packet->dts != AV_NOPTS_VALUE && packet->dts <= m_lastDts) {
        leaveOut(packet);
        return;
    }
    m_last = std::move(packet);
    m_lastInput = m_input;
}
