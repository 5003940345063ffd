#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "common/base/thread_base.h"

namespace {

constexpr uint32_t kHandled = WM_APP + 1;
constexpr uint32_t kUnknown = WM_APP + 2;
constexpr uint32_t kEndsThread = WM_APP + 3;

// A worker whose body is the shared loop; it records what its handler was given.
class LoopWorker : public CThreadBase {
public:
    LoopWorker() : CThreadBase("LoopWorker") {}
    ~LoopWorker() override { Stop(); }

    std::vector<uint32_t> Seen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

protected:
    uint32_t threadProc(void*) override {
        ServeMessages([&](uint32_t message, uintptr_t) {
            std::lock_guard<std::mutex> lock(mutex_);
            seen_.push_back(message);
            return message == kEndsThread ? AfterMessage::kEndThread : AfterMessage::kGoOn;
        });
        return 0;
    }

private:
    std::mutex mutex_;
    std::vector<uint32_t> seen_;
};

// SendMsg returns true only when the worker set the event; were it left unset, the wait would end
// with the thread, false.
TEST(ServeMessages, EverySenderWakesAndTheHandlerSeesAllButQuit) {
    struct Case {
        const char* name;
        std::vector<uint32_t> sent;
        std::vector<uint32_t> handled;
        bool thread_ends;
    };
    const Case cases[] = {
        {"known and unknown", {kHandled, kUnknown, kHandled}, {kHandled, kUnknown, kHandled}, false},
        {"a message that ends the thread", {kHandled, kEndsThread}, {kHandled, kEndsThread}, true},
        {"quit sent with an event", {kHandled, WM_QUIT}, {kHandled}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopWorker worker;
        ASSERT_TRUE(worker.Start(nullptr));
        for (const uint32_t message : c.sent) EXPECT_TRUE(worker.SendMsg(message, 0)) << message;
        EXPECT_EQ(worker.Seen(), c.handled);
        if (c.thread_ends) {
            EXPECT_TRUE(worker.WaitForEnd(10000));
            EXPECT_FALSE(worker.PostMsg(kHandled, 0));  // nothing serves the queue any more
        } else {
            EXPECT_TRUE(worker.Stop());
        }
    }
}

}  // namespace
