/*
 * A ticker that keeps itself going: each HB_TICK waits one tick, counts it and posts the next, so
 * resets queued meanwhile are handled between ticks.
 */
#include "app/camera/heart_beat_thread.h"

#include "app/camera/packet_rx.h"
#include "platform/base/clock.h"

namespace {

constexpr uint32_t kTickMs = 1000;
std::atomic<uint32_t> g_tick_ms{kTickMs};

}  // namespace

CHeartBeatThread::CHeartBeatThread() : CThreadBase("HeartBeat") {}

CHeartBeatThread::~CHeartBeatThread() { Stop(); }

bool CHeartBeatThread::Stop() {
    // Set before the base class stops the thread, because a tick may be waiting on this event.
    quit_.Set();
    return CThreadBase::Stop();
}

void CHeartBeatThread::SetTickForTesting(uint32_t tick_ms) { g_tick_ms.store(tick_ms != 0 ? tick_ms : kTickMs); }

uint32_t CHeartBeatThread::threadProc(void* parameter) {
    auto* reader = static_cast<CPacketRX*>(parameter);
    // A manual-reset event stays set after Stop; uncleared, it would end the first tick of a new
    // run.
    quit_.ResetEvent();
    PostMsg(HB_TICK, 0);
    ServeMessages([&](uint32_t message, uintptr_t) {
        if (message == HB_TICK) {
            if (quit_.WaitFor(g_tick_ms.load()) == WAIT_OBJECT_0) {
                return AfterMessage::kGoOn;  // stopping: WM_QUIT is next
            }
            // fetch_add returns the old count, so 29 + 1 reaches 30 and reports.
            if (idle_count_.fetch_add(1) + 1 >= kLostAfterTicks) {
                idle_count_.store(0);
                if (reader != nullptr) reader->HeartbeatLost();
            }
            PostMsg(HB_TICK, 0);
        } else if (message == HB_RESET) {
            idle_count_.store(0);
        }
        return AfterMessage::kGoOn;
    });
    return 0;
}
