#include "platform/base/event.h"

#include <chrono>

namespace platform {

Event::Event(Reset reset, bool initially_set)
    : manual_reset_(reset == Reset::Manual), set_(initially_set) {}

void Event::Set() {
    {
        // Notified under the lock: a waiter may destroy the event as soon as it has seen set_
        // (a sender's event in a thread message), so nothing here may touch it after unlocking.
        std::lock_guard<std::mutex> lock(mutex_);
        set_ = true;
        changed_.notify_all();
    }
    NotifyWaitForAny();
}

void Event::ResetEvent() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = false;
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_;
}

uint32_t Event::WaitFor(uint32_t timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto is_set = [this] { return set_; };
    if (timeout_ms == INFINITE) {
        changed_.wait(lock, is_set);
    } else if (!changed_.wait_until(
                   lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms), is_set)) {
        return WAIT_TIMEOUT;
    }
    if (!manual_reset_) set_ = false;
    return WAIT_OBJECT_0;
}

}  // namespace platform
