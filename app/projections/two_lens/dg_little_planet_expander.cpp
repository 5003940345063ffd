/*
 * Draws the stitched sphere as a little planet by handing projection 1 to the base class's
 * renderProjected, with its own view matrix and focal.
 */
#include "app/projections/two_lens/dg_little_planet_expander.h"

#include <algorithm>
#include <cmath>

#include "app/projections/two_lens/rotation_matrices.h"
#include "app/projections/two_lens/sphere_view.h"

using namespace two_lens;
using namespace qivexputil;

CDGLittlePlanetExpander::CDGLittlePlanetExpander() { ResetView(); }

void CDGLittlePlanetExpander::updateProjection() {
    m_matView = RotationY(Radians(m_fPan + 90.0f)) * RotationX(Radians(-(m_fTilt + 90.0f)));
}

// The inverse of updateProjection's matrix at pan 0 and tilt 0, the same two quarter turns
// reversed in order and sign; change both together.
CMatrix CDGLittlePlanetExpander::slerpCorrection() const { return RotationX(kPi / 2) * RotationY(-kPi / 2); }

float CDGLittlePlanetExpander::projectedFocal(float aspect) const {
    // A square window with a divisor of 1 gives 1.414 / tan(1.4835) = 0.124.
    const float field = 2.9670596f / FieldDivisor(m_fZoom);
    return std::sqrt(1.0f / (aspect * aspect) + 1.0f) / std::tan(field / 2.0f);
}

HRESULT CDGLittlePlanetExpander::renderMain(RenderContext_t& context, int32_t pass, bool inversed) {
    return renderProjected(context, pass, inversed, 1, "CDGLittlePlanetExpander::renderMain");
}
