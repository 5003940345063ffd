#pragma once
#include "app/render/base_expander.h"

// The quad view: four perspective views from the centre of the lens's spherical cap, a quarter turn
// apart, one per quadrant of the render target (pan, pan + 90 and pan + 180, pan + 270 degrees at
// bottom-left, top-right, top-left, bottom-right). Pan turns all four (degrees, kept in 0..360);
// tilt raises or lowers them within lowestTilt..90 (Up) or -90..-lowestTilt (Down). Vertical field
// of view 90 / zoom degrees, zoom 0.6..3. Up and Down directions. Render thread only.
class CQuadExpander : public CBaseExpander {
public:
    CQuadExpander();
    ~CQuadExpander() override = default;

    void SetViewDir(Device* device, int32_t viewDir) override;
    bool DragView(float dx, float dy) override;
    bool SetViewAngle(float pan, float tilt) override;
    bool Zoom(float step) override;
    bool SetZoom(float percent) override;
    bool GetViewAngle(float* pan, float* tilt) override;
    bool GetZoom(float* percent) override;
    bool ResetView() override;

    // The cap of the dome view mirrored in z (CBaseExpander::kPanoramaVertices vertices).
    virtual std::vector<Vertex_t> createQuadVertex();
    // (90 / zoom) x 0.5 - the lens's preset angle: where a quadrant's lower edge meets the field's.
    float lowestTilt() const;

protected:
    HRESULT initialize(Device* device) override;
    HRESULT renderMain(RenderContext_t& context, int32_t pass) override;
    using CBaseExpander::renderMain;
    // The edges of the four sub-views' windows as they lie on the lens.
    bool renderPreviewLine(Device* device, Effect* effect) override;
    virtual void setup();

    static constexpr float kMaxZoom = 3.0f;
    static constexpr float kMinZoom = 0.6f;

private:
    // The perspective every sub-view shares, and the view matrix of sub-view i (towards pan + 90 i).
    qivexputil::CMatrix subViewProjection() const;
    qivexputil::CMatrix subViewMatrix(int i) const;
};
