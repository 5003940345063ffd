#pragma once
// A started render thread for the panels' tests, with the simplest projection and no Decode
// queue, and the renderer's process-wide parameters reset before and after; and a frame source's
// stand-in that keeps it drawing.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "app/render/base_expander.h"
#include "app/render/decode_queue.h"
#include "app/render/expander_factory.h"
#include "app/render/qiv_expander.h"
#include "app/render/render_thread.h"
#include "tests/app/render/render_test_stand_ins.h"

namespace render_test {

class RunningRenderThread {
public:
    RunningRenderThread() {
        ResetRenderParameters();
        savedFactory_ = GetDefaultExpanderFactory();
        SetDefaultExpanderFactory([](int32_t, int32_t) { return std::make_unique<render_test::FullViewExpander>(); });
        SetDecodeQueueFactory({});
        ResetRenderThreadShutdownForTesting();
        thread_ = GetRenderThread();
        started_ = thread_ != nullptr && thread_->Start(nullptr);
    }
    ~RunningRenderThread() {
        DeleteRenderThread();
        SetDefaultExpanderFactory(savedFactory_);
        ResetRenderThreadShutdownForTesting();
        ResetRenderParameters();
    }
    bool Started() const { return started_; }
    // A sent message that does nothing: every message posted before it has been handled.
    static void Sync() {
        int32_t unused = 0;
        CRenderThread::Send(RTM_GET_VIEW_DIR, &unused);
    }

private:
    ExpanderFactory savedFactory_;
    CRenderThread* thread_ = nullptr;
    bool started_ = false;
};

// A thread that asks the render thread to draw and present, one sent RTM_RENDER after another, as
// a stream of frames does, until it is stopped. Must stop before the render thread goes.
class DrawingLoop {
public:
    DrawingLoop()
        : thread_([this] {
              while (!stop_) {
                  CRenderThread::Send(RTM_RENDER, nullptr);
                  ++rounds_;
              }
          }) {}
    ~DrawingLoop() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Waits until `more` further drawings have been done from now; false after 60 s.
    bool WaitRounds(int more) const {
        const int target = rounds_ + more;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (rounds_ < target) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> rounds_{0};
    std::thread thread_;  // last: it starts running at once
};

// Lets `drawing` ask for `rounds` more pictures after the views have gone, then stops it and waits
// for the render thread: true when they were all drawn and the renderer kept no device, so that
// they reached no window.
inline bool DrawsIntoNoWindow(DrawingLoop& drawing, int rounds) {
    const bool drawn = drawing.WaitRounds(rounds);
    drawing.Stop();
    RunningRenderThread::Sync();
    return drawn && GetRenderThread()->GetExpander()->GetDevice() == nullptr;
}

}  // namespace render_test
