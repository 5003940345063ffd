/*
 * Opens a path only when it leads to a regular file, following symbolic links, and hands back a
 * blocking descriptor or a stdio stream that the caller must close. The stream form builds on the
 * descriptor form, and both leave the reason for a failure in errno.
 */
#include "platform/base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

int NotARegularFileError(mode_t mode) { return S_ISDIR(mode) ? EISDIR : EINVAL; }

}  // namespace

int OpenRegularFile(const std::string& path, FileAccess access) {
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    // A look first, so that a device is not even opened (opening some has effects of its own);
    // the check that counts is the one on the descriptor below.
    struct stat info{};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        errno = NotARegularFileError(info.st_mode);
        return -1;
    }
    const int mode = access == FileAccess::kReadWrite ? O_RDWR : O_RDONLY;
    int fd;
    do {
        // Without O_NONBLOCK, a read-only open of a named pipe that took this name after the look
        // would wait for a writer.
        fd = ::open(path.c_str(), mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    const auto refuse = [fd](int error) {
        ::close(fd);
        errno = error;
        return -1;
    };
    if (::fstat(fd, &info) != 0) return refuse(errno);
    if (!S_ISREG(info.st_mode)) return refuse(NotARegularFileError(info.st_mode));
    // The flag was needed for the open alone; the caller gets a descriptor with ordinary blocking
    // behaviour.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return refuse(errno);
    return fd;
}

std::FILE* OpenRegularFileStream(const std::string& path, FileAccess access) {
    const int fd = OpenRegularFile(path, access);
    if (fd < 0) return nullptr;
    std::FILE* stream = ::fdopen(fd, access == FileAccess::kReadWrite ? "r+b" : "rb");
    if (stream == nullptr) {
        // A failed fdopen does not take over the descriptor, so it is closed here, and close may
        // change errno.
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return stream;
}

bool IsRegularFile(const std::string& path) {
    struct stat info{};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace platform
