#include "platform/base/folder_access.h"

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool CanCreateFilesIn(const std::string& folder) {
    struct stat status {};
    if (folder.empty() || ::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    // access() also answers EROFS for a read-only mount, which the permission bits do not show.
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace platform
