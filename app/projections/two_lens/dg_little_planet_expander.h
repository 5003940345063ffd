#pragma once
#include "app/projections/two_lens/dg_in_dome_expander.h"

// A little-planet picture of the stitched two-lens sphere. The zoom is a focal value in 0.5..2.29
// (1.09 at start; at 0.5 the field of view is 2.9670596 radians). Render thread only.
class CDGLittlePlanetExpander : public CDGInDomeExpander {
public:
    CDGLittlePlanetExpander();

    float zoomMin() const override { return 0.5f; }
    float zoomMax() const override { return 2.29f; }
    float initialZoom() const override { return 1.09f; }

protected:
    HRESULT renderMain(RenderContext_t& context, int32_t pass, bool inversed) override;
    using CDGInDomeExpander::renderMain;
    void updateProjection() override;
    qivexputil::CMatrix slerpCorrection() const override;
    int32_t projectionKind() const override { return ViewMapDesc_t::Stereographic; }
    float projectedFocal(float aspect) const override;
};
