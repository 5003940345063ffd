#pragma once
#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary start, from a monotonic clock. Wraps after 49.7 days as the
// 32-bit system tick count does; compare with unsigned subtraction.
uint32_t TickCountMs();

// Milliseconds since an arbitrary start, monotonic, 64-bit (never wraps).
uint64_t MonotonicMs();

// High-resolution counter and its frequency in counts per second (monotonic).
int64_t PerformanceCounter();
int64_t PerformanceFrequency();

void SleepMs(uint32_t duration_ms);

// Local calendar time, as the log and output files show it.
struct LocalTime {
    int year = 0;    // four digits
    int month = 0;   // 1..12
    int day = 0;     // 1..31
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    int second = 0;  // 0..60
    int millisecond = 0;
};
LocalTime LocalTimeNow();

}  // namespace platform
