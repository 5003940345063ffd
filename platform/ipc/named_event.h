#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/process.h"
#include "platform/base/waitable.h"

namespace platform {

// An auto-reset event shared between processes by name (the per-user prefix is added inside).
// Set persists until exactly one waiter takes it; Set on a set event changes nothing.
// Any thread of any process may Set, Reset or wait.
class NamedEvent final : public Waitable {
public:
    // Creates the event, or opens it when it exists already (then `initially_set` is ignored).
    // Null on failure; an existing one that is not private to this user is refused (errno EPERM,
    // see shared_object_refusal.h).
    static std::unique_ptr<NamedEvent> Create(const std::string& name, bool initially_set = false);
    // Opens an existing event; null when none of that name exists or it is refused.
    static std::unique_ptr<NamedEvent> Open(const std::string& name);

    ~NamedEvent() override;  // the creator's object unlinks the name
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    void Set();
    void Reset();
    // WAIT_OBJECT_0 (the set was taken) or WAIT_TIMEOUT.
    uint32_t WaitFor(uint32_t timeout_ms) override;
    // As WaitFor, but in slices of IpcWaitSliceMs(): after each slice that ends unsignalled it
    // returns WAIT_PEER_GONE when process `peer` no longer runs. Never hangs on a dead peer, even
    // with INFINITE.
    uint32_t WaitFor(uint32_t timeout_ms, ProcessId peer);
    // Process that created the shared object (or inherited it from a dead creator).
    ProcessId CreatorProcess() const;

    struct Impl;
private:
    explicit NamedEvent(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
