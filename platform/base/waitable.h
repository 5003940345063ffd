#pragma once
#include <cstdint>

#include "platform/base/win_defs.h"

namespace platform {

// Something a thread can wait on with a time-out: an event, a mutex (waiting acquires it), a
// thread. WaitFor returns WAIT_OBJECT_0 when signalled (or acquired), WAIT_TIMEOUT when
// timeout_ms ran out, WAIT_ABANDONED for a mutex whose owner died holding it (now acquired).
// timeout_ms = INFINITE waits without limit. Waits count on a monotonic clock.
class Waitable {
public:
    virtual ~Waitable() = default;
    virtual uint32_t WaitFor(uint32_t timeout_ms) = 0;

    // True when the object calls NotifyWaitForAny() after every change that may signal it, so that
    // WaitForAny can sleep until then (Event and RecursiveMutex do). Objects signalled from outside
    // the process keep false; WaitForAny looks at them again every kWaitForAnyRecheckMs.
    virtual bool WakesWaitForAny() const { return false; }
};

// Waits on several objects at once; returns WAIT_OBJECT_0 + index of the first signalled one
// (its state consumed as a single wait would), WAIT_ABANDONED + index for an abandoned mutex, or
// WAIT_TIMEOUT. Objects are looked at in index order, so a lower index wins when several are
// signalled. WAIT_FAILED for a count outside 1..kMaxWaitObjects or a null object.
uint32_t WaitForAny(Waitable* const* objects, int count, uint32_t timeout_ms);

inline constexpr int kMaxWaitObjects = 64;
inline constexpr uint32_t kWaitForAnyRecheckMs = 10;

// Wakes every WaitForAny in the process so that it looks at its objects again. Any thread may call
// it; a Waitable whose WakesWaitForAny() is true calls it after each change that may signal it,
// once the object itself no longer needs to be touched (the object may be gone right after).
void NotifyWaitForAny();

}  // namespace platform
