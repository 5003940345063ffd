#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "common/base/debug_log.h"
#include "platform/base/clock.h"
#include "platform/base/process.h"

// Sends the debug log's console stream to a file of its own for the test's life.
class LogCapture {
public:
    LogCapture() {
        path_ = std::filesystem::path(ORVIKA_TEST_BINARY_DIR) / "tests" / "output" / "app_camera";
        std::filesystem::create_directories(path_);
        path_ /= "log_" + std::to_string(platform::CurrentProcessId()) + ".txt";
        std::filesystem::remove(path_);
        OpenLogStream(path_.c_str());
    }
    // A failed test shows what it captured, so that a failure on a busy machine can be read.
    ~LogCapture() {
        CloseLogStream();
        if (::testing::Test::HasFailure()) std::printf("---- captured log ----\n%s---- end of captured log ----\n", Text().c_str());
        std::filesystem::remove(path_);
    }
    std::string Text() const {
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    size_t Count(const std::string& needle) const {
        const std::string text = Text();
        size_t count = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
        return count;
    }
    // Waits up to timeout_ms until the log holds `needle`.
    bool WaitFor(const std::string& needle, int timeout_ms = 20000) const {
        for (int waited = 0; Count(needle) == 0; waited += 5) {
            if (waited >= timeout_ms) return false;
            platform::SleepMs(5);
        }
        return true;
    }

private:
    std::filesystem::path path_;
};

// A queue of events that callbacks on other threads fill and the test awaits.
template <typename T>
class EventQueue {
public:
    void Push(T value) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            items_.push_back(std::move(value));
        }
        changed_.notify_all();
    }
    bool Pop(T* value, int timeout_ms = 5000) {
        std::unique_lock<std::mutex> guard(lock_);
        if (!changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return !items_.empty(); })) {
            return false;
        }
        if (value != nullptr) *value = std::move(items_.front());
        items_.pop_front();
        return true;
    }
    size_t Size() const {
        std::lock_guard<std::mutex> guard(lock_);
        return items_.size();
    }

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<T> items_;
};
