#pragma once
// Holds the consumer side of a frame queue of this program (its dequeue lock) from a thread of its
// own: the other program cannot take an item out until Release. For the Encode queue that keeps
// the media engine from encoding the pictures handed to it, and so from finishing its file, while
// it goes on answering everything else.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "common/ipc/map_buf_que_impl.h"
#include "platform/ipc/named_mutex.h"

namespace queue_test {

class ConsumerSideHold {
public:
    explicit ConsumerSideHold(CMapBufQueImpl* queue) : queue_(queue) {}
    ~ConsumerSideHold() { Release(); }
    ConsumerSideHold(const ConsumerSideHold&) = delete;
    ConsumerSideHold& operator=(const ConsumerSideHold&) = delete;

    // Returns once the lock is taken (false when that did not come within 30 s). The lock is an
    // owner's lock: the thread that takes it lets it go.
    bool Take() {
        if (queue_ == nullptr || !queue_->m_hMtxDeque) return false;
        thread_ = std::thread([this] {
            platform::NamedMutex& lock = *queue_->m_hMtxDeque;
            const bool taken = lock.WaitFor(30000) == WAIT_OBJECT_0;
            {
                std::lock_guard<std::mutex> guard(mutex_);
                taken_ = taken;
                answered_ = true;
            }
            wake_.notify_all();
            if (!taken) return;
            std::unique_lock<std::mutex> guard(mutex_);
            // Bounded, so that a case that never lets go fails instead of hanging.
            if (!wake_.wait_for(guard, std::chrono::minutes(2), [this] { return released_; }))
                ADD_FAILURE() << "the queue's consumer side was held past its bound";
            lock.Release();
        });
        std::unique_lock<std::mutex> guard(mutex_);
        wake_.wait(guard, [this] { return answered_; });
        return taken_;
    }
    // Any thread; returns once the lock was let go.
    void Release() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            released_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    CMapBufQueImpl* queue_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool answered_ = false;
    bool taken_ = false;
    bool released_ = false;
    std::thread thread_;
};

}  // namespace queue_test
