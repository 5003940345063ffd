/*
 * Draws an equirectangular picture flat, fitted into the view and scrolled sideways with
 * wrap-around. The three-argument renderMain first lets rotateEqRect turn the source by the
 * frame's pose into m_poseTarget, which may replace both the texture and the pass, and then draws
 * two copies side by side. The vertex buffers come from initialize, while the pose target is
 * remade whenever its wanted size changes. Failures travel as exceptions inside a method and leave
 * it as HRESULT codes.
 */
#include "app/projections/two_lens/raw_eqrect_expander.h"

#include <algorithm>
#include <cmath>

#include "app/projections/two_lens/effect_matrix.h"
#include "app/projections/two_lens/identity_pose.h"
#include "app/projections/two_lens/rotation_matrices.h"
#include "app/render/effect_setters.h"
#include "common/base/qiv_exception.h"

using namespace two_lens;
using namespace qivexputil;
using platform::gfx::Viewport;

namespace {

constexpr float kNoBlendFactor[4] = {0, 0, 0, 0};

// Only negative codes throw, so success codes other than S_OK pass.
void Check(HRESULT hr, const char* function, int line) {
    if (hr < 0) throw SetException(function, line, hr);
}

}  // namespace

CRawEqrectExpander::CRawEqrectExpander() { m_nViewDirSet = 2; }

// A virtual call in a destructor stops at this class's version, so a derived class must free its
// own resources in its own destructor.
CRawEqrectExpander::~CRawEqrectExpander() { releaseResources(); }

// rotateEqRect can make the pose target again, but the vertex buffers come back only through
// initialize.
void CRawEqrectExpander::releaseResources() {
    m_pMainVB.reset();
    m_pPoseVB.reset();
    m_poseTarget.Release();
}

// A drag across the whole render width moves the picture by 2, one full turn: 250 pixels of 1000
// add 0.5. Offsets 0 and 2 show the same picture, so jumping between them at the ends is not
// visible. Without a render width there is nothing to divide by, and the drag is refused.
bool CRawEqrectExpander::DragView(float dx, float) {
    if (m_szRender.width <= 0) return false;
    m_fPan += 2.0f * dx / static_cast<float>(m_szRender.width);
    if (m_fPan < 0.0f) m_fPan = 2.0f;
    else if (m_fPan > 2.0f) m_fPan = 0.0f;
    return true;
}

// The scale runs backwards: pan 0 gives offset 2, pan 25 gives 1.5 and pan 100 gives 0.
bool CRawEqrectExpander::SetViewAngle(float pan, float) {
    if (!isValidPercent(pan)) return false;
    m_fPan = 2.0f - 0.02f * pan;
    return true;
}

// Inverts SetViewAngle, so offset 1.5 reads as 25, and the offset 0 left by ResetView reads as
// 100. Either pointer may be null.
bool CRawEqrectExpander::GetViewAngle(float* pan, float* tilt) {
    if (pan) *pan = (2.0f - m_fPan) / 0.02f;
    if (tilt) *tilt = 0.0f;
    return true;
}

bool CRawEqrectExpander::ResetView() {
    m_fZoom = 1.0f;
    m_fPan = 0.0f;
    m_fTilt = 0.0f;
    return true;
}

bool CRawEqrectExpander::Zoom(float) { return false; }
bool CRawEqrectExpander::SetZoom(float) { return false; }
bool CRawEqrectExpander::GetZoom(float*) { return false; }

HRESULT CRawEqrectExpander::initialize(Device* device) {
    try {
        m_pMainVB.reset();
        m_pPoseVB.reset();
        m_pMainVB = createGlobalVtx(device);
        m_pPoseVB = createGlobalVtx(device);
        if (!m_pMainVB || !m_pPoseVB) throw SetException("CRawEqrectExpander::initialize", __LINE__, E_FAIL);
        // If the view has no size yet, this target gets the source's size, and rotateEqRect
        // replaces it once the wanted size differs.
        const HRESULT hr = createTexRes(poseTargetSize(), device, m_poseTarget);
        if (hr < 0) throw SetException("CRawEqrectExpander::initialize", __LINE__, hr);
        return S_OK;
    } catch (const CQivException& e) {
        LogException(e);
        return static_cast<HRESULT>(e.value);
    }
}

// A 4000x2000 source in a 1000x1000 view has scale min(0.25, 0.5) = 0.25, giving a 1000x500
// target. Rounding up and the floor of 1 keep both sides at least one texel.
Size_t CRawEqrectExpander::poseTargetSize() const {
    const int32_t sourceWidth = std::max(m_szSource.width, 1), sourceHeight = std::max(m_szSource.height, 1);
    if (m_szRender.width <= 0 || m_szRender.height <= 0) return m_szSource;
    // The picture fills the view's width or its height, whichever it reaches first (no zoom).
    const double scale = std::min(static_cast<double>(m_szRender.width) / sourceWidth,
                                  static_cast<double>(m_szRender.height) / sourceHeight);
    if (scale >= 1.0) return m_szSource;
    return {std::max(1, static_cast<int32_t>(std::ceil(sourceWidth * scale))),
            std::max(1, static_cast<int32_t>(std::ceil(sourceHeight * scale)))};
}

HRESULT CRawEqrectExpander::rotateEqRect(RenderContext_t& context, int32_t* pass, bool inversed) {
    static const char* const kName = "CRawEqrectExpander::rotateEqRect";
    Device* device = context.device;
    Effect* effect = context.effect;
    const bool packed = *pass == 2 || *pass == 3;
    const int32_t rotationPass = packed ? 6 : 5;
    // Frames held level already (the identity pose) skip the source-sized pass.
    if (!g_bFramePose || IsIdentityPose(g_frameMatrix)) {
        SetEffectBool(effect, "inversed", inversed);
        SetEffectBool(effect, "isColorInversed", packed);
        return S_OK;
    }
    try {
        if (!device || !effect) throw SetException(kName, __LINE__, E_FAIL);
        const Size_t needed = poseTargetSize();
        // Compared at each turned frame, so a resized view or a new source size takes effect
        // without another initialize.
        if (!m_poseTarget.rtv || needed != Size_t{m_poseTarget.width, m_poseTarget.height}) {
            m_poseTarget.Release();
            const HRESULT hr = createTexRes(needed, device, m_poseTarget);
            if (hr < 0 || !m_poseTarget.rtv) throw SetException(kName, __LINE__, hr < 0 ? hr : E_FAIL);
        }
        SetEffectBool(effect, "inversed", packed);
        SetEffectBool(effect, "isColorInversed", packed);
        // The preset is held at 0 for this draw and g_nColorPreset is put back on both ways out,
        // leaving the preset to the drawing that follows.
        SetEffectInt(effect, "colorPreset", 0);
        device->RSSetViewports(Viewport{0, 0, m_poseTarget.width, m_poseTarget.height, 0.0f, 1.0f});
        device->OMSetRenderTargets(m_poseTarget.rtv, nullptr);
        const CMatrix quad = QuadMatrix();
        SetMatWVP(effect, &quad, nullptr, nullptr);
        device->RSSetState(m_pRasterizer);
        device->OMSetBlendState(nullptr, kNoBlendFactor, 0xFFFFFFFFu);
        if (!SetEffectMatrices(effect, "matEqRectRotate", &g_frameMatrix, 1, kName))
            throw SetException(kName, __LINE__, E_FAIL);
        Check(draw(device, effect, m_pPoseVB, rotationPass, 4), kName, __LINE__);
    } catch (const CQivException& e) {
        LogException(e);
        // The projection then draws the untouched source into the caller's target.
        device->OMSetRenderTargets(context.target.rtv, context.target.dsv);
        SetEffectInt(effect, "colorPreset", g_nColorPreset);
        return static_cast<HRESULT>(e.value);
    }
    // From here the pose target stands in for the source, so its size and texture must be set
    // together.
    SetEffectInt(effect, "texWidth", m_poseTarget.width);
    SetEffectInt(effect, "texHeight", m_poseTarget.height);
    SetEffectResource(effect, "tex0", m_poseTarget.srv);
    SetEffectBool(effect, "inversed", !inversed);
    SetEffectBool(effect, "isColorInversed", false);
    SetEffectInt(effect, "colorPreset", g_nColorPreset);
    // The pose target must stop being the output before the next draw samples it, as a texture
    // cannot be both at once.
    device->OMSetRenderTargets(context.target.rtv, context.target.dsv);
    // The following draw reads the turned picture with pass 2 or 3; a pass that was already one of
    // these stays.
    if (*pass == 0) *pass = 2;
    else if (*pass == 1) *pass = 3;
    return S_OK;
}

HRESULT CRawEqrectExpander::renderMain(RenderContext_t& context, int32_t pass, bool inversed) {
    static const char* const kName = "CRawEqrectExpander::renderMain";
    try {
        Device* device = context.device;
        Effect* effect = context.effect;
        if (!device || !effect) throw SetException(kName, __LINE__, E_FAIL);
        // The result is not checked: after a failed turn the pass is unchanged and the frame is
        // still drawn, from the unturned source.
        rotateEqRect(context, &pass, inversed);
        // Must follow rotateEqRect, which leaves the viewport at the pose target's size.
        device->RSSetViewports(Viewport{0, 0, static_cast<uint32_t>(std::max(m_szRender.width, 0)),
                                        static_cast<uint32_t>(std::max(m_szRender.height, 0)), 0.0f, 1.0f});
        const float r = m_szRender.height > 0 ? static_cast<float>(m_szRender.width) / m_szRender.height : 1.0f;
        const float p = m_szSource.height > 0 ? static_cast<float>(m_szSource.width) / m_szSource.height : 1.0f;
        // Shrinks the axis that would overflow. A 2:1 source in a square view (r = 1, p = 2) gets
        // scales 1 and 0.5, so it fills the width and half the height.
        const CMatrix fit = r > p ? Diagonal(m_fZoom * p / r, m_fZoom, 1, 1) : Diagonal(m_fZoom, m_fZoom * r / p, 1, 1);
        const CMatrix turn = isViewDirDown() ? RotationZ(kPi) : CMatrix();
        const CMatrix quad = QuadMatrix();
        // One picture is 2 units wide, so the copies join without a gap: at pan 0.5 they span
        // -0.5..1.5 and -2.5..-0.5.
        for (const float offset : {m_fPan, m_fPan - 2.0f}) {
            // The factors apply from right to left. The half turn comes before the shift, so
            // panning moves an upside-down picture the same way, and the fit comes last, so it
            // scales the shift along with the picture.
            const CMatrix placed = fit * Translation(offset, 0, 0) * turn * quad;
            SetMatWVP(effect, &placed, nullptr, nullptr);
            Check(drawRect(device, effect, pass, m_pMainVB), kName, __LINE__);
        }
        // Effect values outlast the draw, so the flag is cleared for whatever is drawn next.
        SetEffectBool(effect, "inversed", false);
        return S_OK;
    } catch (const CQivException& e) {
        LogException(e);
        return static_cast<HRESULT>(e.value);
    }
}

// Drawing here needs the inversed flag, so this overload only logs and reports E_NOTIMPL.
HRESULT CRawEqrectExpander::renderMain(RenderContext_t&, int32_t) {
    LogException(SetException("CRawEqrectExpander::renderMain", __LINE__, E_NOTIMPL));
    return E_NOTIMPL;
}
