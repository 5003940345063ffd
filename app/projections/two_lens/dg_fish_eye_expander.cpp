/*
 * Gives the stitched two-lens sphere its fish-eye look: it supplies the view matrix and focal, and
 * the base class's renderProjected stitches and draws with projection 2.
 */
#include "app/projections/two_lens/dg_fish_eye_expander.h"

#include <algorithm>
#include <cmath>

#include "app/projections/two_lens/rotation_matrices.h"
#include "app/projections/two_lens/sphere_view.h"

using namespace two_lens;
using namespace qivexputil;

CDGFishEyeExpander::CDGFishEyeExpander() { ResetView(); }

void CDGFishEyeExpander::updateProjection() {
    m_matView = RotationY(Radians(m_fPan + 90.0f)) * RotationX(Radians(-m_fTilt));
}

CMatrix CDGFishEyeExpander::slerpCorrection() const { return RotationY(-kPi / 2); }

float CDGFishEyeExpander::projectedFocal(float aspect) const {
    // With a divisor of 1, a 2:1 or a 1:2 window gives 0.5 / sin(1.249) = 0.527, since the shorter
    // side decides.
    const float field = 2.4980898f / FieldDivisor(m_fZoom);
    return std::min(aspect, 1.0f / aspect) / std::sin(field / 2.0f);
}

HRESULT CDGFishEyeExpander::renderMain(RenderContext_t& context, int32_t pass, bool inversed) {
    return renderProjected(context, pass, inversed, 2, "CDGFishEyeExpander::renderMain");
}
