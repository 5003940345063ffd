#include "common/base/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

TEST(WorkerPool, EveryShareRunsOnceAJobAndTheHelpersAreCounted) {
    const unsigned before = WorkerPool::HelpersAlive();
    {
        WorkerPool pool(3);
        EXPECT_EQ(pool.Helpers(), 3u);
        EXPECT_EQ(WorkerPool::HelpersAlive(), before + 3);
        for (int job = 0; job < 200; ++job) {
            std::atomic<int> runs[4] = {};
            ASSERT_TRUE(pool.TryRun([&](unsigned share) { runs[share]++; }));
            for (const auto& count : runs) ASSERT_EQ(count.load(), 1) << "job " << job;
        }
    }
    EXPECT_EQ(WorkerPool::HelpersAlive(), before);
}

// A shared job's parts take items from one store: every item is done once, the caller takes part
// in every job, and no part of a job runs once the job has returned, however late a helper wakes.
TEST(WorkerPool, SharedJobsDoEveryItemOnceAndEndWithTheirParts) {
    WorkerPool pool(4);
    std::atomic<int> lateParts{0};
    for (int job = 0; job < 500; ++job) {
        constexpr int kItems = 64;
        auto done = std::make_shared<std::vector<std::atomic<int>>>(kItems);
        std::atomic<int> next{0};
        std::atomic<bool> returned{false};
        bool callerTookPart = false;
        ASSERT_TRUE(pool.TryRunShared([&](unsigned index) {
            if (returned) ++lateParts;
            if (index == 0) callerTookPart = true;
            for (int item = next++; item < kItems; item = next++) (*done)[static_cast<size_t>(item)]++;
        }));
        returned = true;
        EXPECT_TRUE(callerTookPart);
        for (int item = 0; item < kItems; ++item)
            ASSERT_EQ((*done)[static_cast<size_t>(item)].load(), 1) << "job " << job << ", item " << item;
    }
    EXPECT_EQ(lateParts.load(), 0);
}

// One job at a time: a job started from inside a job's part (or while another thread's job runs)
// is refused, and the caller does that work alone; a pool without helpers runs nothing.
TEST(WorkerPool, AJobWhileAnotherRunsIsRefused) {
    WorkerPool pool(2);
    std::atomic<int> refused{0};
    ASSERT_TRUE(pool.TryRun([&](unsigned) {
        if (!pool.TryRun([](unsigned) {})) ++refused;
        if (!pool.TryRunShared([](unsigned) {})) ++refused;
    }));
    EXPECT_EQ(refused.load(), 6) << "three shares, each refused twice";
    WorkerPool none(0);
    bool ran = false;
    EXPECT_FALSE(none.TryRunShared([&](unsigned) { ran = true; }));
    EXPECT_FALSE(none.TryRun([&](unsigned) { ran = true; }));
    EXPECT_FALSE(ran);
}

}  // namespace

namespace {

// Runs of a count: every item once, the last run cut at the count, with or without a pool (or
// inside a job that holds it); a run that throws lets the others finish and its exception reaches
// the caller.
TEST(ForEachRun, EveryItemOnceWithOrWithoutHelpersAndTheFirstFailureReachesTheCaller) {
    WorkerPool pool(3);
    for (WorkerPool* helpers : {&pool, static_cast<WorkerPool*>(nullptr)}) {
        for (const size_t count : {size_t{0}, size_t{1}, size_t{7}, size_t{1000}}) {
            std::vector<std::atomic<int>> done(count);
            ForEachRun(helpers, count, 8, [&](size_t first, size_t end) {
                ASSERT_LE(end, count);
                ASSERT_LE(end - first, 8u);
                for (size_t i = first; i < end; ++i) done[i]++;
            });
            for (size_t i = 0; i < count; ++i) ASSERT_EQ(done[i].load(), 1) << count << " items, item " << i;
        }
    }
    std::atomic<int> inside{0};
    ASSERT_TRUE(pool.TryRun([&](unsigned share) {
        if (share == 0) ForEachRun(&pool, 50, 4, [&](size_t first, size_t end) { inside += static_cast<int>(end - first); });
    }));
    EXPECT_EQ(inside.load(), 50) << "a busy pool leaves the runs to the caller";

    std::atomic<int> ran{0};
    EXPECT_THROW(ForEachRun(&pool, 100, 1,
                            [&](size_t first, size_t) {
                                ++ran;
                                if (first == 3) throw std::runtime_error("run 3");
                            }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 100);
}

}  // namespace
