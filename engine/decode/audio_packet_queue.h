#pragma once
#include <cstdint>
#include <vector>

#include "engine/decode/ffmpeg_handles.h"

// First-in first-out list of FFmpeg packets; the queue owns each packet while it is inside.
// Room grows by a fixed step when a push finds it full. Not locked: one thread at a time.
class CAudioPacketQueue {
public:
    CAudioPacketQueue(uint32_t initial_capacity, uint32_t growth_step);
    virtual ~CAudioPacketQueue();
    CAudioPacketQueue(const CAudioPacketQueue&) = delete;
    CAudioPacketQueue& operator=(const CAudioPacketQueue&) = delete;

    // Takes the packet; false (packet freed) when it is null or the room cannot grow.
    bool Push(PacketPtr packet);
    // The oldest packet; false and `out` untouched when the queue is empty.
    bool Pop(PacketPtr& out);
    // Frees every packet inside.
    void Clear();

    uint32_t Capacity() const { return m_capacity; }

protected:
    uint32_t m_capacity;
    uint32_t m_growthStep;
    std::vector<PacketPtr> m_packets;  // oldest first
};
