#pragma once
// Files that only this user may see: the hand-off files between the programs and the still copies
// the engine opens. They live in the per-user runtime folder (RuntimeFolder(), 0700), are created
// new with O_EXCL | O_NOFOLLOW and mode 0600 whatever the umask, and a file of that name that is a
// symbolic link, not a regular file or owned by another user is never read. Nothing here throws.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// RuntimeFolder() + "/" + name; empty when there is no usable runtime folder.
std::string PrivateFilePath(std::string_view name);

// Creates `path` anew with `contents`: whatever had that name (a file, or a symbolic link, which is
// removed and never followed) is removed first, then the file is created with O_CREAT | O_EXCL |
// O_NOFOLLOW and mode 0600. False (and no file left behind) when any step failed, also when
// another file of that name appeared in between.
bool WritePrivateFile(const std::string& path, std::string_view contents);

// As WritePrivateFile, with the contents of the file `source` (read through links: it is the
// user's own choice), which must be a regular file: a named pipe or a device is refused at once,
// never waited on (OpenRegularFile). *error, when given, tells what failed.
bool CopyToPrivateFile(const std::string& source, const std::string& path, std::string* error = nullptr);

// The whole file, or nothing when it is missing, a symbolic link, not a regular file, owned by
// another user, or longer than max_bytes.
std::optional<std::string> ReadPrivateFile(const std::string& path, size_t max_bytes);

// Removes `path` itself (a link is removed, not followed). True when nothing of that name is left.
bool RemovePrivateFile(const std::string& path);

}  // namespace platform
