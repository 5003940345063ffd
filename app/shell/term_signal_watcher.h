#pragma once
// Turns SIGTERM and SIGINT into an orderly close: a watcher thread waits for them and calls the
// handler, which must only post (it runs on the watcher thread). The signals are blocked in the
// calling thread, so construct the watcher before any other thread starts: threads made later
// inherit the block and the signals reach the watcher only.
#include <atomic>
#include <functional>
#include <thread>

class CTermSignalWatcher {
public:
    explicit CTermSignalWatcher(std::function<void(int signal)> handler);
    ~CTermSignalWatcher();  // stops the watcher; the signals stay blocked
    CTermSignalWatcher(const CTermSignalWatcher&) = delete;
    CTermSignalWatcher& operator=(const CTermSignalWatcher&) = delete;

private:
    std::function<void(int)> handler_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
