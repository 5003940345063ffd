#pragma once
// Collects what an accessor's callbacks receive, on the reader thread, for the test thread.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/pipe/reply_decoder.h"

struct ReplyInbox {
    struct Item {
        int replyMsg;
        std::vector<uint8_t> bytes;  // heap kinds: a copy of the object
        int64_t value;               // value kinds
        bool isNull;
    };

    // Reply callback that leaves the object to the accessor (returns 0).
    static int Collect(int replyMsg, void* object, void* context) {
        static_cast<ReplyInbox*>(context)->Add(replyMsg, object);
        return 0;
    }
    // Callback that keeps the object and frees it itself (returns 1), as notification callbacks
    // and keeping reply callbacks must.
    static int CollectAndKeep(int replyMsg, void* object, void* context) {
        static_cast<ReplyInbox*>(context)->Add(replyMsg, object);
        if (ReplyObjectKindOf(replyMsg) == ReplyObjectKind::Heap) FreeReplyObject(object);
        return 1;
    }

    void Add(int replyMsg, void* object) {
        Item item{replyMsg, {}, 0, object == nullptr};
        switch (ReplyObjectKindOf(replyMsg)) {
        case ReplyObjectKind::Heap: {
            const auto* bytes = static_cast<const uint8_t*>(object);
            item.bytes.assign(bytes, bytes + ReplyObjectSize(replyMsg));
            break;
        }
        case ReplyObjectKind::Value:
            item.value = ReplyObjectValue(object);
            break;
        case ReplyObjectKind::None:
            break;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            items.push_back(std::move(item));
        }
        changed.notify_all();
    }

    // Guards against a hang only; not a speed limit.
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return items.size() >= count; });
    }

    std::vector<Item> Items() {
        std::lock_guard<std::mutex> lock(mutex);
        return items;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Item> items;
};
