#include "platform/ipc/instance_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/base/known_folders.h"

namespace platform {
namespace {

constexpr const char* kSuffix = ".lock";
constexpr int kMaxAttempts = 10;

// True when `fd` is still the file at `path`: a sweeper may have removed the name between the
// open and the lock, and a lock on a removed file guards nothing.
bool StillNamed(int fd, const std::string& path) {
    struct stat held{};
    struct stat named{};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

std::string LockPath(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return {};
    const std::string folder = RuntimeFolder();
    if (folder.empty()) return {};
    return folder + "/" + name + kSuffix;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

InstanceLock::InstanceLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

InstanceLock::~InstanceLock() {
    ::unlink(path_.c_str());
    ::close(fd_);  // releases the lock
}

std::unique_ptr<InstanceLock> InstanceLock::Acquire(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) {
        errno = EINVAL;
        return nullptr;
    }
    const std::string path = LockPath(name);
    if (path.empty()) return nullptr;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return nullptr;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            errno = error == EINTR ? EWOULDBLOCK : error;
            return nullptr;
        }
        if (StillNamed(fd, path)) return std::unique_ptr<InstanceLock>(new InstanceLock(fd, path));
        ::close(fd);  // swept away meanwhile: make it again
    }
    errno = EAGAIN;
    return nullptr;
}

std::optional<ProcessId> InstanceLockHolder(const std::string& name) {
    const std::string path = LockPath(name);
    struct stat file{};
    if (path.empty() || ::lstat(path.c_str(), &file) != 0) return std::nullopt;
    FILE* locks = std::fopen("/proc/locks", "re");
    if (locks == nullptr) return std::nullopt;
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10953057 0 EOF": the holder, then the file as
    // major:minor (hexadecimal) and inode. Waiters are listed as "1: -> FLOCK ..." and skipped.
    std::optional<ProcessId> holder;
    char line[256];
    while (!holder && std::fgets(line, sizeof line, locks) != nullptr) {
        char kind[16];
        long pid = 0;
        unsigned int major_id = 0, minor_id = 0;
        uintmax_t inode = 0;
        if (std::sscanf(line, "%*d: %15s %*s %*s %ld %x:%x:%ju", kind, &pid, &major_id, &minor_id, &inode) != 5) continue;
        if (std::strcmp(kind, "FLOCK") != 0 || pid <= 0) continue;
        if (major_id == major(file.st_dev) && minor_id == minor(file.st_dev) && inode == file.st_ino)
            holder = static_cast<ProcessId>(pid);
    }
    std::fclose(locks);
    return holder;
}

int SweepUnheldInstanceLocks() {
    const std::string folder = RuntimeFolder();
    if (folder.empty()) return 0;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return 0;
    int removed = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (!EndsWith(name, kSuffix)) continue;
        const std::string path = folder + "/" + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // Held: its holder runs. Taken here: removed while held, so no one can lock it meanwhile.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd, path) && ::unlink(path.c_str()) == 0) ++removed;
        ::close(fd);
    }
    closedir(dir);
    return removed;
}

}  // namespace platform
