#pragma once
// The playback stand of playback_session.h with a projection that logs the views it is given, for
// tests of what steers the view. The renderer takes its projection factory when it is made, so the
// factory is set before the render thread starts.
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "tests/app/playback/with_engine/playback_session.h"

namespace playback_test {

// The views the renderer was given, in order.
struct ViewLog {
    std::mutex mutex;
    std::vector<std::pair<float, float>> angles;
    std::vector<float> zooms;
};
inline ViewLog g_views;

class ViewRecordingExpander : public render_test::FullViewExpander {
public:
    bool SetViewAngle(float pan, float tilt) override {
        std::lock_guard<std::mutex> lock(g_views.mutex);
        g_views.angles.emplace_back(pan, tilt);
        return true;
    }
    bool SetZoom(float percent) override {
        std::lock_guard<std::mutex> lock(g_views.mutex);
        g_views.zooms.push_back(percent);
        return true;
    }
};

// The playback stand with a projection that logs the views it is given (the renderer takes its
// projection factory when it is made, so it is set before the render thread starts).
class ViewLogStand {
public:
    ViewLogStand() {
        engine_ = std::make_unique<engine_test::EngineSession>();
        saved_ = GetDefaultExpanderFactory();
        ResetRenderParameters();
        SetDefaultExpanderFactory([](int32_t, int32_t) -> std::unique_ptr<CBaseExpander> { return std::make_unique<ViewRecordingExpander>(); });
        SetDecodeQueueFactory([](uint32_t ownerId) -> std::unique_ptr<IDecodeQueue> { return std::make_unique<SharedDecodeQueue>(ownerId); });
        ResetRenderThreadShutdownForTesting();
        CRenderThread* thread = GetRenderThread();
        if (thread && thread->Start(nullptr)) {
            CRenderThread::SetWindow(&window_, nullptr, nullptr);
            ready_ = engine_->connected();
        }
    }
    ~ViewLogStand() {
        DeleteRenderThread();
        SetDecodeQueueFactory({});
        SetDefaultExpanderFactory(saved_);
        ResetRenderParameters();
        engine_.reset();
    }
    bool ready() const { return ready_; }

private:
    std::unique_ptr<engine_test::EngineSession> engine_;
    ExpanderFactory saved_;
    render_test::PresentedWindow window_{160, 120};
    bool ready_ = false;
};

}  // namespace playback_test
