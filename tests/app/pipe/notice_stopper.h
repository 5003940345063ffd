#pragma once
// Stops the engine (SIGSTOP, through its watchdog) on the pipe reader's thread as soon as a notice
// of one kind that meets a condition arrives: the job is caught where that notice left it, however
// far behind the window thread that handles the same notice is.
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>

#include "app/pipe/pipe_accessor.h"
#include "tests/platform/base/stopped_process_watchdog.h"

namespace orvika_test {

template <typename Notice>
class NoticeStopper {
public:
    // `stopsAt` sees each notice of `replyKind` until one makes it true; the engine is then stopped.
    NoticeStopper(const StoppedProcessWatchdog& engine, int replyKind, std::function<bool(const Notice&)> stopsAt)
        : engine_(engine), replyKind_(replyKind), stopsAt_(std::move(stopsAt)), probe_("NoticeStopper", &Ignore, nullptr) {
        probe_.SetNotifyCallback(&OnNotice, this);
        EXPECT_TRUE(probe_.Subscribe(replyKind));
    }
    bool Stopped() const { return stopped_.load(); }
    // The notice the engine was stopped at (all zero before).
    Notice StoppedAt() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return stoppedAt_;
    }

private:
    static int Ignore(int, void*, void*) { return 0; }
    static int OnNotice(int replyMsg, void* object, void* context) {
        auto* self = static_cast<NoticeStopper*>(context);
        if (replyMsg != self->replyKind_ || object == nullptr || self->Stopped()) return 0;
        Notice notice{};
        std::memcpy(&notice, object, sizeof notice);
        if (self->stopsAt_(notice) && self->engine_.Stop()) {
            {
                std::lock_guard<std::mutex> lock(self->mutex_);
                self->stoppedAt_ = notice;
            }
            self->stopped_ = true;
        }
        return 0;  // the accessor frees the notice
    }

    const StoppedProcessWatchdog& engine_;
    const int replyKind_;
    const std::function<bool(const Notice&)> stopsAt_;
    mutable std::mutex mutex_;
    Notice stoppedAt_{};
    std::atomic<bool> stopped_{false};
    CPipeAccessor probe_;
};

}  // namespace orvika_test
