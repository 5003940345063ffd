#pragma once
#include "app/render/base_expander.h"

// The adjust view: the whole source picture under a fixed red circle inscribed in the view's shorter
// side. Zooming and dragging the picture fit the lens circle to it: a zoom step sets the process-wide
// radius ρ = 0.5 / zoom, a drag the offsets du, dv, which every single-lens mesh built afterwards
// uses. Pan and tilt are picture offsets in view units (-0.5..0.5); zoom range 1..2. No view
// directions are offered and ViewDir is ignored. Render thread only.
class CAdjustExpander : public CBaseExpander {
public:
    CAdjustExpander();
    ~CAdjustExpander() override = default;

    bool DragView(float dx, float dy) override;
    // No effect in this view.
    bool SetViewAngle(float pan, float tilt) override;
    bool Zoom(float step) override;
    // Changes the zoom only, not ρ.
    bool SetZoom(float percent) override;
    // No effect; the outputs are left untouched.
    bool GetViewAngle(float* pan, float* tilt) override;
    bool GetZoom(float* percent) override;
    // Zoom 1, ρ 0.5, pan, tilt, du and dv 0.
    bool ResetView() override;

protected:
    HRESULT initialize(Device* device) override;
    HRESULT renderMain(RenderContext_t& context, int32_t pass) override;
    using CBaseExpander::renderMain;
    // The part of the picture the window shows.
    bool renderPreviewLine(Device* device, Effect* effect) override;

    // The picture's matrix: zoomed, kept square in the window, then moved by pan and tilt.
    qivexputil::CMatrix pictureMatrix() const;

    static constexpr float kMaxZoom = 2.0f;
    static constexpr float kMinZoom = 1.0f;
};
