#pragma once
#include "app/render/base_expander.h"

// The panorama view: the outer 0.8 of the lens's angular radius unrolled into a flat band (the
// base's panorama band, two turns wide so that scrolling never shows a seam) under the orthographic
// projection. Pan scrolls sideways without end (mesh units, one turn = 2, kept in -1..1); tilt moves
// the band up and down once it is taller than the view (limit m, see clampTilt). Zoom 1..4. Up and
// Down directions; Down turns the picture by 180 degrees. Render thread only.
class CPanoramaExpander : public CBaseExpander {
public:
    CPanoramaExpander();
    ~CPanoramaExpander() override = default;

    bool DragView(float dx, float dy) override;
    bool SetViewAngle(float pan, float tilt) override;
    bool Zoom(float step) override;
    bool SetZoom(float percent) override;
    bool GetViewAngle(float* pan, float* tilt) override;
    bool GetZoom(float* percent) override;
    bool ResetView() override;

    // The tilt limit m: (T - 2) / (2A) with A = (w / h) zoom and T = f 2 / pi A, or 0 when T <= 2.
    float TiltLimit() const;

protected:
    HRESULT initialize(Device* device) override;
    HRESULT renderMain(RenderContext_t& context, int32_t pass) override;
    using CBaseExpander::renderMain;
    // The part of the lens's ring that the window shows (the whole ring at zoom 1).
    bool renderPreviewLine(Device* device, Effect* effect) override;
    // One turn of the band drawn into `size`, the window's part of it bright and the rest dimmed.
    bool renderPreview(Device* device, Effect* effect, int32_t pass, const Size_t& size) override;
    // A tilt at or beyond the limit becomes the limit with its sign; no limit gives tilt 0.
    virtual void clampTilt();

    static constexpr float kMaxZoom = 4.0f;
    static constexpr float kMinZoom = 1.0f;

private:
    // The viewport of renderMain (as wide as the band allows, centred) and its view matrix; false
    // without a render size.
    bool bandPlacement(platform::gfx::Viewport* viewport, qivexputil::CMatrix* view);
};
