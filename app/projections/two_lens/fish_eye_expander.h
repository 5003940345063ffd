#pragma once
#include "app/projections/two_lens/er_in_dome_expander.h"

// A fish-eye picture of an equirectangular source. Zoom 1.09..2.29 (1.49 at start); drags turn 360
// degrees per view width at zoom 1. Render thread only.
class CFishEyeExpander : public CERInDomeExpander {
public:
    CFishEyeExpander();

    float zoomMin() const override { return 1.09f; }
    float zoomMax() const override { return 2.29f; }
    float initialZoom() const override { return 1.49f; }
    float dragScale() const override { return 360.0f; }

protected:
    HRESULT renderMain(RenderContext_t& context, int32_t pass, bool inversed) override;
    using CERInDomeExpander::renderMain;
    void updateProjection() override;
    qivexputil::CMatrix slerpCorrection() const override;
    int32_t projectionKind() const override { return ViewMapDesc_t::Equisolid; }
};
