#include "platform/base/recursive_mutex.h"

#include <chrono>

#include "platform/base/thread_message_queue.h"

namespace platform {

// Timed waits try the mutex under gate_ and sleep on released_; Release unlocks under gate_ too,
// so a release between a failed try and the sleep cannot be missed. (A timed lock of mutex_ would
// go through pthread_mutex_clocklock, which thread sanitizers do not see.)
uint32_t RecursiveMutex::WaitFor(uint32_t timeout_ms) {
    bool acquired = false;
    if (timeout_ms == INFINITE) {
        mutex_.lock();
        acquired = true;
    } else {
        std::unique_lock<std::mutex> gate(gate_);
        acquired = mutex_.try_lock();
        if (!acquired && timeout_ms != 0) {
            ++timed_waiters_;
            acquired = released_.wait_until(
                gate, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms),
                [this] { return mutex_.try_lock(); });
            --timed_waiters_;
        }
    }
    if (!acquired) return WAIT_TIMEOUT;
    owner_.store(CurrentThreadId(), std::memory_order_relaxed);
    ++depth_;
    return WAIT_OBJECT_0;
}

void RecursiveMutex::Release() {
    // owner_ equals the caller's id only when the caller holds the mutex, so reading it is safe.
    if (owner_.load(std::memory_order_relaxed) != CurrentThreadId()) return;
    const bool last = --depth_ == 0;
    if (last) owner_.store(0, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> gate(gate_);
        mutex_.unlock();
        if (last && timed_waiters_ > 0) released_.notify_all();
    }
    if (last) NotifyWaitForAny();
}

}  // namespace platform
