#pragma once
// Stands in for the engine's "PipeWrite" thread in the workers' tests: keeps every record a worker
// hands it (as ENG_REPLY with a heap PipeMsg_t, which it frees), in order.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "common/base/thread_base.h"
#include "common/ipc/pipe_msg.h"
#include "platform/base/event.h"

namespace engine_test {

inline constexpr uint32_t kEngReply = 0x8001;  // ENG_REPLY

// The reply sink: keeps every record it is handed, in order. An optional hook runs on its own
// thread for each record, before the sender is released.
class FakePipeWrite : public CThreadBase {
public:
    FakePipeWrite() : CThreadBase("PipeWrite") { Start(nullptr); }
    ~FakePipeWrite() override { Stop(); }

    void SetHook(std::function<void(const PipeMsg_t&)> hook) {
        std::lock_guard<std::mutex> lock(mutex_);
        hook_ = std::move(hook);
    }

    // Waits (up to 120 s) until the records so far satisfy `done`; returns them. `done` runs under
    // the sink's lock and must not call back into the sink.
    std::vector<PipeMsg_t> WaitUntil(const std::function<bool(const std::vector<PipeMsg_t>&)>& done) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(120), [&] { return done(records_); });
        return records_;
    }
    // Waits until one record satisfies `done`.
    std::vector<PipeMsg_t> WaitFor(const std::function<bool(const PipeMsg_t&)>& done) {
        return WaitUntil([&](const std::vector<PipeMsg_t>& records) {
            for (const PipeMsg_t& record : records) {
                if (done(record)) return true;
            }
            return false;
        });
    }
    std::vector<PipeMsg_t> Records() {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.clear();
    }

protected:
    uint32_t threadProc(void*) override {
        for (;;) {
            uint32_t message = 0;
            uintptr_t wParam = 0, lParam = 0;
            GetMsg(&message, &wParam, &lParam);
            if (message == WM_QUIT) break;
            if (message == kEngReply) {
                std::unique_ptr<PipeMsg_t> record(reinterpret_cast<PipeMsg_t*>(wParam));
                std::function<void(const PipeMsg_t&)> hook;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    hook = hook_;
                }
                if (hook) hook(*record);
                std::lock_guard<std::mutex> lock(mutex_);
                records_.push_back(*record);
                changed_.notify_all();
            }
            platform::SignalMessageEvent(lParam);
        }
        return 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<PipeMsg_t> records_;
    std::function<void(const PipeMsg_t&)> hook_;
};


}  // namespace engine_test
