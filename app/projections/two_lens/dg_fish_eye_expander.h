#pragma once
#include "app/projections/two_lens/dg_in_dome_expander.h"

// A fish-eye picture of the stitched two-lens sphere. The zoom is a focal value in 0.5..2.5 (0.5 at
// start: a field of view of 2.4980898 radians, halved at 2.0); drags turn 360 degrees per view
// width at zoom 1. Render thread only.
class CDGFishEyeExpander : public CDGInDomeExpander {
public:
    CDGFishEyeExpander();

    float zoomMin() const override { return 0.5f; }
    float zoomMax() const override { return 2.5f; }
    float initialZoom() const override { return 0.5f; }
    float dragScale() const override { return 360.0f; }

protected:
    HRESULT renderMain(RenderContext_t& context, int32_t pass, bool inversed) override;
    using CDGInDomeExpander::renderMain;
    void updateProjection() override;
    qivexputil::CMatrix slerpCorrection() const override;
    int32_t projectionKind() const override { return ViewMapDesc_t::Equisolid; }
    float projectedFocal(float aspect) const override;
};
