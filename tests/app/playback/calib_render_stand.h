#pragma once
// A running render thread whose projection keeps the two-lens values it is sent (lens records,
// stitch angle, optical-flow switch), on a window that keeps its last picture. Build it after the
// UI environment; it deletes the render thread and restores the projection factory when it goes.
#include <memory>

#include "app/render/base_expander.h"
#include "app/render/expander_factory.h"
#include "app/render/render_messages.h"
#include "app/render/render_thread.h"
#include "tests/app/render/render_test_stand_ins.h"

namespace playback_test {

// A projection that keeps the two-lens values the panel sends.
class CalibExpander : public render_test::FullViewExpander {
public:
    bool SetLensParam(int32_t lens, const LensParam_t& param) override {
        if (lens < 0 || lens > 1) return false;
        lenses[lens] = param;
        return true;
    }
    bool GetLensParam(int32_t lens, LensParam_t* out) override {
        if (lens < 0 || lens > 1 || !out) return false;
        *out = lenses[lens];
        return true;
    }
    bool SetStitchAngle(float value) override {
        angle = value;
        return true;
    }
    bool GetStitchAngle(float* out) override {
        *out = angle;
        return true;
    }
    bool SetViewAngle(float panPercent, float tiltPercent) override {
        pan = panPercent;
        tilt = tiltPercent;
        ++viewSets;
        return true;
    }
    void SetOpticalFlowStitch(platform::gfx::Device*, bool enable) override { flow = enable; }
    bool GetOpticalFlowStitch() override { return flow; }

    LensParam_t lenses[2];
    float angle = 0.0f;
    bool flow = false;
    float pan = -1.0f;
    float tilt = -1.0f;
    int viewSets = 0;
};

class CalibRenderStand {
public:
    CalibRenderStand() {
        // A render thread left by an earlier test in this process was made with another projection.
        DeleteRenderThread();
        saved_ = GetDefaultExpanderFactory();
        ResetRenderParameters();
        SetDefaultExpanderFactory([](int32_t, int32_t) -> std::unique_ptr<CBaseExpander> { return std::make_unique<CalibExpander>(); });
        ResetRenderThreadShutdownForTesting();
        CRenderThread* thread = GetRenderThread();
        if (!thread || !thread->Start(nullptr)) return;
        CRenderThread::SetWindow(&window_, nullptr, nullptr);
        SourceDesc_t desc;
        desc.frameKind = FrameKind_RGBA;
        desc.width = 64;
        desc.height = 32;
        desc.pitch[0] = 256;
        CRenderThread::SetSingleGlobalSource(SGExpMode_None, &desc);
        // A lens record whose offsets and roll must travel unchanged.
        LensParamMsg_t lens;
        lens.lens = 0;
        lens.param = {0.25f, -0.5f, 1.0f, 0.75f};
        ready_ = CRenderThread::Send(RTM_SET_LENS_PARAM, new LensParamMsg_t(lens));
    }
    ~CalibRenderStand() {
        DeleteRenderThread();
        SetDefaultExpanderFactory(saved_);
        ResetRenderParameters();
    }
    bool ready() const { return ready_; }

    static LensParam_t Lens(int32_t index) {
        LensParamMsg_t query;
        query.lens = index;
        CRenderThread::Send(RTM_GET_LENS_PARAM, &query);
        return query.param;
    }
    // The projection itself; read only after a sent message, while the render thread waits.
    static CalibExpander* Projection() {
        CRenderThread* thread = GetRenderThread();
        CQivExpander* renderer = thread ? thread->GetExpander() : nullptr;
        return renderer ? dynamic_cast<CalibExpander*>(renderer->GetExpander()) : nullptr;
    }
    static float StitchAngle() {
        float angle = -100.0f;
        CRenderThread::Send(RTM_GET_STITCH_ANGLE, &angle);
        return angle;
    }

private:
    ExpanderFactory saved_;
    render_test::PresentedWindow window_{64, 32};
    bool ready_ = false;
};

}  // namespace playback_test
