#include "common/base/parallel_copy.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Below this a copy is not split: waking the helpers costs more than it saves.
constexpr size_t kSplitBytes = size_t{2} << 20;
constexpr unsigned kMostHelpers = 3;

// Helper threads that each run their share of the current job and report back.
class CopyPool {
public:
    CopyPool() {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const unsigned helpers = std::min(kMostHelpers, cores - 1);
        for (unsigned i = 0; i < helpers; ++i) threads_.emplace_back([this, i] { run(i + 1); });
    }
    ~CopyPool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    unsigned Helpers() const { return static_cast<unsigned>(threads_.size()); }

    // Runs part(0 .. Helpers()) with part 0 on the caller; false (nothing run) when another job
    // holds the pool.
    bool TryRun(const std::function<void(unsigned)>& part) {
        std::unique_lock job(jobMutex_, std::try_to_lock);
        if (!job.owns_lock() || threads_.empty()) return false;
        {
            std::lock_guard lock(mutex_);
            part_ = &part;
            pending_ = Helpers();
            ++generation_;
        }
        wake_.notify_all();
        part(0);
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
        part_ = nullptr;
        return true;
    }

private:
    void run(unsigned index) {
        uint64_t seen = 0;
        for (;;) {
            const std::function<void(unsigned)>* part = nullptr;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
                if (stopping_) return;
                seen = generation_;
                part = part_;
            }
            (*part)(index);
            std::lock_guard lock(mutex_);
            if (--pending_ == 0) done_.notify_one();
        }
    }

    std::mutex jobMutex_;  // one job at a time
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(unsigned)>* part_ = nullptr;
    unsigned pending_ = 0;
    uint64_t generation_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

CopyPool& Pool() {
    static CopyPool pool;
    return pool;
}

void CopyRowRange(uint8_t* destination, size_t destinationPitch, const uint8_t* source, size_t sourcePitch,
                  size_t rowBytes, size_t first, size_t end) {
    if (destinationPitch == rowBytes && sourcePitch == rowBytes) {
        std::memcpy(destination + first * rowBytes, source + first * rowBytes, (end - first) * rowBytes);
        return;
    }
    for (size_t row = first; row < end; ++row)
        std::memcpy(destination + row * destinationPitch, source + row * sourcePitch, rowBytes);
}

}  // namespace

void ParallelCopyRows(uint8_t* destination, size_t destinationPitch, const uint8_t* source, size_t sourcePitch,
                      size_t rowBytes, size_t rows) {
    if (rows == 0 || rowBytes == 0) return;
    if (rowBytes * rows >= kSplitBytes && rows >= 4) {
        CopyPool& pool = Pool();
        const size_t parts = pool.Helpers() + 1;
        const auto part = [&](unsigned index) {
            const size_t first = rows * index / parts;
            const size_t end = rows * (index + 1) / parts;
            CopyRowRange(destination, destinationPitch, source, sourcePitch, rowBytes, first, end);
        };
        if (pool.TryRun(part)) return;
    }
    CopyRowRange(destination, destinationPitch, source, sourcePitch, rowBytes, 0, rows);
}

void ParallelCopy(void* destination, const void* source, size_t bytes) {
    // Split as rows of 64 KB, the last one holding the remainder.
    constexpr size_t kRow = size_t{64} << 10;
    const size_t rows = bytes / kRow;
    auto* to = static_cast<uint8_t*>(destination);
    const auto* from = static_cast<const uint8_t*>(source);
    ParallelCopyRows(to, kRow, from, kRow, kRow, rows);
    std::memcpy(to + rows * kRow, from + rows * kRow, bytes - rows * kRow);
}
