#pragma once
#include <memory>
#include <optional>
#include <string>

#include "platform/base/process.h"

namespace platform {

// An advisory lock (flock) on "<name>.lock" in the per-user runtime folder, held for as long as the
// object lives, so that one process at a time serves a name. The kernel releases it when the
// holder ends, however it ends, so a crashed holder never blocks the next one.
class InstanceLock final {
public:
    // Takes the lock without waiting. Null when another process holds it (errno EWOULDBLOCK), the
    // name is empty or holds a '/', or the file cannot be made.
    static std::unique_ptr<InstanceLock> Acquire(const std::string& name);
    ~InstanceLock();  // removes the file while still holding the lock, then releases it
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    const std::string& path() const { return path_; }

private:
    InstanceLock(int fd, std::string path);
    int fd_;
    std::string path_;
};

// The process that holds the lock of `name` (as the kernel lists it in /proc/locks). Nothing when
// nobody holds it, there is no such file, or the system does not tell.
std::optional<ProcessId> InstanceLockHolder(const std::string& name);

// Removes the lock files in the runtime folder that nobody holds (left by holders that were
// killed). Returns how many were removed.
int SweepUnheldInstanceLocks();

}  // namespace platform
