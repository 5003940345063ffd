#pragma once
#include "engine/decode/audio_packet_queue.h"

// The packet queue of the decoders' read-ahead, with a look at the newest packet.
class CAVPacketQueue : public CAudioPacketQueue {
public:
    using CAudioPacketQueue::CAudioPacketQueue;

    // Newest packet (still owned by the queue), or null when empty.
    virtual AVPacket* Last() { return m_packets.empty() ? nullptr : m_packets.back().get(); }
    virtual uint32_t GetCount() const { return static_cast<uint32_t>(m_packets.size()); }
};
