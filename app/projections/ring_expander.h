#pragma once
#include "app/render/base_expander.h"

// The ring view: the outer 0.8 of the lens's angular radius wrapped around an upright cylinder
// (the lens edge at its bottom) shown under the orthographic projection, spun by pan about Y and
// tipped towards the viewer by tilt about X (degrees; pan kept in 0..360, tilt in -60..60). Starts
// and resets at pan 0, tilt 27, zoom 0.6; zoom 0.5..3. Up and Down directions. Render thread only.
class CRingExpander : public CBaseExpander {
public:
    CRingExpander();
    ~CRingExpander() override = default;

    bool DragView(float dx, float dy) override;
    bool SetViewAngle(float pan, float tilt) override;
    bool Zoom(float step) override;
    bool SetZoom(float percent) override;
    bool GetViewAngle(float* pan, float* tilt) override;
    bool GetZoom(float* percent) override;
    bool ResetView() override;

    // The cylinder's vertices (CBaseExpander::kPanoramaVertices).
    virtual std::vector<Vertex_t> createRingVertex();

protected:
    HRESULT initialize(Device* device) override;
    HRESULT renderMain(RenderContext_t& context, int32_t pass) override;
    using CBaseExpander::renderMain;
    // The ring's two edges on the lens: the lens's edge (the cylinder's bottom) and the circle of
    // its top.
    bool renderPreviewLine(Device* device, Effect* effect) override;

    static constexpr float kMaxZoom = 3.0f;
    static constexpr float kMinZoom = 0.5f;
    static constexpr float kInitialTilt = 27.0f;
    static constexpr float kInitialZoom = 0.6f;
};
