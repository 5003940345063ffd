/*
 * Creates, copies, reads and removes per-user files by path, reporting failure through return
 * values. Both writers get their descriptor from CreateNew, which drops the old name first, and
 * unlink the new file when a write or the close fails. The reader checks the opened descriptor
 * rather than the name, so the file it checked is the one it reads. Descriptor closes whatever is
 * still open on each early return.
 */
#include "platform/base/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/base/known_folders.h"
#include "platform/base/regular_file.h"

namespace platform {

namespace {

// Closes the descriptor at the end of its scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now; false when close reported an error (a write that did not reach the disk).
    bool Close() {
        // The field is cleared before the close, so the destructor cannot close the same number
        // again after another thread has been given it. A second call finds -1 and returns true.
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

bool WriteAll(int fd, const char* data, size_t size) {
    // write may take fewer bytes than asked: of 100 it may accept 60, and the next turn sends the
    // other 40 from data + 60. Empty contents succeed without a call.
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// The new, empty file of this user; -1 with errno set when it cannot be made.
int CreateNew(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
    // The mode is given whole: fchmod drops any bit the umask may have added back.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 && ::fchmod(fd, 0600) != 0) {
        ::close(fd);
        ::unlink(path.c_str());
        return -1;
    }
    return fd;
}

}  // namespace

std::string PrivateFilePath(std::string_view name) {
    const std::string folder = RuntimeFolder();
    if (folder.empty() || name.empty()) return std::string();
    return folder + "/" + std::string(name);
}

bool WritePrivateFile(const std::string& path, std::string_view contents) {
    if (path.empty()) return false;
    Descriptor file(CreateNew(path));
    if (file.get() < 0) return false;
    // Close is reached only after all bytes went out; its result counts because some file systems
    // report a write error only then.
    if (!WriteAll(file.get(), contents.data(), contents.size()) || !file.Close()) {
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

bool CopyToPrivateFile(const std::string& source, const std::string& path, std::string* error) {
    // Reads errno when called, so nothing that could change it may run between the failed step and
    // this call.
    auto fail = [&](const char* what) {
        if (error) *error = std::string(what) + ": " + std::strerror(errno);
        return false;
    };
    if (path.empty()) {
        errno = ENOENT;
        return fail("no private folder");
    }
    // Opened before CreateNew, so a source that is refused leaves an existing file at path
    // untouched.
    Descriptor input(OpenRegularFile(source));
    if (input.get() < 0) return fail(errno == EINVAL || errno == EISDIR ? "the source is not a file" : "cannot open the source");
    Descriptor output(CreateNew(path));
    if (output.get() < 0) return fail("cannot create the copy");
    std::vector<char> buffer(1 << 20);
    while (true) {
        const ssize_t got = ::read(input.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 || (got > 0 && !WriteAll(output.get(), buffer.data(), static_cast<size_t>(got)))) {
            // unlink may overwrite errno, which fail still has to turn into the message.
            const int saved = errno;
            ::unlink(path.c_str());
            errno = saved;
            return fail("copy failed");
        }
        if (got == 0) break;
    }
    if (!output.Close()) {
        const int saved = errno;
        ::unlink(path.c_str());
        errno = saved;
        return fail("copy failed");
    }
    return true;
}

std::optional<std::string> ReadPrivateFile(const std::string& path, size_t max_bytes) {
    if (path.empty()) return std::nullopt;
    // O_NONBLOCK: a planted FIFO must not hang the open; it is refused below as not a file.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) return std::nullopt;
    struct stat info{};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) return std::nullopt;
    if (static_cast<unsigned long long>(info.st_size) > max_bytes) return std::nullopt;
    std::string contents;
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        // The size check above spares reading a file already too long; this one catches a file
        // that grew since. With max_bytes 100, 100 bytes pass and one more gives nothing.
        if (contents.size() + static_cast<size_t>(got) > max_bytes) return std::nullopt;
        contents.append(buffer, static_cast<size_t>(got));
    }
    return contents;
}

bool RemovePrivateFile(const std::string& path) {
    if (path.empty()) return false;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace platform
