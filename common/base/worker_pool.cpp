/*
 * Keeps a fixed set of helper threads that work on one job at a time together with the calling
 * thread. A job is published under mutex_ by raising generation_, which wakes the helpers; the
 * caller runs its own share and then waits for pending_ to reach 0. TryRun has every helper take
 * part, while TryRunShared counts only those that wake in time. ForEachRun hands out index ranges
 * on top of the shared form.
 */
#include "common/base/worker_pool.h"

#include <algorithm>
#include <exception>

WorkerPool::WorkerPool(unsigned helpers) {
    for (unsigned i = 0; i < helpers; ++i) threads_.emplace_back([this, i] { run(i + 1); });
    alive_ += helpers;
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    alive_ -= Helpers();
}

bool WorkerPool::TryRun(const std::function<void(unsigned)>& part) {
    // A job already running on another thread makes this return false instead of waiting, and the
    // caller must do the work itself.
    std::unique_lock job(jobMutex_, std::try_to_lock);
    if (!job.owns_lock() || threads_.empty()) return false;
    {
        std::lock_guard lock(mutex_);
        part_ = &part;
        pending_ = Helpers();
        shared_ = false;
        ++generation_;
    }
    wake_.notify_all();
    part(0);
    std::unique_lock lock(mutex_);
    // Helpers call through a pointer to the caller's function, so it must outlive their last call.
    done_.wait(lock, [this] { return pending_ == 0; });
    part_ = nullptr;
    return true;
}

bool WorkerPool::TryRunShared(const std::function<void(unsigned)>& part) {
    std::unique_lock job(jobMutex_, std::try_to_lock);
    if (!job.owns_lock() || threads_.empty()) return false;
    {
        std::lock_guard lock(mutex_);
        part_ = &part;
        pending_ = 0;
        shared_ = true;
        closed_ = false;
        ++generation_;
    }
    wake_.notify_all();
    part(0);
    std::unique_lock lock(mutex_);
    // Set under mutex_, so a helper has either joined and been counted by now or will skip the
    // job.
    closed_ = true;
    done_.wait(lock, [this] { return pending_ == 0; });
    part_ = nullptr;
    return true;
}

void WorkerPool::run(unsigned index) {
    uint64_t seen = 0;
    for (;;) {
        const std::function<void(unsigned)>* part = nullptr;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            // A shared job that closed before this helper woke is done without it.
            if (shared_ && (closed_ || !part_)) continue;
            part = part_;
            if (shared_) ++pending_;
        }
        (*part)(index);
        std::lock_guard lock(mutex_);
        if (--pending_ == 0) done_.notify_one();
    }
}

void ForEachRun(WorkerPool* pool, size_t count, size_t run, const std::function<void(size_t first, size_t end)>& work) {
    run = std::max<size_t>(run, 1);
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    const auto part = [&](unsigned) {
        // With count 10 and run 4 the claims are 0-4, 4-8 and 8-10; the next one starts at 12 and
        // ends the loop.
        for (size_t first = next.fetch_add(run); first < count; first = next.fetch_add(run)) {
            try {
                work(first, std::min(count, first + run));
            } catch (...) {
                std::lock_guard lock(failureMutex);
                // Only the first exception is kept, and the remaining ranges still run.
                if (!failure) failure = std::current_exception();
            }
        }
    };
    if (count == 0) return;
    if (!pool || !pool->TryRunShared(part)) part(0);
    // Every participant has finished here, so failure is read without the lock.
    if (failure) std::rethrow_exception(failure);
}
