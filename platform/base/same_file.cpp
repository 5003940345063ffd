/*
 * Compares the device and inode numbers that stat reports for both paths; an empty path or failed
 * stat gives false.
 */
#include "platform/base/same_file.h"

#include <sys/stat.h>

namespace platform {

bool IsSameFile(const std::string& path_a, const std::string& path_b) {
    struct stat a {};
    struct stat b {};
    if (path_a.empty() || path_b.empty()) return false;
    if (::stat(path_a.c_str(), &a) != 0 || ::stat(path_b.c_str(), &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace platform
