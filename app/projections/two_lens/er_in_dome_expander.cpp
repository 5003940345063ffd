/*
 * Shows an equirectangular source on a sphere, through a perspective camera or, for subclasses,
 * one of the effect's projections. initialize makes the sphere, the pose pass's vertices and its
 * target. Each render then runs the pose pass, sets the matrices and draws the sphere with the
 * pass number that beginSphereDrawing returns. The view direction is read from a global by both
 * updateProjection and slerpCorrection, whose cases have to agree.
 */
#include "app/projections/two_lens/er_in_dome_expander.h"

#include <cmath>

#include "app/projections/two_lens/rotation_matrices.h"
#include "app/projections/two_lens/sphere_view.h"
#include "app/render/effect_setters.h"
#include "common/base/qiv_exception.h"

using namespace two_lens;
using namespace qivexputil;

CERInDomeExpander::CERInDomeExpander() {
    m_nViewDirSet = 1;
    CERInDomeExpander::updateProjection();
}

// By default, at pan 0 and tilt 0, updateProjection gives RotationY(-90 degrees) and this turns it
// back. A direction added or altered in one switch needs its counterpart in the other.
CMatrix CERInDomeExpander::slerpCorrection() const {
    const float h = kPi / 2;
    switch (g_nViewDir) {
    case ViewDir_Up: return RotationZ(-h) * RotationX(h);
    case ViewDir_Down: return RotationZ(h) * RotationX(h);
    case ViewDir_LCDDown: return RotationZ(kPi) * RotationY(h);
    case ViewDir_LogoUp: return RotationZ(-h) * RotationY(h);
    case ViewDir_LogoDown: return RotationZ(h) * RotationY(h);
    default: return RotationY(h);  // LCDUp and any other
    }
}

void CERInDomeExpander::updateProjection() {
    const float h = kPi / 2;
    CMatrix c;
    // For pan 30 the turn is -60 degrees, or 120 for Down and LCDDown, which face the other way
    // about Y.
    float f = m_fPan - 90.0f;
    switch (g_nViewDir) {
    case ViewDir_Up: c = RotationZ(h); break;
    case ViewDir_Down: c = RotationZ(-h); f = m_fPan + 90.0f; break;
    case ViewDir_LCDDown: c = RotationZ(kPi); f = m_fPan + 90.0f; break;
    case ViewDir_LogoUp: c = RotationX(h); break;
    case ViewDir_LogoDown: c = RotationX(-h); break;
    default: break;  // LCDUp and any other: the identity
    }
    // Matrix products do not commute: the direction's turn stays the first factor, ahead of pan
    // and then tilt.
    m_matView = c * RotationY(Radians(f)) * RotationX(Radians(m_fTilt));
}

HRESULT CERInDomeExpander::initialize(Device* device) {
    try {
        // Both buffers are dropped before either is made, so a repeated call that fails early
        // keeps none from the last one. A failure further down leaves the buffers already made in
        // place until the next call.
        m_pMainVB.reset();
        m_pPoseVB.reset();
        m_pMainVB = createSphereVertex(device);
        if (!m_pMainVB) throw SetException("CERInDomeExpander::initialize", __LINE__, E_FAIL);
        m_pPoseVB = createGlobalVtx(device);
        if (!m_pPoseVB) throw SetException("CERInDomeExpander::initialize", __LINE__, E_FAIL);
        // The target takes the full source size, the same as poseTargetSize() reports, so the two
        // have to change together.
        const HRESULT hr = createTexRes(m_szSource, device, m_poseTarget);
        if (hr < 0) throw SetException("CERInDomeExpander::initialize", __LINE__, hr);
        return S_OK;
    } catch (const CQivException& e) {
        LogException(e);
        return static_cast<HRESULT>(e.value);
    }
}

CBaseExpander::VertexBufferPtr CERInDomeExpander::createSphereVertex(Device* device) {
    return buildSphereBuffer(device, "CERInDomeExpander::createSphereVertex");
}

int32_t CERInDomeExpander::beginSphereDrawing(RenderContext_t& context, int32_t pass, bool inversed) {
    // The pose pass may change the pass number, so callers must draw with the returned value and
    // not their own. The viewport is set afterwards so that the sphere's draw does not depend on
    // what the pose pass left.
    rotateEqRect(context, &pass, inversed);
    setWholeViewportOpaque(context.device);
    return pass;
}

HRESULT CERInDomeExpander::renderMain(RenderContext_t& context, int32_t pass, bool inversed) {
    static const char* const kName = "CERInDomeExpander::renderMain";
    try {
        if (!context.device || !context.effect) throw SetException(kName, __LINE__, E_FAIL);
        pass = beginSphereDrawing(context, pass, inversed);
        // Selects the plain camera explicitly, as the effect keeps whatever projType was last set.
        SetEffectInt(context.effect, "projType", 0);
        setDomeMatrices(context.effect);
        const HRESULT hr = draw(context.device, context.effect, m_pMainVB, pass, kPanoramaVertices);
        if (hr < 0) throw SetException(kName, __LINE__, hr);
        SetEffectBool(context.effect, "inversed", false);
        return S_OK;
    } catch (const CQivException& e) {
        LogException(e);
        return static_cast<HRESULT>(e.value);
    }
}

float CERInDomeExpander::projectedFocal(float aspect) const {
    // The square root is the window's diagonal over its width. For a 2:1 window it is 1.118, and
    // with a divisor of 2 the focal is 1.118 / tan(0.742) = 1.22. The aspect has to be above 0.
    const float field = 2.967059645166576f / FieldDivisor(m_fZoom);
    return std::sqrt(1.0f / (aspect * aspect) + 1.0f) / std::tan(field / 2.0f);
}

HRESULT CERInDomeExpander::renderProjected(RenderContext_t& context, int32_t pass, bool inversed, int32_t projType,
                                           const char* function) {
    try {
        if (!context.device || !context.effect) throw SetException(function, __LINE__, E_FAIL);
        pass = beginSphereDrawing(context, pass, inversed);
        setProjectedMatrices(context.effect, projType);
        const HRESULT hr = draw(context.device, context.effect, m_pMainVB, pass, kPanoramaVertices);
        // Put back before the result is checked, so a failed draw does not leave its projection to
        // later draws either.
        SetEffectInt(context.effect, "projType", 0);
        if (hr < 0) throw SetException(function, __LINE__, hr);
        SetEffectBool(context.effect, "inversed", false);
        return S_OK;
    } catch (const CQivException& e) {
        LogException(e);
        return static_cast<HRESULT>(e.value);
    }
}
