#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/waitable.h"

namespace platform {

// A mutex shared between processes by name (the name the callers give it, e.g. "KV507_QivLog";
// the per-user prefix is added inside). Re-entrant for its owning thread. When the owner dies
// holding it, the next waiter gets it with WAIT_ABANDONED and the mutex is usable again.
class NamedMutex final : public Waitable {
public:
    // Creates the mutex, or opens it when it exists already. Null on failure; an existing one
    // that is not private to this user is refused (errno EPERM, see shared_object_refusal.h), and
    // so is one whose creator runs but has not finished making it within `unfinished_wait_ms`
    // (errno ETIMEDOUT; 0 waits the shared objects' usual 10 s).
    static std::unique_ptr<NamedMutex> Create(const std::string& name, uint32_t unfinished_wait_ms = 0);
    // Opens an existing mutex; null when none of that name exists or it is refused (as Create).
    static std::unique_ptr<NamedMutex> Open(const std::string& name, uint32_t unfinished_wait_ms = 0);

    ~NamedMutex() override;  // the creator's object unlinks the name
    uint32_t WaitFor(uint32_t timeout_ms) override;
    void Release();

    struct Impl;
private:
    explicit NamedMutex(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
