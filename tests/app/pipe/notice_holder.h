#pragma once
// Holds the pipe reader's thread inside the delivery of the first notice of one kind that meets a
// condition, until Release (or a bound): no later reply or notice reaches any accessor meanwhile,
// as when the engine stops answering, while the engine itself goes on with its work. Made before
// the accessors whose deliveries it holds up; released before it goes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>

#include "app/pipe/pipe_accessor.h"

namespace orvika_test {

template <typename Notice>
class NoticeHolder {
public:
    NoticeHolder(int replyKind, std::function<bool(const Notice&)> holdsAt,
                 std::chrono::milliseconds bound = std::chrono::minutes(2))
        : replyKind_(replyKind), holdsAt_(std::move(holdsAt)), bound_(bound), probe_("NoticeHolder", &Ignore, nullptr) {
        probe_.SetNotifyCallback(&OnNotice, this);
        EXPECT_TRUE(probe_.Subscribe(replyKind));
    }
    ~NoticeHolder() {
        Release();
        probe_.Unsubscribe(replyKind_);
    }
    NoticeHolder(const NoticeHolder&) = delete;
    NoticeHolder& operator=(const NoticeHolder&) = delete;

    // True from the hold on, also after its release.
    bool Held() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_;
    }
    // The notice the reader is held at (all zero before).
    Notice HeldAt() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return heldAt_;
    }
    // Lets the reader go on; later notices pass.
    void Release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        wake_.notify_all();
    }

private:
    static int Ignore(int, void*, void*) { return 0; }
    static int OnNotice(int replyMsg, void* object, void* context) {
        auto* self = static_cast<NoticeHolder*>(context);
        if (replyMsg != self->replyKind_ || object == nullptr) return 0;
        Notice notice{};
        std::memcpy(&notice, object, sizeof notice);
        std::unique_lock<std::mutex> lock(self->mutex_);
        if (self->held_ || self->released_ || !self->holdsAt_(notice)) return 0;
        self->held_ = true;
        self->heldAt_ = notice;
        self->wake_.notify_all();
        // Bounded, so that a case that never releases fails instead of hanging.
        if (!self->wake_.wait_for(lock, self->bound_, [self] { return self->released_; }))
            ADD_FAILURE() << "the pipe reader was held past its bound";
        return 0;  // the accessor frees the notice
    }

    const int replyKind_;
    const std::function<bool(const Notice&)> holdsAt_;
    const std::chrono::milliseconds bound_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool held_ = false;
    bool released_ = false;
    Notice heldAt_{};
    CPipeAccessor probe_;
};

}  // namespace orvika_test
