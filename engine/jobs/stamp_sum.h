#pragma once
// Sums of time stamps, durations and offsets read from files. A file can hold any 64-bit value
// there (a damaged or crafted one near the ends of the range), so every sum is checked.
#include <cstdint>

// a + b into `sum`; false when the sum leaves the int64 range or lands on INT64_MIN, which FFmpeg
// reads as "no stamp" (AV_NOPTS_VALUE). `sum` is unspecified then.
inline bool AddStamps(int64_t a, int64_t b, int64_t* sum) {
    return !__builtin_add_overflow(a, b, sum) && *sum != INT64_MIN;
}

// a - b into `difference`, under the same rule.
inline bool SubtractStamps(int64_t a, int64_t b, int64_t* difference) {
    return !__builtin_sub_overflow(a, b, difference) && *difference != INT64_MIN;
}

// The largest magnitude of a stamp or duration a file may hold: 2^62 ticks, 34 years at the finest
// clock an MP4 file can give (2^32 ticks a second). A larger one marks a damaged or crafted file;
// sums of a few stamps within it still fit in 64 bits.
inline constexpr int64_t kMaxStampMagnitude = int64_t{1} << 62;

inline bool StampInRange(int64_t stamp) { return stamp >= -kMaxStampMagnitude && stamp <= kMaxStampMagnitude; }
