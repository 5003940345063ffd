#pragma once
// Watches a folder (not its subfolders) with inotify and tells which names were created, moved
// in or opened for writing there since the watch began, also names that are gone again by the
// time the test looks.
#include <sys/inotify.h>
#include <unistd.h>

#include <climits>
#include <set>
#include <string>

namespace orvika_test {

class FolderWatch {
public:
    explicit FolderWatch(const std::string& folder) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) watch_ = inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_OPEN);
    }
    ~FolderWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    bool IsWatching() const { return fd_ >= 0 && watch_ >= 0; }

    // Every name that appeared in the folder or was opened there so far.
    std::set<std::string> Names() {
        alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
        while (true) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) names_.insert(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return names_;
    }

private:
    int fd_ = -1;
    int watch_ = -1;
    std::set<std::string> names_;
};

}  // namespace orvika_test
