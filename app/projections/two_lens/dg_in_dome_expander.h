#pragma once
#include "app/projections/two_lens/dg_eq_rect_expander.h"
#include "app/projections/two_lens/sphere_view_expander.h"

extern template class CSphereViewExpander<CDGEqRectExpander>;

// The "Magic Flat" view of a two-lens source: a perspective camera inside a sphere textured with
// the stitched picture (see CDGEqRectExpander). Pan and tilt are degrees within 0..360, the zoom a
// factor in 0.5..2.0 (1.0 at start). Render thread only.
class CDGInDomeExpander : public CSphereViewExpander<CDGEqRectExpander> {
public:
    CDGInDomeExpander();
    ~CDGInDomeExpander() override;

protected:
    HRESULT initialize(Device* device) override;
    HRESULT renderMain(RenderContext_t& context, int32_t pass, bool inversed) override;
    using CDGEqRectExpander::renderMain;
    void updateProjection() override;
    virtual VertexBufferPtr createSphereVertex(Device* device);
    qivexputil::CMatrix slerpCorrection() const override;
    float projectedFocal(float) const override { return 1.0f; }
    bool describeViewMap(const Size_t& window, ViewMapDesc_t* out) override;

    // Drawing steps 1 and 2 common to the three sphere views: re-stitch when dirty, then target,
    // viewport, clears and blending for the view.
    void beginSphereDrawing(RenderContext_t& context, bool inversed);
    // Binds the stitched picture and draws the sphere (pass 3 with the filter, else 2).
    void drawSphere(RenderContext_t& context, const char* function);
    // Fish-eye and little planet: the sphere through the effect's projection projType.
    HRESULT renderProjected(RenderContext_t& context, int32_t pass, bool inversed, int32_t projType,
                            const char* function);

    VertexBufferPtr m_pSphereVB;
};
