// Linked into every test program: no case can hang it. A case still running past its deadline is
// named and the program ends there, failed, also when it runs outside ctest (whose own limit of a
// case is 300 s). The helpers of the cases that stop or start processes end those first, within
// their own, shorter bounds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr std::chrono::seconds kCaseDeadline{280};

class CaseDeadline : public ::testing::EmptyTestEventListener {
public:
    void OnTestProgramStart(const ::testing::UnitTest&) override {
        watcher_ = std::thread([this] { Watch(); });
    }
    void OnTestStart(const ::testing::TestInfo& info) override {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = std::string(info.test_suite_name()) + "." + info.name();
        ++case_number_;
        deadline_ = std::chrono::steady_clock::now() + kCaseDeadline;
        changed_.notify_all();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        running_.clear();
        ++case_number_;
        changed_.notify_all();
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
            changed_.notify_all();
        }
        if (watcher_.joinable()) watcher_.join();
    }

private:
    void Watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!ended_) {
            if (running_.empty()) {
                changed_.wait(lock);
                continue;
            }
            const uint64_t watched = case_number_;
            if (changed_.wait_until(lock, deadline_, [&] { return ended_ || case_number_ != watched; })) continue;
            std::fprintf(stderr, "\n[ DEADLINE ] %s did not end within %lld s: the test program ends here, failed\n",
                         running_.c_str(), static_cast<long long>(kCaseDeadline.count()));
            std::fflush(nullptr);
            std::_Exit(1);
        }
    }

    std::thread watcher_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string running_;    // the case that runs, empty between cases
    uint64_t case_number_ = 0;  // counts starts and ends of cases
    std::chrono::steady_clock::time_point deadline_;
    bool ended_ = false;
};

[[maybe_unused]] const bool kRegistered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new CaseDeadline);
    return true;
}();

}  // namespace
