#pragma once
#include "app/projections/lens_mesh.h"
#include "app/render/base_expander.h"

// The segment view: the outer 0.8 of the lens's angular radius unrolled like the panorama, shown as
// two half-turn strips stacked in the upper and lower half of the render target. Pan and tilt are
// offsets in mesh units (one turn = 4; pan kept in -3..1, the jump being exactly one turn); zoom 1..4
// first widens the strips' viewports up to the render width, then magnifies. Up and Down
// directions; Down turns the picture by 180 degrees. Render thread only.
class CSegExpander : public CBaseExpander {
public:
    CSegExpander();
    ~CSegExpander() override = default;

    bool DragView(float dx, float dy) override;
    bool SetViewAngle(float pan, float tilt) override;
    bool Zoom(float step) override;
    bool SetZoom(float percent) override;
    bool GetViewAngle(float* pan, float* tilt) override;
    bool GetZoom(float* percent) override;
    bool ResetView() override;

    // The strip's vertices (CBaseExpander::kPanoramaVertices): x 4..-4, two turns.
    virtual std::vector<Vertex_t> createSegVertex();
    // 1 - 1 / zoom when zoom x 2 > 2, else 0.
    virtual float maxTilt();
    virtual void clampView();
    // With a = trunc(h zoom): width min(w, a), ratio width / h, scale a / w when a > w, else 1.
    virtual void getSegmentViewport(int32_t* width, float* ratio, float* scale);

protected:
    HRESULT initialize(Device* device) override;
    HRESULT renderMain(RenderContext_t& context, int32_t pass) override;
    using CBaseExpander::renderMain;
    // The parts of the lens's ring that the two segments show.
    bool renderPreviewLine(Device* device, Effect* effect) override;
    // One half-turn strip in the viewport of getSegmentViewport at the given top, moved sideways by
    // shift mesh units (before the scale).
    HRESULT drawSegment(RenderContext_t& context, int32_t pass, int32_t top, float shift);
    // The view matrix of a segment moved by shift (no direction matrix).
    qivexputil::CMatrix segmentMatrix(float shift);
    // The part of the strip that a segment moved by shift shows.
    PlaneRect_t shownStripPart(float shift);
    // The outline of parts of the strip on the lens (see renderPreviewLine).
    bool drawStripOutline(Device* device, Effect* effect, const std::vector<PlaneRect_t>& parts);
    // The strip's layout (createSegVertex).
    StripLayout_t stripLayout() const;

    static constexpr float kMaxZoom = 4.0f;
    static constexpr float kMinZoom = 1.0f;
};
