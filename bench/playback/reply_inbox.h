#pragma once
// The engine's replies and notices as the benchmarks of playback collect them: a CPipeAccessor
// callback pair that copies each record and an inbox that hands them out by kind.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "app/pipe/reply_decoder.h"

namespace bench_playback {

constexpr auto kReplyTimeout = std::chrono::seconds(60);

// One record handed to a callback of the accessor.
struct Reply {
    int kind = -1;
    std::vector<uint8_t> body;  // heap kinds: the object's bytes
    int64_t value = 0;          // value kinds

    template <typename T>
    T As() const {
        T out{};
        std::memcpy(&out, body.data(), std::min(sizeof(T), body.size()));
        return out;
    }
    // The notice's result, whichever way its kind carries it.
    int64_t Result() const { return body.empty() ? value : As<int32_t>(); }
};

// Replies and notices in arrival order, taken by kind.
class ReplyInbox {
public:
    static int OnReply(int kind, void* object, void* context) {
        static_cast<ReplyInbox*>(context)->Add(kind, object);
        return 0;  // the accessor frees the object
    }
    static int OnNotify(int kind, void* object, void* context) {
        static_cast<ReplyInbox*>(context)->Add(kind, object);
        if (ReplyObjectKindOf(kind) == ReplyObjectKind::Heap) FreeReplyObject(object);
        return 0;
    }

    // The oldest record of that kind, taken out; nothing after the time-out.
    std::optional<Reply> Take(int kind) {
        std::unique_lock<std::mutex> lock(mutex_);
        std::optional<Reply> found;
        changed_.wait_for(lock, kReplyTimeout, [&] {
            for (auto it = replies_.begin(); it != replies_.end(); ++it) {
                if (it->kind != kind) continue;
                found = std::move(*it);
                replies_.erase(it);
                return true;
            }
            return false;
        });
        return found;
    }

private:
    void Add(int kind, void* object) {
        Reply reply;
        reply.kind = kind;
        if (ReplyObjectKindOf(kind) == ReplyObjectKind::Heap && object != nullptr) {
            const auto* bytes = static_cast<const uint8_t*>(object);
            reply.body.assign(bytes, bytes + ReplyObjectSize(kind));
        } else if (ReplyObjectKindOf(kind) == ReplyObjectKind::Value) {
            reply.value = ReplyObjectValue(object);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            replies_.push_back(std::move(reply));
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Reply> replies_;
};

}  // namespace bench_playback
