#pragma once
#include <atomic>
#include <cstdint>

#include "common/base/thread_base.h"
#include "platform/base/event.h"

class CPacketRX;

inline constexpr uint32_t HB_TICK = 0x8001;   // one idle second
inline constexpr uint32_t HB_RESET = 0x8002;  // a packet arrived: idle count back to 0

// The reader's companion ticker ("HeartBeat"): counts idle seconds and tells the reader given to
// Start (CPacketRX::HeartbeatLost) each time 30 of them have passed without a packet header.
class CHeartBeatThread : public CThreadBase {
public:
    static constexpr uint32_t kLostAfterTicks = 30;

    CHeartBeatThread();
    ~CHeartBeatThread() override;

    uint32_t IdleCount() const { return idle_count_.load(); }

    // Also cuts short the one-second sleep of a tick, so a stop does not wait for it.
    bool Stop() override;

    // Test hook: the length of one tick (1000 ms); 0 restores it.
    static void SetTickForTesting(uint32_t tick_ms);

protected:
    uint32_t threadProc(void* parameter) override;  // parameter: the CPacketRX to tell

private:
    std::atomic<uint32_t> idle_count_{0};
    platform::Event quit_{platform::Event::Reset::Manual};
};
