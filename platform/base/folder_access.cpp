/*
 * Answers questions about folders from the file system's own records, changing nothing there; a
 * failed query becomes false or an empty optional.
 */
#include "platform/base/folder_access.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>

namespace platform {

bool CanCreateFilesIn(const std::string& folder) {
    struct stat status {};
    if (folder.empty() || ::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    // access() also answers EROFS for a read-only mount, which the permission bits do not show.
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// Works on the text alone: "a/b.wav" gives "a", and "a/b/" gives "a/b".
std::string FolderOf(const std::string& path) {
    std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}

std::optional<uint64_t> AvailableBytesIn(const std::string& folder) {
    struct statvfs volume {};
    if (folder.empty() || ::statvfs(folder.c_str(), &volume) != 0) return std::nullopt;
    // f_bavail counts units of f_frsize: 1000 of 4096 bytes make 4096000.
    return static_cast<uint64_t>(volume.f_bavail) * static_cast<uint64_t>(volume.f_frsize);
}

}  // namespace platform
