/*
 * Reads the system clocks for ticks, timing, sleeping and calendar time. The counters and SleepMs
 * share the monotonic clock, which setting the system time does not move; LocalTimeNow alone reads
 * the real-time clock.
 */
#include "platform/base/clock.h"

#include <cerrno>
#include <ctime>

namespace platform {

namespace {

timespec MonotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

}  // namespace

// The cast keeps the low 32 bits, and unsigned differences hold across the wrap: from 4294967290
// to 5 gives 11 ms.
uint32_t TickCountMs() { return static_cast<uint32_t>(MonotonicMs()); }

uint64_t MonotonicMs() {
    const timespec now = MonotonicNow();
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

int64_t PerformanceCounter() {
    const timespec now = MonotonicNow();
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t PerformanceFrequency() { return 1000000000; }

void SleepMs(uint32_t duration_ms) {
    // Sleeps to an absolute monotonic deadline, so that signals cannot stretch or cut the sleep.
    timespec deadline = MonotonicNow();
    deadline.tv_sec += duration_ms / 1000;
    deadline.tv_nsec += static_cast<long>(duration_ms % 1000) * 1000000L;
    // tv_nsec must stay below one second, or the sleep is refused with EINVAL. From 10.7 s, 1500
    // ms gives 11 s and 1200000000 ns, carried to 12 s and 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

LocalTime LocalTimeNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    LocalTime result;
    result.year = local.tm_year + 1900;
    result.month = local.tm_mon + 1;
    result.day = local.tm_mday;
    result.hour = local.tm_hour;
    result.minute = local.tm_min;
    result.second = local.tm_sec;
    result.millisecond = static_cast<int>(now.tv_nsec / 1000000L);
    return result;
}

}  // namespace platform
