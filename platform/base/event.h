#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/base/waitable.h"

namespace platform {

// Unnamed event. An auto-reset event stays set until exactly one waiter takes it; a manual-reset
// event stays set until Reset. Any thread may Set, Reset or wait.
class Event final : public Waitable {
public:
    enum class Reset { Auto, Manual };
    explicit Event(Reset reset = Reset::Auto, bool initially_set = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void ResetEvent();
    bool IsSet() const;
    uint32_t WaitFor(uint32_t timeout_ms) override;
    bool WakesWaitForAny() const override { return true; }

    // Thread messages carry an event as an integer (lParam); these convert both ways.
    uintptr_t AsParam() { return reinterpret_cast<uintptr_t>(this); }
    static Event* FromParam(uintptr_t param) { return reinterpret_cast<Event*>(param); }

private:
    friend uint32_t WaitForAny(Waitable* const*, int, uint32_t);
    const bool manual_reset_;
    bool set_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
};

// Sets the event carried in a message's lParam, when there is one. The last act of a worker for
// every message it takes, so that a sender always wakes.
inline void SignalMessageEvent(uintptr_t lParam) {
    if (lParam != 0) Event::FromParam(lParam)->Set();
}

}  // namespace platform
