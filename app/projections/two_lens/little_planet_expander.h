/*
 * Declares the little-planet view as a set of overrides on the dome view: zoom limits, view
 * matrix, pose correction and map kind.
 */
#pragma once
#include "app/projections/two_lens/er_in_dome_expander.h"

// A little-planet picture of an equirectangular source. Zoom 0.5..2.29 (1.09 at start). Render
// thread only.
class CLittlePlanetExpander : public CERInDomeExpander {
public:
    CLittlePlanetExpander();

    float zoomMin() const override { return 0.5f; }
    float zoomMax() const override { return 2.29f; }
    float initialZoom() const override { return 1.09f; }

protected:
    // Overriding one renderMain hides the base's other overloads, so the using-declaration below
    // keeps them callable.
    HRESULT renderMain(RenderContext_t& context, int32_t pass, bool inversed) override;
    using CERInDomeExpander::renderMain;
    void updateProjection() override;
    qivexputil::CMatrix slerpCorrection() const override;
    int32_t projectionKind() const override { return ViewMapDesc_t::Stereographic; }
};
