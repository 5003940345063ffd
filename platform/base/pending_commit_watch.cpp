/*
 * Follows inotify events of one folder to decide whether a temporary file was renamed onto the
 * final name. Start resets the state and sets the watch; Committed drains the queue through
 * takeEvents before it answers. A rename within the folder arrives as two events with the same
 * cookie, so the cookie of a move away from a temporary name is kept until a move onto the final
 * name shows it again. Stop drains once more before closing, which lets Committed answer
 * afterwards.
 */
#include "platform/base/pending_commit_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/base/folder_access.h"
#include "platform/base/pending_file.h"

namespace platform {
namespace {

// IN_ONLYDIR is no event: it makes adding the watch fail when the path is not a directory.
// Overflow, unmount and IN_IGNORED are reported without being asked for.
constexpr uint32_t kFolderEvents =
    IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Renames away from a temporary name whose other half never came (a part file moved to another
// folder): a few are kept, the oldest go first.
constexpr size_t kMaxPendingRenames = 64;

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

PendingCommitWatch::~PendingCommitWatch() { Stop(); }

bool PendingCommitWatch::Start(const std::string& finalPath) {
    // Must precede the resets: it still takes in events of the old watch, which belong to the old
    // names and would otherwise mark the new path.
    Stop();
    finalPath_ = finalPath;
    finalName_ = NameOf(finalPath);
    committed_ = false;
    recordLost_ = false;
    pendingRenames_.clear();
    // A path that is empty or ends in '/' names no file to watch for.
    if (finalName_.empty()) {
        errno = EINVAL;
        return false;
    }
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return false;
    if (::inotify_add_watch(fd, FolderOf(finalPath).c_str(), kFolderEvents) < 0) {
        // Saved because close may overwrite the errno that the caller is promised.
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    fd_ = fd;
    return true;
}

void PendingCommitWatch::Stop() {
    if (fd_ < 0) return;
    takeEvents();
    ::close(fd_);
    fd_ = -1;
}

bool PendingCommitWatch::Committed() {
    takeEvents();
    return committed_ && !recordLost_;
}

void PendingCommitWatch::takeEvents() {
    if (fd_ < 0) return;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        // The kernel hands out whole events only, and the buffer has room for many of the longest
        // names, so an event is not split between reads.
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;  // EAGAIN: nothing more queued
        for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Advanced before the event is handled, since the branches below leave by continue.
            // len includes the zero bytes that pad the name, which is why strnlen cuts it further
            // down.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) {
                // What happened to the name can no longer be told (or the folder itself went).
                recordLost_ = true;
                committed_ = false;
                continue;
            }
            const std::string name = event->len > 0 ? std::string(event->name, ::strnlen(event->name, event->len)) : "";
            if (event->mask & IN_MOVED_FROM) {
                if (name == finalName_) {
                    committed_ = false;
                } else if (IsPendingFileNameFor(name, finalPath_)) {
                    if (pendingRenames_.size() == kMaxPendingRenames) pendingRenames_.erase(pendingRenames_.begin());
                    pendingRenames_.push_back(event->cookie);
                }
            } else if (event->mask & IN_MOVED_TO) {
                if (name != finalName_) continue;
                const auto source = std::find(pendingRenames_.begin(), pendingRenames_.end(), event->cookie);
                // A move away from a temporary name with cookie 7, then one onto the final name
                // with 7, is a commit. A cookie not in the list means some other file took the
                // name, which also ends an earlier commit.
                committed_ = source != pendingRenames_.end();
                if (committed_) pendingRenames_.erase(source);
            } else if (event->mask & (IN_CREATE | IN_DELETE)) {
                if (name == finalName_) committed_ = false;
            }
        }
    }
}

}  // namespace platform
