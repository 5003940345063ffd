#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Helper threads that each run their share of one job at a time and report back: the caller runs
// share 0 itself, helper i share i. For work split by rows over a few cores (copies of pictures,
// remapping a view) where starting threads per job would cost more than the job.
//
// Threads: any thread may call TryRun or TryRunShared; one job runs at a time.
class WorkerPool {
public:
    explicit WorkerPool(unsigned helpers);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned Helpers() const { return static_cast<unsigned>(threads_.size()); }
    // The helper threads of every pool of the process, now.
    static unsigned HelpersAlive() { return alive_.load(); }

    // Runs part(0 .. Helpers()), share 0 on the caller, and returns when every share is done;
    // false (nothing run) when another job holds the pool or there are no helpers.
    bool TryRun(const std::function<void(unsigned)>& part);
    // For work that every part takes piece by piece from one store until none is left (so that
    // the caller's part returning means all of it has been taken): runs part(0) on the caller and
    // part(i) on each helper that wakes while the caller's part runs; returns when the caller's
    // part and every part begun have returned, without waiting for a helper that wakes later
    // (which then runs nothing). On a busy machine a helper may wake milliseconds late. False
    // (nothing run) when another job holds the pool or there are no helpers.
    bool TryRunShared(const std::function<void(unsigned)>& part);

private:
    void run(unsigned index);

    std::mutex jobMutex_;  // one job at a time
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(unsigned)>* part_ = nullptr;
    unsigned pending_ = 0;  // every share: helpers still to finish theirs; shared: parts begun and running
    bool shared_ = false;   // the job is one of TryRunShared
    bool closed_ = false;   // a shared job takes no more helpers
    uint64_t generation_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
    static inline std::atomic<unsigned> alive_{0};
};

// Runs work(first, end) over the items [0, count) in runs of `run` items, taken one after another by
// the caller and by whichever of the pool's helpers are free (all on the caller without a pool or
// while it is busy). A run that throws does not stop the others; the first exception is thrown on
// the caller once every run has ended.
void ForEachRun(WorkerPool* pool, size_t count, size_t run, const std::function<void(size_t first, size_t end)>& work);
