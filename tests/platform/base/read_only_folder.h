#pragma once
// A folder that refuses every change for one scope, root included. For root (whom permissions do
// not stop) the folder is bind-mounted read-only onto itself in a mount namespace of the calling
// thread's own: only that thread sees the read-only folder, the rest of the process and of the
// system go on seeing it writable, and the namespace goes with the scope. For other users the
// folder's permissions are taken away for the scope. Use it on the thread that is to be refused
// (a window's own thread, for what its handlers do).
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::string folder) : folder_(std::move(folder)) { lock(); }
    ~ReadOnlyFolder() {
        if (chmodded_) ::chmod(folder_.c_str(), mode_);
        // Back in the thread's own namespace (which sets the working folder to its root: the one the
        // thread had is taken up again); the private one ends with its last user.
        if (joined_ && ::setns(home_, CLONE_NEWNS) == 0 && cwd_ >= 0) (void)::fchdir(cwd_);
        if (home_ >= 0) ::close(home_);
        if (cwd_ >= 0) ::close(cwd_);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // Empty once the folder refuses changes; else the step that failed and the system's reason.
    const std::string& error() const { return error_; }

private:
    bool lock() {
        if (::geteuid() != 0) {
            struct stat info {};
            if (::stat(folder_.c_str(), &info) != 0) return fail("stat");
            if (::chmod(folder_.c_str(), S_IRUSR | S_IXUSR | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH) != 0)
                return fail("chmod");
            mode_ = info.st_mode & 07777;
            chmodded_ = true;
            return true;
        }
        home_ = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
        cwd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (home_ < 0) return fail("open /proc/thread-self/ns/mnt");
        if (::unshare(CLONE_NEWNS) != 0) return fail("unshare(CLONE_NEWNS)");
        joined_ = true;
        // Nothing done here may reach the namespace the thread came from.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return fail("mount --make-rprivate /");
        if (::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) != 0) return fail("mount --bind");
        if (::mount(nullptr, folder_.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return fail("mount -o remount,bind,ro");
        return true;
    }
    bool fail(const char* step) {
        error_ = std::string(step) + " on " + folder_ + ": " + std::strerror(errno);
        return false;
    }

    std::string folder_;
    std::string error_;
    bool chmodded_ = false;
    mode_t mode_ = 0;
    bool joined_ = false;
    int home_ = -1;
    int cwd_ = -1;
};
