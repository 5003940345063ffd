/*
 * Sets up the stereographic little-planet view as a variant of its base class. updateProjection
 * turns the shared view direction, the pan and the tilt into m_matView, and renderMain leaves the
 * drawing itself to renderProjected.
 */
#include "app/projections/two_lens/little_planet_expander.h"

#include "app/projections/two_lens/rotation_matrices.h"

using namespace two_lens;
using qivexputil::CMatrix;

// ResetView runs here because virtual calls made while the base is being constructed cannot reach
// this class's overrides, such as initialZoom.
CLittlePlanetExpander::CLittlePlanetExpander() { ResetView(); }

// Reads m_fPan and m_fTilt in degrees. At pan 0 and tilt 0 the view still has a quarter turn about
// Y and one back about X, on top of the direction's own turn.
void CLittlePlanetExpander::updateProjection() {
    const float h = kPi / 2;
    CMatrix c;
    switch (g_nViewDir) {
    case ViewDir_Up: c = RotationZ(-h); break;
    case ViewDir_Down: c = RotationZ(h) * RotationX(kPi); break;
    case ViewDir_LCDDown: c = RotationZ(kPi); break;
    case ViewDir_LogoUp: c = RotationZ(h) * RotationX(-h); break;
    case ViewDir_LogoDown: c = RotationZ(h) * RotationX(h); break;
    default: break;  // LCDUp and any other: the identity
    }
    m_matView = c * RotationY(Radians(m_fPan + 90.0f)) * RotationX(Radians(-(m_fTilt + 90.0f)));
}

CMatrix CLittlePlanetExpander::slerpCorrection() const {
    const float h = kPi / 2;
    switch (g_nViewDir) {
    case ViewDir_Up: return RotationY(h);
    case ViewDir_Down: return RotationZ(kPi) * RotationY(h);
    case ViewDir_LCDDown: return RotationZ(h) * RotationX(-h);
    case ViewDir_LogoUp: return RotationX(kPi);
    case ViewDir_LogoDown: return RotationY(kPi) * RotationX(kPi);
    default: return RotationZ(-h) * RotationX(h);  // LCDUp and any other
    }
}

HRESULT CLittlePlanetExpander::renderMain(RenderContext_t& context, int32_t pass, bool inversed) {
    return renderProjected(context, pass, inversed, 1, "CLittlePlanetExpander::renderMain");
}
