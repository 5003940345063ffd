#include "platform/base/waitable.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

namespace {

// One process-wide wake-up for every WaitForAny: objects bump the generation when they may have
// become signalled; a waiter sleeps until the generation moves past the one it saw before it
// looked at its objects, so no signal between its look and its sleep is lost.
struct WaitForAnyHub {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t generation = 0;
    int waiters = 0;
};

WaitForAnyHub& Hub() {
    static WaitForAnyHub* const hub = new WaitForAnyHub;  // never destroyed: detached threads use it at exit
    return *hub;
}

}  // namespace

void NotifyWaitForAny() {
    WaitForAnyHub& hub = Hub();
    std::lock_guard<std::mutex> lock(hub.mutex);
    ++hub.generation;
    if (hub.waiters > 0) hub.changed.notify_all();
}

uint32_t WaitForAny(Waitable* const* objects, int count, uint32_t timeout_ms) {
    if (objects == nullptr || count < 1 || count > kMaxWaitObjects) return WAIT_FAILED;
    bool all_wake = true;
    for (int i = 0; i < count; ++i) {
        if (objects[i] == nullptr) return WAIT_FAILED;
        all_wake = all_wake && objects[i]->WakesWaitForAny();
    }
    if (count == 1) return objects[0]->WaitFor(timeout_ms);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    const auto recheck = std::chrono::milliseconds(kWaitForAnyRecheckMs);

    WaitForAnyHub& hub = Hub();
    std::unique_lock<std::mutex> lock(hub.mutex);
    ++hub.waiters;
    uint32_t result = WAIT_TIMEOUT;
    for (;;) {
        const uint64_t seen = hub.generation;
        lock.unlock();
        for (int i = 0; i < count && result == WAIT_TIMEOUT; ++i) {
            const uint32_t r = objects[i]->WaitFor(0);
            if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) result = r + static_cast<uint32_t>(i);
        }
        lock.lock();
        if (result != WAIT_TIMEOUT) break;
        const Clock::time_point now = Clock::now();
        if (timeout_ms != INFINITE && now >= deadline) break;
        const auto woken = [&] { return hub.generation != seen; };
        if (all_wake && timeout_ms == INFINITE) {
            hub.changed.wait(lock, woken);
        } else {
            Clock::time_point until = timeout_ms == INFINITE ? now + recheck : deadline;
            if (!all_wake && until > now + recheck) until = now + recheck;
            hub.changed.wait_until(lock, until, woken);
        }
    }
    --hub.waiters;
    return result;
}

}  // namespace platform
