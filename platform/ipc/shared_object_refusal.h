#pragma once
#include <optional>
#include <string>

namespace platform {

// Why the last named mutex, event or mapping that this thread tried to create or open was
// refused. Shared objects are this user's alone: an existing object of the name is used only when
// it belongs to this user and grants nothing to group or others. Anything else (another user's
// object, one open to others, one this user may not open) is refused, never used and never
// removed; the call then fails with errno EPERM.
struct SharedObjectRefusal {
    std::string object;  // the full shared-memory name, "/orvika-<uid>-<name>"
    std::string reason;  // for the log: "owned by uid 1001", "open to other users (mode 0666)", ...
};

// The refusal of this thread's last create or open; nothing when that call refused nothing.
std::optional<SharedObjectRefusal> LastSharedObjectRefusal();

// The first refusal of this process (any thread), kept for the program's message to the user.
std::optional<SharedObjectRefusal> FirstSharedObjectRefusal();

namespace ipc_detail {
// Internal to platform/ipc: every create or open starts with Clear, a refusal records itself.
void ClearSharedObjectRefusal();
void RecordSharedObjectRefusal(const std::string& object, const std::string& reason);
}  // namespace ipc_detail

}  // namespace platform
