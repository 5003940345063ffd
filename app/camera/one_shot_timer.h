#pragma once
#include <cstdint>

// The process-wide one-shot timer: one plain thread with a message queue that calls each entry's
// callback once, on the timer thread, when the entry is due (about 10 ms resolution). Callbacks
// must return quickly; the camera link's only post a thread message.

using TimerCallback = void (*)(uint32_t key, void* param);

// The record posted with TMR_SCHEDULE; the timer thread copies and frees it.
struct TimerEntry_t {
    uint32_t dueTick;  // on the 32-bit millisecond tick count
    TimerCallback callback;
    void* param;
};

inline constexpr uint32_t TMR_SCHEDULE = 0x8001;
inline constexpr uint32_t TMR_CANCEL = 0x8002;

// Schedules fn(key, param) delay_ms from now, starting the timer thread when none runs (once, even
// when several threads schedule together) and waiting up to 10 s for it to run. Returns the
// entry's key, or 0 when the post failed and the entry was lost.
uint32_t TimerSchedule(uint32_t delay_ms, TimerCallback fn, void* param);

// Ends the timer thread when one runs: pending entries are dropped without being called (their
// params are not released). Waits at most 10000 ms; the next TimerSchedule starts a new thread.
void TimerStop();

// Whether an entry due at `due` has come due at tick `now`; right across the 32-bit wrap.
bool TimerIsDue(uint32_t now, uint32_t due);

// Whether a timer thread runs (tests).
bool TimerIsRunning();

// Test hook: a timer thread started from now on waits this long before it takes entries, as a
// thread may on a busy machine; 0 ends that.
void TimerSetStartDelayForTesting(uint32_t delay_ms);
// Test hook: the key the next schedule takes, so that a test can schedule on an existing key.
uint32_t TimerPeekNextKeyForTesting();
// Test hook: posts TMR_SCHEDULE with an explicit key (as TimerSchedule does with its own key).
bool TimerScheduleWithKeyForTesting(uint32_t key, uint32_t delay_ms, TimerCallback fn, void* param);
