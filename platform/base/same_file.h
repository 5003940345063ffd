#pragma once
// Whether two paths name one file, however they are spelled.
#include <string>

namespace platform {

// True when both paths name existing files and they are the same file: the same device and inode,
// so a symbolic link to it, a hard link, a relative spelling or "." and ".." parts all count. A
// path that does not exist names no file that could be lost, and is never the same. Never throws.
bool IsSameFile(const std::string& path_a, const std::string& path_b);

}  // namespace platform
