#include "platform/ipc/named_event.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "platform/base/clock.h"
#include "platform/ipc/ipc_wait.h"
#include "platform/ipc/shared_object.h"

namespace platform {

using ipc_detail::SharedObject;

struct NamedEvent::Impl {
    std::unique_ptr<SharedObject> object;
    uint32_t& word() const { return *static_cast<uint32_t*>(object->payload()); }
};

namespace {

// Shared (not private) futex operations: the word lives in memory mapped by several processes.
void FutexWake(uint32_t* word) { syscall(SYS_futex, word, FUTEX_WAKE, 1, nullptr, nullptr, 0); }

void FutexWait(uint32_t* word, uint32_t expected, uint32_t timeout_ms) {
    timespec relative{static_cast<time_t>(timeout_ms / 1000),
                      static_cast<long>(timeout_ms % 1000) * 1000000L};
    // FUTEX_WAIT measures its relative time-out on CLOCK_MONOTONIC.
    syscall(SYS_futex, word, FUTEX_WAIT, expected, &relative, nullptr, 0);
}

bool TryTake(uint32_t& word) {
    uint32_t expected = 1;
    return std::atomic_ref<uint32_t>(word).compare_exchange_strong(expected, 0);
}

void InitWord(void* payload, size_t, void* context) {
    *static_cast<uint32_t*>(payload) = *static_cast<bool*>(context) ? 1 : 0;
}

}  // namespace

NamedEvent::NamedEvent(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NamedEvent::~NamedEvent() = default;

std::unique_ptr<NamedEvent> NamedEvent::Create(const std::string& name, bool initially_set) {
    auto object = SharedObject::Create(name, SharedObject::Kind::Event, sizeof(uint32_t), InitWord,
                                       &initially_set);
    if (!object) return nullptr;
    return std::unique_ptr<NamedEvent>(new NamedEvent(std::make_unique<Impl>(Impl{std::move(object)})));
}

std::unique_ptr<NamedEvent> NamedEvent::Open(const std::string& name) {
    auto object = SharedObject::Open(name, SharedObject::Kind::Event, sizeof(uint32_t));
    if (!object) return nullptr;
    return std::unique_ptr<NamedEvent>(new NamedEvent(std::make_unique<Impl>(Impl{std::move(object)})));
}

void NamedEvent::Set() {
    uint32_t& word = impl_->word();
    std::atomic_ref<uint32_t>(word).store(1);
    FutexWake(&word);
}

void NamedEvent::Reset() { std::atomic_ref<uint32_t>(impl_->word()).store(0); }

ProcessId NamedEvent::CreatorProcess() const { return impl_->object->creator_pid(); }

uint32_t NamedEvent::WaitFor(uint32_t timeout_ms) {
    uint32_t& word = impl_->word();
    if (TryTake(word)) return WAIT_OBJECT_0;
    if (timeout_ms == 0) return WAIT_TIMEOUT;
    const uint64_t start = MonotonicMs();
    for (;;) {
        uint32_t wait_ms = 1000;  // an infinite wait re-arms its futex every second
        if (timeout_ms != INFINITE) {
            const uint64_t elapsed = MonotonicMs() - start;
            if (elapsed >= timeout_ms) return TryTake(word) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
            wait_ms = static_cast<uint32_t>(std::min<uint64_t>(timeout_ms - elapsed, wait_ms));
        }
        FutexWait(&word, 0, wait_ms);
        if (TryTake(word)) return WAIT_OBJECT_0;
    }
}

uint32_t NamedEvent::WaitFor(uint32_t timeout_ms, ProcessId peer) {
    const uint64_t start = MonotonicMs();
    for (;;) {
        uint32_t slice_ms = IpcWaitSliceMs();
        if (timeout_ms != INFINITE) {
            const uint64_t elapsed = MonotonicMs() - start;
            if (elapsed >= timeout_ms) return WaitFor(0);
            slice_ms = static_cast<uint32_t>(std::min<uint64_t>(timeout_ms - elapsed, slice_ms));
        }
        if (WaitFor(slice_ms) == WAIT_OBJECT_0) return WAIT_OBJECT_0;
        if (!IsProcessAlive(peer)) return WaitFor(0) == WAIT_OBJECT_0 ? WAIT_OBJECT_0 : WAIT_PEER_GONE;
    }
}

}  // namespace platform
