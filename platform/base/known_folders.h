#pragma once
#include <cstdint>
#include <string>

namespace platform {

// The user's Documents folder: $XDG_DOCUMENTS_DIR, else ~/Documents. No trailing '/'.
// XDG variables count only when they hold an absolute path (the XDG rule).
std::string DocumentsFolder();

// The temporary folder: $TMPDIR, else /tmp. With a trailing '/', as the design's callers expect.
std::string TempFolder();

// The per-user runtime folder: $XDG_RUNTIME_DIR/orvika, else /tmp/orvika-<uid>; created 0700 on
// first use (an existing one of this user is set back to 0700). Empty when it cannot be created,
// is not a directory (a symbolic link is refused) or belongs to another user. No trailing '/'.
std::string RuntimeFolder();

// A stable 32-bit number for this machine's home volume (the role of a volume serial number).
uint32_t VolumeSerialNumber();

}  // namespace platform
