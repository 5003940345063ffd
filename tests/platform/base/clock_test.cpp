/*
 * Checks the platform clocks against each other and against the C library's calendar, reading them
 * before and after a sleep so that the elapsed time is bounded from below and, where it matters,
 * from above.
 */
#include "platform/base/clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

TEST(Clock, SleepLastsAtLeastItsDurationOnEveryClock) {
    const uint64_t start_ms = platform::MonotonicMs();
    const uint32_t start_tick = platform::TickCountMs();
    const int64_t start_count = platform::PerformanceCounter();
    platform::SleepMs(30);
    EXPECT_GE(platform::MonotonicMs() - start_ms, 30u);
    // The difference is cut back to 32 bits, so a tick counter that wraps during the sleep still
    // gives the true distance.
    EXPECT_GE(static_cast<uint32_t>(platform::TickCountMs() - start_tick), 30u);
    const int64_t counted = platform::PerformanceCounter() - start_count;
    EXPECT_GE(counted, platform::PerformanceFrequency() * 30 / 1000);
    EXPECT_LT(platform::MonotonicMs() - start_ms, 2000u);
}

TEST(Clock, TickCountIsTheLow32BitsOfTheMonotonicTime) {
    const uint64_t before = platform::MonotonicMs();
    const uint32_t tick = platform::TickCountMs();
    const uint64_t after = platform::MonotonicMs();
    // Offsets from before, unlike plain values, survive a wrap: with before ending in 0xFFFFFFFE
    // and tick at 1, the offset is 3.
    EXPECT_LE(static_cast<uint32_t>(tick - static_cast<uint32_t>(before)),
              static_cast<uint32_t>(after - before));
}

TEST(Clock, SleepOfZeroReturnsAtOnce) {
    const uint64_t start = platform::MonotonicMs();
    platform::SleepMs(0);
    EXPECT_LT(platform::MonotonicMs() - start, 100u);
}

TEST(Clock, LocalTimeMatchesTheCalendar) {
    const time_t before = time(nullptr);
    const platform::LocalTime now = platform::LocalTimeNow();
    tm expected{};
    localtime_r(&before, &expected);
    // tm counts years from 1900 and months from 0, so 124 and 0 mean January 2024.
    EXPECT_EQ(now.year, expected.tm_year + 1900);
    EXPECT_EQ(now.month, expected.tm_mon + 1);
    EXPECT_GE(now.day, 1);
    EXPECT_LE(now.day, 31);
    EXPECT_GE(now.hour, 0);
    EXPECT_LE(now.hour, 23);
    EXPECT_GE(now.millisecond, 0);
    EXPECT_LE(now.millisecond, 999);
}

}  // namespace
