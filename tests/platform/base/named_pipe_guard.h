#pragma once
// Named pipes (mkfifo) for the tests of code that must never wait on one, and a guard that keeps
// such a test from hanging when the code does. Opening a named pipe for reading waits until a
// writer comes; a test whose code does that would wait for ever. From `bound` on, the guard opens
// every pipe it watches for writing (without waiting) and closes it again, every few milliseconds:
// that frees a reader waiting in open(), which then reads an end of file. Such an open succeeds
// only when a reader is there, so Blocked() tells that the code was found waiting on a pipe.
// Code that opens nothing but regular files is never caught, however slow the machine is.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvika_test {

// A named pipe at `path` (mode 0600); false when it cannot be made.
inline bool MakeNamedPipe(const std::string& path) {
    ::unlink(path.c_str());
    return ::mkfifo(path.c_str(), 0600) == 0;
}

class NamedPipeGuard {
public:
    explicit NamedPipeGuard(std::vector<std::string> pipes, std::chrono::milliseconds bound = std::chrono::seconds(3))
        : pipes_(std::move(pipes)), thread_([this, bound] { Watch(bound); }) {}
    NamedPipeGuard(const NamedPipeGuard&) = delete;
    NamedPipeGuard& operator=(const NamedPipeGuard&) = delete;
    // Keeps freeing readers until here: declare the guard before what it guards, so that workers
    // stopped by later destructors are freed as well.
    ~NamedPipeGuard() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // True once a reader was found waiting in one of the pipes.
    bool Blocked() const { return blocked_.load(); }

private:
    void Watch(std::chrono::milliseconds bound) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, bound, [this] { return done_; })) return;
        while (!done_) {
            for (const std::string& pipe : pipes_) {
                const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    blocked_.store(true);
                    ::close(fd);
                }
            }
            wake_.wait_for(lock, std::chrono::milliseconds(5), [this] { return done_; });
        }
    }

    const std::vector<std::string> pipes_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::atomic<bool> blocked_{false};
    std::thread thread_;  // last: starts once the members above exist
};

}  // namespace orvika_test
