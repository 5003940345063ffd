#pragma once
#include <cstdint>
#include <string>

namespace platform {

// The user's Documents folder: $XDG_DOCUMENTS_DIR, else ~/Documents. No trailing '/'.
// XDG variables count only when they hold an absolute path (the XDG rule).
std::string DocumentsFolder();

// The temporary folder: $TMPDIR, else /tmp. With a trailing '/': the callers append a name to it.
std::string TempFolder();

// The suite's state folder, for what must outlive a log-out or a reboot but is no setting:
// $XDG_STATE_HOME/Corvane/OrvikaPCTool ($XDG_STATE_HOME: absolute, else ~/.local/state). Created
// 0700 on first use. Empty when it cannot be created or is not this user's directory.
std::string StateFolder();

// A private folder that could not be used, and why (for the log and the user's message).
struct FolderProblem {
    std::string folder;
    std::string reason;
};

// The per-user runtime folder, 0700 and this user's, for pipes, locks and private files:
// - $XDG_RUNTIME_DIR/orvika when XDG_RUNTIME_DIR is set (empty when that cannot be used);
// - else the folder named by the note "runtime-folder" in StateFolder(), when it still is a
//   private folder of this user;
// - else TempFolder() + "orvika-<uid>";
// - else, when another user has taken that name (or it is no private folder of ours), a new
//   folder TempFolder() + "orvika-<uid>-XXXXXX" made by mkdtemp and written into the note, so that
//   the suite's other programs find the same folder. Another user can neither choose nor take it.
// A folder is created 0700 on first use; an existing one of this user is set back to 0700; a
// symbolic link or another user's folder is never used. Empty when there is none; `problem` then
// tells which folder was refused and why. No trailing '/'. Any thread.
std::string RuntimeFolder(FolderProblem* problem = nullptr);

// A stable 32-bit number for this machine's home volume (the role of a volume serial number).
uint32_t VolumeSerialNumber();

}  // namespace platform
