#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Why the last named mutex, event or mapping that this thread tried to create or open was
// refused. Shared objects are this user's alone: an existing object of the name is used only when
// it belongs to this user and grants nothing to group or others. Anything else (another user's
// object, one open to others, one this user may not open) is refused, never used and never
// removed; the call then fails with errno EPERM. An object whose creator runs but never finishes
// making it (a stopped program, or one that took the pid of a creator that crashed) is refused
// too, after a bounded wait, and left alone; the call then fails with errno ETIMEDOUT.
struct SharedObjectRefusal {
    std::string object;  // the full shared-memory name, "/orvika-<uid>-<name>"
    std::string reason;  // for the log: "owned by uid 1001", "open to other users (mode 0666)", ...
    // Only for an object that was never finished: the process that holds it, its program's
    // name ("OrvikaPCTool", "?" when it cannot be read) and its id; 0 for any other refusal.
    std::string unfinished_by_program;
    uint32_t unfinished_by_pid = 0;
};

// The refusal of this thread's last create or open; nothing when that call refused nothing.
std::optional<SharedObjectRefusal> LastSharedObjectRefusal();

// The first refusal of this process (any thread), kept for the program's message to the user.
std::optional<SharedObjectRefusal> FirstSharedObjectRefusal();

// A damaged object of this user's own that the thread's last create replaced with a new one (its
// header did not describe it: another layout version, sizes that do not fit), for the caller's log.
struct SharedObjectReplacement {
    std::string object;
    std::string damage;  // "chunks of 4096 bytes for a payload of 1048576 bytes", ...
};
std::optional<SharedObjectReplacement> LastSharedObjectReplacement();

namespace ipc_detail {
// Internal to platform/ipc: every create or open starts with Clear, a refusal or replacement
// records itself.
void ClearSharedObjectRefusal();
void RecordSharedObjectRefusal(const std::string& object, const std::string& reason,
                               const std::string& unfinished_by_program = std::string(),
                               uint32_t unfinished_by_pid = 0);
void RecordSharedObjectReplacement(const std::string& object, const std::string& damage);
}  // namespace ipc_detail

}  // namespace platform
