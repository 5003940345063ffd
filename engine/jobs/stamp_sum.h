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
