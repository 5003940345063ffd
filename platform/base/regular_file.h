#pragma once
// Opening a file the user chose, or one found in a folder the user chose, only when it is a
// regular file. A named pipe, a socket or a device with a media file's name is never waited on:
// opening a named pipe for reading waits until a writer comes, for ever when none does. Nothing
// here throws.
#include <cstdio>
#include <string>

namespace platform {

enum class FileAccess { kRead, kReadWrite };

// Opens the existing file `path` (symbolic links followed) with O_CLOEXEC for `access`, when it is
// a regular file. The open itself cannot wait: it is made with O_NONBLOCK and O_NOCTTY, the
// descriptor is checked with fstat, and O_NONBLOCK is cleared once it is known to be a regular
// file (a file swapped for a pipe between a look and the open is caught as well). Returns the
// descriptor, which the caller closes, or -1 with errno set: the open's own error, EISDIR for a
// folder, EINVAL for a named pipe, a socket or a device.
int OpenRegularFile(const std::string& path, FileAccess access = FileAccess::kRead);

// As OpenRegularFile, as a C stream in binary mode ("rb" or "r+b"); null with errno set.
std::FILE* OpenRegularFileStream(const std::string& path, FileAccess access = FileAccess::kRead);

// True when `path` names a regular file now (links followed). Opens nothing, so it suits lists of
// a folder; a file that is then read is opened with OpenRegularFile all the same.
bool IsRegularFile(const std::string& path);

}  // namespace platform
