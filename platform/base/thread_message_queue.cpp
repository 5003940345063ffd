/*
 * Passes small messages between threads through one queue per thread, found by thread id in a
 * process-wide registry. The owner reaches its queue through a thread_local without the registry
 * lock; a poster looks it up under that lock, keeps a shared_ptr and then locks only the queue.
 * OwnQueue creates the queue at the owner's first use, and Close unregisters it before marking it
 * closed, so a poster that already found it is refused by the flag.
 */
#include "platform/base/thread_message_queue.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/base/win_defs.h"

namespace platform {

namespace {

// The mutex guards both messages and closed.
struct Queue {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<ThreadMessage> messages;
    bool closed = false;  // its thread ended: posts fail from then on
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<ThreadId, std::shared_ptr<Queue>> queues;
};

Registry& Queues() {
    static Registry* const registry = new Registry;  // never destroyed: threads may end after exit
    return *registry;
}

// Owns the calling thread's queue; its destructor runs when the thread ends.
struct QueueOwner {
    // The id the queue was registered under, needed to find its entry again.
    ThreadId id = 0;
    std::shared_ptr<Queue> queue;

    ~QueueOwner() { Close(); }

    void Close() {
        if (!queue) return;
        Registry& registry = Queues();
        {
            std::lock_guard<std::mutex> lock(registry.mutex);
            // The entry is erased only while it still holds this very queue.
            const auto found = registry.queues.find(id);
            if (found != registry.queues.end() && found->second == queue) registry.queues.erase(found);
        }
        {
            std::lock_guard<std::mutex> lock(queue->mutex);
            queue->closed = true;
            queue->messages.clear();  // dropped; the records they carry are not ours to free
        }
        queue.reset();
    }
};

thread_local QueueOwner t_owner;

// Creates and registers the queue on first use, and again after Close has reset it.
Queue& OwnQueue() {
    if (!t_owner.queue) {
        auto queue = std::make_shared<Queue>();
        const ThreadId id = CurrentThreadId();
        Registry& registry = Queues();
        std::lock_guard<std::mutex> lock(registry.mutex);
        // An entry under this id can only be left by an ended thread whose id the kernel reused.
        registry.queues[id] = queue;
        t_owner.id = id;
        t_owner.queue = std::move(queue);
    }
    return *t_owner.queue;
}

bool TakeMessage(Queue& queue, ThreadMessage& out, uint32_t timeout_ms) {
    std::unique_lock<std::mutex> lock(queue.mutex);
    const auto has_message = [&queue] { return !queue.messages.empty(); };
    if (timeout_ms == INFINITE) {
        // The predicate is tested before sleeping and after each wake-up, so an earlier post or a
        // spurious wake-up does no harm.
        queue.arrived.wait(lock, has_message);
    } else if (!queue.arrived.wait_until(
                   lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms),
                   has_message)) {
        return false;
    }
    out = queue.messages.front();
    queue.messages.pop_front();
    return true;
}

}  // namespace

ThreadId CurrentThreadId() {
    thread_local const ThreadId id = static_cast<ThreadId>(gettid());
    return id;
}

// Call this before giving the thread's id to others: posts made before the queue exists fail.
void EnsureMessageQueue() { OwnQueue(); }

void CloseMessageQueue() { t_owner.Close(); }

bool PostThreadMessage(ThreadId target, uint32_t message, uintptr_t wParam, uintptr_t lParam) {
    if (target == 0) return false;
    std::shared_ptr<Queue> queue;
    {
        Registry& registry = Queues();
        std::lock_guard<std::mutex> lock(registry.mutex);
        const auto found = registry.queues.find(target);
        if (found == registry.queues.end()) return false;
        queue = found->second;
    }
    // The registry lock is already released here, so a busy queue does not hold up posts to other
    // threads.
    std::lock_guard<std::mutex> lock(queue->mutex);
    if (queue->closed) return false;
    queue->messages.push_back(ThreadMessage{message, wParam, lParam});
    queue->arrived.notify_one();
    return true;
}

bool GetMessage(ThreadMessage& out) { return TakeMessage(OwnQueue(), out, INFINITE); }

bool GetMessageTimeout(ThreadMessage& out, uint32_t timeout_ms) {
    return TakeMessage(OwnQueue(), out, timeout_ms);
}

// Without remove the message stays in front, and the next GetMessage returns the same one.
bool PeekMessage(ThreadMessage& out, bool remove) {
    Queue& queue = OwnQueue();
    std::lock_guard<std::mutex> lock(queue.mutex);
    if (queue.messages.empty()) return false;
    out = queue.messages.front();
    if (remove) queue.messages.pop_front();
    return true;
}

}  // namespace platform
