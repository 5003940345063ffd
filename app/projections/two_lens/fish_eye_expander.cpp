/*
 * Turns the global view direction, pan and tilt into the view matrix of the fish-eye picture,
 * supplies a matching per-direction correction matrix, and leaves the drawing to the inherited
 * renderProjected.
 */
#include "app/projections/two_lens/fish_eye_expander.h"

#include "app/projections/two_lens/rotation_matrices.h"

using namespace two_lens;
using qivexputil::CMatrix;

// Virtual calls reach this class's overrides only from its own constructor on, not from a base's.
CFishEyeExpander::CFishEyeExpander() { ResetView(); }

void CFishEyeExpander::updateProjection() {
    const float h = kPi / 2;
    CMatrix c;
    switch (g_nViewDir) {
    case ViewDir_Up: c = RotationZ(h); break;
    case ViewDir_Down: c = RotationZ(h) * RotationX(kPi); break;
    case ViewDir_LCDDown: c = RotationX(kPi) * RotationY(kPi); break;
    case ViewDir_LogoUp: c = RotationY(kPi) * RotationX(-h); break;
    case ViewDir_LogoDown: c = RotationY(kPi) * RotationX(h); break;
    default: c = RotationY(kPi); break;  // LCDUp and any other
    }
    // Pan is offset by 90 degrees: at pan 90 and tilt 0 both rotations vanish and c alone remains.
    m_matView = c * RotationY(Radians(m_fPan - 90.0f)) * RotationX(Radians(-m_fTilt));
}

// Reads g_nViewDir at each call, whereas m_matView keeps the direction updateProjection last saw.
CMatrix CFishEyeExpander::slerpCorrection() const {
    const float h = kPi / 2;
    switch (g_nViewDir) {
    case ViewDir_Up: return RotationZ(-h) * RotationX(h);
    case ViewDir_Down: return RotationZ(h) * RotationX(h);
    case ViewDir_LCDDown: return RotationZ(-kPi) * RotationY(-h);
    case ViewDir_LogoUp: return RotationZ(h) * RotationY(-h);
    case ViewDir_LogoDown: return RotationZ(-h) * RotationY(-h);
    default: return RotationY(-h);
    }
}

HRESULT CFishEyeExpander::renderMain(RenderContext_t& context, int32_t pass, bool inversed) {
    return renderProjected(context, pass, inversed, 2, "CFishEyeExpander::renderMain");
}
