/*
 * Draws the stitched picture on a sphere, either through a perspective camera (renderMain) or
 * through one of the effect's projections (renderProjected, for subclasses). Both re-stitch if
 * needed, prepare the target, set the matrices and then draw m_pSphereVB, so initialize has to
 * succeed first. updateProjection turns pan, tilt and the global view direction into m_matView,
 * which describeViewMap also hands on. Failures inside a render travel as CQivException and leave
 * as a logged HRESULT.
 */
#include "app/projections/two_lens/dg_in_dome_expander.h"

#include "app/projections/two_lens/rotation_matrices.h"
#include "app/projections/two_lens/sphere_view_map.h"
#include "app/render/effect_setters.h"
#include "common/base/qiv_exception.h"

using namespace two_lens;
using namespace qivexputil;

namespace {

constexpr float kBlackOpaque[4] = {0, 0, 0, 1};

// Only negative codes throw, so a success code such as S_FALSE (1) passes. The caller hands in its
// own __LINE__ so that the record points at the failing call.
void Check(HRESULT hr, const char* function, int line) {
    if (hr < 0) throw SetException(function, line, hr);
}

}  // namespace

// During construction a virtual call reaches no further than this class, so subclasses set up
// their own view again in their constructors.
CDGInDomeExpander::CDGInDomeExpander() { CDGInDomeExpander::updateProjection(); }

CDGInDomeExpander::~CDGInDomeExpander() { m_pSphereVB.reset(); }

// At pan 0, tilt 0 and the default direction the view matrix is a turn of -90 degrees about Y,
// which this undoes.
CMatrix CDGInDomeExpander::slerpCorrection() const { return RotationY(kPi / 2); }

void CDGInDomeExpander::updateProjection() {
    // For pan 30 this gives -60 by default, 120 for Down and 300 for Up and the logo directions;
    // 300 is the same turn as -60.
    float f = m_fPan - 90.0f;
    switch (g_nViewDir) {
    case ViewDir_Down: f = m_fPan + 90.0f; break;
    case ViewDir_Up: case ViewDir_LogoUp: case ViewDir_LogoDown: f = m_fPan + 270.0f; break;
    default: break;
    }
    m_matView = RotationY(Radians(f)) * RotationX(Radians(m_fTilt));
}

bool CDGInDomeExpander::describeViewMap(const Size_t& window, ViewMapDesc_t* out) {
    // An empty window would divide by zero below; out is left untouched in that case.
    if (window.width < 1 || window.height < 1) return false;
    const float aspect = static_cast<float>(window.width) / window.height;
    // drawSphere's mesh samples the stitched picture; the turn pass (stitchTurn) turns the lenses'
    // picture into it (prepareEqRect).
    const MeshTexture texture{getMaxU(), g_fCircleOffsetU, getMaxV(), g_fCircleOffsetV};
    PoseTurn turn;  // through the stitch's quad, texture coordinates 0 .. 1
    turn.pose = stitchTurn();
    *out = SphereViewMap(projectionKind(), window, m_matRotation, m_matView, m_fZoom, projectedFocal(aspect), texture,
                         turn);
    return true;
}

HRESULT CDGInDomeExpander::initialize(Device* device) {
    const HRESULT hr = CDGEqRectExpander::initialize(device);
    if (hr < 0) return hr;
    // The old buffer goes first, so a failed creation leaves a null pointer and not a sphere from
    // an earlier call.
    m_pSphereVB.reset();
    m_pSphereVB = createSphereVertex(device);
    if (!m_pSphereVB) {
        LogException(SetException("CDGInDomeExpander::initialize", __LINE__, E_FAIL));
        return E_FAIL;
    }
    return S_OK;
}

CBaseExpander::VertexBufferPtr CDGInDomeExpander::createSphereVertex(Device* device) {
    return buildSphereBuffer(device, "CDGInDomeExpander::createSphereVertex");
}

void CDGInDomeExpander::beginSphereDrawing(RenderContext_t& context, bool inversed) {
    Device* device = context.device;
    Effect* effect = context.effect;
    // The effect receives the opposite of the caller's flag; the render methods set it to false
    // once the sphere is drawn.
    SetEffectBool(effect, "inversed", !inversed);
    setWholeViewportOpaque(device);
    device->OMSetRenderTargets(context.target.rtv, context.target.dsv);
    if (context.target.rtv) device->ClearRenderTargetView(context.target.rtv, kBlackOpaque);
    if (context.target.dsv)
        device->ClearDepthStencilView(context.target.dsv, platform::gfx::CLEAR_DEPTH | platform::gfx::CLEAR_STENCIL,
                                      1.0f, 0);
}

void CDGInDomeExpander::drawSphere(RenderContext_t& context, const char* function) {
    Effect* effect = context.effect;
    SetEffectInt(effect, "texWidth", m_stitched.width);
    SetEffectInt(effect, "texHeight", m_stitched.height);
    SetEffectResource(effect, "tex0", m_stitched.srv);
    context.device->RSSetState(m_pRasterizer);
    Check(draw(context.device, effect, m_pSphereVB, g_bFilter ? 3 : 2, kPanoramaVertices), function, __LINE__);
}

HRESULT CDGInDomeExpander::renderMain(RenderContext_t& context, int32_t pass, bool inversed) {
    static const char* const kName = "CDGInDomeExpander::renderMain";
    try {
        if (!context.device || !context.effect) throw SetException(kName, __LINE__, E_FAIL);
        // Stitching comes before beginSphereDrawing so that the view's target and viewport are the
        // ones in force when the sphere is drawn. The pass argument serves the stitch alone;
        // drawSphere picks its own.
        stitchIfDirty(context, pass);
        beginSphereDrawing(context, inversed);
        setDomeMatrices(context.effect);
        drawSphere(context, kName);
        SetEffectBool(context.effect, "inversed", false);
        SetEffectBool(context.effect, "isColorInversed", false);
        return S_OK;
    } catch (const CQivException& e) {
        LogException(e);
        return static_cast<HRESULT>(e.value);
    }
}

HRESULT CDGInDomeExpander::renderProjected(RenderContext_t& context, int32_t pass, bool inversed, int32_t projType,
                                           const char* function) {
    try {
        if (!context.device || !context.effect) throw SetException(function, __LINE__, E_FAIL);
        stitchIfDirty(context, pass);
        beginSphereDrawing(context, inversed);
        setProjectedMatrices(context.effect, projType);
        drawSphere(context, function);
        // Effect variables keep their values between draws, so projType returns to 0 here and in
        // the catch, or a later draw would inherit this projection.
        SetEffectInt(context.effect, "projType", 0);
        SetEffectBool(context.effect, "inversed", false);
        return S_OK;
    } catch (const CQivException& e) {
        LogException(e);
        SetEffectInt(context.effect, "projType", 0);
        return static_cast<HRESULT>(e.value);
    }
}
