#include "common/base/parallel_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint8_t kUntouched = 0xEE;

// Bytes that differ from row to row and column to column, so a row copied to the wrong place or a
// part copied twice shows.
std::vector<uint8_t> Pattern(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> out(bytes);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : out) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return out;
}

struct RowsCase {
    const char* label;
    size_t rowBytes, rows, sourcePitch, destinationPitch;
};

class ParallelCopyRowsTest : public ::testing::TestWithParam<RowsCase> {};

// Every row lands at its own place, the padding between destination rows is left alone, and
// nothing past the last row is written: small copies (one thread), large ones (split between
// threads, row counts that do not divide evenly) and tight and padded pitches.
TEST_P(ParallelCopyRowsTest, CopiesEveryRowAndNothingElse) {
    const RowsCase& c = GetParam();
    const std::vector<uint8_t> source = Pattern(c.sourcePitch * c.rows, static_cast<uint32_t>(c.rows));
    std::vector<uint8_t> destination(c.destinationPitch * c.rows + 64, kUntouched);
    ParallelCopyRows(destination.data(), c.destinationPitch, source.data(), c.sourcePitch, c.rowBytes, c.rows);
    for (size_t row = 0; row < c.rows; ++row) {
        const uint8_t* to = destination.data() + row * c.destinationPitch;
        const uint8_t* from = source.data() + row * c.sourcePitch;
        ASSERT_TRUE(std::equal(to, to + c.rowBytes, from)) << "row " << row;
        for (size_t i = c.rowBytes; i < c.destinationPitch; ++i) ASSERT_EQ(to[i], kUntouched) << "row " << row;
    }
    for (size_t i = c.destinationPitch * c.rows; i < destination.size(); ++i) ASSERT_EQ(destination[i], kUntouched);
}

INSTANTIATE_TEST_SUITE_P(
    Planes, ParallelCopyRowsTest,
    ::testing::Values(RowsCase{"small_tight", 100, 7, 100, 100}, RowsCase{"small_padded", 100, 7, 112, 128},
                      RowsCase{"one_row", 5000, 1, 5000, 5000},
                      RowsCase{"luma_5760_pitched", 5760, 2880, 5760, 5760},
                      RowsCase{"chroma_odd_rows", 1000, 2887, 1024, 1008},
                      RowsCase{"big_rows_few", 3u << 20, 3, 3u << 20, 3u << 20}),
    [](const auto& info) { return std::string(info.param.label); });

// Flat copies of any length, including a tail shorter than the split unit.
TEST(ParallelCopy, CopiesAllBytes) {
    for (const size_t bytes : {size_t{0}, size_t{1}, size_t{65535}, (size_t{25} << 20) + 12345}) {
        const std::vector<uint8_t> source = Pattern(bytes, 7);
        std::vector<uint8_t> destination(bytes + 16, kUntouched);
        ParallelCopy(destination.data(), source.data(), bytes);
        EXPECT_TRUE(std::equal(source.begin(), source.end(), destination.begin())) << bytes;
        for (size_t i = bytes; i < destination.size(); ++i) ASSERT_EQ(destination[i], kUntouched) << bytes;
    }
}

// Callers on several threads at once (the engine's decoder and the main program's frame threads
// share one pool): each gets its own copy complete, whether it had the helpers or not.
TEST(ParallelCopy, ConcurrentCallersEachGetTheirCopy) {
    constexpr int kThreads = 4;
    constexpr size_t kBytes = size_t{6} << 20;
    std::vector<std::vector<uint8_t>> sources, destinations;
    for (int i = 0; i < kThreads; ++i) {
        sources.push_back(Pattern(kBytes, static_cast<uint32_t>(i + 1)));
        destinations.emplace_back(kBytes, kUntouched);
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 5; ++round) ParallelCopy(destinations[i].data(), sources[i].data(), kBytes);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_TRUE(destinations[i] == sources[i]) << "caller " << i;
}

}  // namespace
