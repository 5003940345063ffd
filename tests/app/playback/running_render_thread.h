#pragma once
// A started render thread for the panels' tests, with the simplest projection and no Decode
// queue, and the renderer's process-wide parameters reset before and after.
#include <memory>

#include "app/render/base_expander.h"
#include "app/render/decode_queue.h"
#include "app/render/expander_factory.h"
#include "app/render/render_thread.h"
#include "tests/app/render/render_test_stand_ins.h"

namespace playback_test {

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

}  // namespace playback_test
