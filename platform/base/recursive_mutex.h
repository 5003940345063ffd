#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/base/waitable.h"

namespace platform {

// Unnamed mutex that its owning thread may take again (as Win32 mutexes): each WaitFor that
// acquired it needs one Release.
class RecursiveMutex final : public Waitable {
public:
    RecursiveMutex() = default;
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    // WAIT_OBJECT_0 once acquired, WAIT_TIMEOUT otherwise. Never WAIT_ABANDONED: a thread that
    // ends holding an unnamed mutex keeps it (a named mutex reports its dead owner).
    uint32_t WaitFor(uint32_t timeout_ms) override;
    // Releases one acquisition; ignored when the calling thread does not own the mutex.
    void Release();
    bool WakesWaitForAny() const override { return true; }

private:
    std::recursive_timed_mutex mutex_;
    std::atomic<uint32_t> owner_{0};  // kernel thread id of the owner, 0 when free
    uint32_t depth_ = 0;              // the owner's acquisitions not yet released
    // Waits with a time-out sleep here until a release, then try again (no timed lock of mutex_).
    std::mutex gate_;
    std::condition_variable released_;
    int timed_waiters_ = 0;
};

}  // namespace platform
