/*
 * A thread takes the end signals with sigtimedwait in 100 ms slices and checks stop_ between them,
 * so destruction waits for about one slice, or for a handler that is still running.
 */
#include "app/shell/term_signal_watcher.h"

#include <csignal>
#include <ctime>

#include <pthread.h>

#include "platform/base/end_watch.h"

CTermSignalWatcher::CTermSignalWatcher(std::function<void(int)> handler) : handler_(std::move(handler)) {
    const sigset_t set = platform::EndSignals();
    // Blocked before the thread starts, because the thread inherits this mask and sigtimedwait
    // relies on it.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    thread_ = std::thread([this, set] {
        // Short waits so that the destructor never waits long for the thread.
        const timespec slice{0, 100 * 1000 * 1000};
        while (!stop_.load()) {
            const int signal = sigtimedwait(&set, nullptr, &slice);
            if (signal > 0 && handler_) handler_(signal);
        }
    });
}

CTermSignalWatcher::~CTermSignalWatcher() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
}
