/*
 * Keeps owned packets in a vector, adding at the back and taking from the front. It tracks its own
 * capacity figure beside the vector's, so that room grows by a fixed step.
 */
#include "engine/decode/audio_packet_queue.h"

#include <new>

CAudioPacketQueue::CAudioPacketQueue(uint32_t initial_capacity, uint32_t growth_step)
    : m_capacity(initial_capacity), m_growthStep(growth_step == 0 ? 1 : growth_step) {
    m_packets.reserve(initial_capacity);
}

CAudioPacketQueue::~CAudioPacketQueue() = default;

bool CAudioPacketQueue::Push(PacketPtr packet) {
    if (!packet) return false;
    try {
        if (m_packets.size() >= m_capacity) {
            m_packets.reserve(static_cast<size_t>(m_capacity) + m_growthStep);
            // Raised only after reserve has succeeded, so a throw leaves the old figure. With 34
            // and 32 the 35th packet makes it 66.
            m_capacity += m_growthStep;
        }
        m_packets.push_back(std::move(packet));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CAudioPacketQueue::Pop(PacketPtr& out) {
    if (m_packets.empty()) return false;
    out = std::move(m_packets.front());
    m_packets.erase(m_packets.begin());
    return true;
}

void CAudioPacketQueue::Clear() { m_packets.clear(); }
