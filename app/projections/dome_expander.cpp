/*
 * Renders the lens picture on a cap-shaped mesh that the user can turn and zoom. The shared lens
 * settings are baked into the vertices when initialize runs, whereas view direction, pan, tilt and
 * zoom enter only as matrices in renderMain, so changing these needs no new mesh. Pan and tilt are
 * held in degrees; SetViewAngle and GetViewAngle convert them from and to percent of a full turn.
 */
#include "app/projections/dome_expander.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/projections/lens_mesh.h"
#include "app/projections/source_outline.h"
#include "app/projections/view_math.h"
#include "app/render/effect_setters.h"
#include "common/base/qiv_exception.h"

namespace {
constexpr float kPi = std::numbers::pi_v<float>;
}  // namespace

CDomeExpander::CDomeExpander() { m_nViewDirSet = 1; }

std::vector<Vertex_t> CDomeExpander::createDomeVertex() {
    // Circle, lens type and lens angle are read here, at build time. A later change to them shows
    // only once initialize has built the buffer again.
    return BuildCapVertices(CurrentLensCircle(getMaxU(), getMaxV()),
                            [this](float x) { return calcLensRadius(g_nLensType, x, 0); }, g_fLensAngle[0],
                            getLensHalfAngle(0), 1.0f);
}

bool CDomeExpander::renderPreviewLine(Device* device, Effect* effect) {
    // The cap reaches the lens's edge all round.
    const float rim = calcLensRadius(g_nLensType, 1.0f, 0);
    // Pan, tilt and zoom are not passed in: the outline is the lens circle however the dome is
    // turned.
    return drawSourceOutline(device, effect,
                             {AsSampledForViewDir(TraceLensCircle(CurrentLensCircle(getMaxU(), getMaxV()), rim, 256))});
}

HRESULT CDomeExpander::initialize(Device* device) {
    const HRESULT hr = CreateMeshBuffer(device, createDomeVertex(), &m_pMainVB);
    if (hr < 0) {
        LogException(SetException("CDomeExpander::initialize", __LINE__, hr));
        m_pMainVB.reset();
    }
    return hr;
}

HRESULT CDomeExpander::createRasterizers(Device* device) {
    platform::gfx::RasterizerDesc desc;
    desc.cull_mode = platform::gfx::CullMode::Back;
    // With counter-clockwise triangles as the front, culling drops those that appear clockwise, so
    // one side of the cap is drawn.
    desc.front_counter_clockwise = true;
    m_pDomeRasterizer.reset();
    const HRESULT hr = device ? device->CreateRasterizerState(desc, &m_pDomeRasterizer) : E_INVALIDARG;
    if (hr < 0) LogException(SetException("CDomeExpander::createRasterizers", __LINE__, hr));
    return hr;
}

void CDomeExpander::getViewDirMatrix(qivexputil::CMatrix* out) {
    if (!out) return;
    // LCDUp shares its matrix with LogoDown, and LCDDown with LogoUp. What tells the members of
    // each pair apart is the texture rotation set by setTextureRotation, so the two switches must
    // be changed together.
    switch (g_nViewDir) {
    case ViewDir_Down:
        *out = MakeRotationZ(kPi);
        break;
    case ViewDir_LCDUp: case ViewDir_LogoDown:
        *out = MakeRotationX(-kPi / 2.0f);
        break;
    case ViewDir_LCDDown: case ViewDir_LogoUp:
        *out = MakeRotationX(-kPi / 2.0f).Multiply(MakeRotationZ(kPi));
        break;
    default:
        *out = qivexputil::CMatrix();
        break;
    }
}

void CDomeExpander::setTextureRotation(Effect* effect) {
    if (g_nViewDir == ViewDir_LogoUp || g_nViewDir == ViewDir_LogoDown)
        qivexputil::SetEffectFloat(effect, "uvRotateRadius", 1.5707964f);
}

bool CDomeExpander::isFrontMount() {
    // These are the directions that getViewDirMatrix tips by a quarter turn about X; renderMain
    // leaves out the lens-angle shift for them.
    return g_nViewDir == ViewDir_LCDUp || g_nViewDir == ViewDir_LCDDown || g_nViewDir == ViewDir_LogoUp ||
           g_nViewDir == ViewDir_LogoDown;
}

HRESULT CDomeExpander::renderMain(RenderContext_t& context, int32_t pass) {
    Device* device = context.device;
    Effect* effect = context.effect;
    const int32_t w = m_szRender.width;
    const int32_t h = m_szRender.height;
    const int32_t side = std::max(w, h);
    // The viewport is a square on the longer side, so it reaches past the window: at 1600 x 900 it
    // is 1600 x 1600, and the lower 700 rows fall outside.
    device->RSSetViewports(MakeViewport(0, 0, side, side));

    qivexputil::CMatrix direction;
    getViewDirMatrix(&direction);
    setTextureRotation(effect);

    const float fw = static_cast<float>(w);
    const float fh = static_cast<float>(h);
    // Moves the dome back to the window's middle. At 1600 x 900 the square's centre lies at row
    // 800 and the window's at 450; those 350 rows are 0.4375 of the half side, which is (1600 -
    // 900) / 1600.
    float shift = w > 0 ? (fw - fh) / fw : 0.0f;
    if (!isFrontMount()) {
        const float s = g_nViewDir == ViewDir_Down ? 1.0f : -1.0f;
        // A lens angle of 90 adds nothing, and one of 180 adds 0.25 for ViewDir_Down or takes 0.25
        // away otherwise.
        shift += (1.0f - std::sin(DegreesToRadians(g_fLensAngle[0]))) * s * 0.25f;
    }
    const float c = w > 0 ? m_fZoom * fh / fw : 0.0f;
    // The order matters: pan turns the dome about its own axis before tilt leans it, and the shift
    // comes last so that zoom does not scale it.
    qivexputil::CMatrix view = MakeRotationY(DegreesToRadians(m_fPan));
    view.MultiplyBy(MakeRotationX(DegreesToRadians(m_fTilt)));
    view.MultiplyBy(MakeScale(c, c, c));
    view.MultiplyBy(MakeTranslation(0.0f, shift, 0.0f));
    const qivexputil::CMatrix projection = MakeOrthoProjection();
    qivexputil::SetMatWVP(effect, &direction, &view, &projection);

    // Null selects the device's default state: back faces (clockwise front) are culled, so the inside
    // of the cap never shows through its opening.
    device->RSSetState(m_pDomeRasterizer);
    return drawPanorama(device, effect, pass, m_pMainVB);
}

bool CDomeExpander::DragView(float dx, float dy) {
    if (m_szRender.width <= 0 || m_szRender.height <= 0) return false;
    const float w = static_cast<float>(m_szRender.width);
    const float h = static_cast<float>(m_szRender.height);
    // Dragging across the full window at zoom 1 is worth 180 degrees: 400 pixels of 1600 change
    // pan by 45, or by 22.5 at zoom 2.
    m_fPan = WrapDegreesOnce(m_fPan - dx / w / m_fZoom * 180.0f);
    m_fTilt = WrapDegreesOnce(m_fTilt - dy / h / m_fZoom * 180.0f);
    return true;
}

bool CDomeExpander::SetViewAngle(float pan, float tilt) {
    // Each value is checked on its own, so a rejected one keeps its old angle while the other
    // still applies; 25 percent becomes 90 degrees.
    if (isValidPercent(pan)) m_fPan = pan * 3.6f;
    if (isValidPercent(tilt)) m_fTilt = tilt * 3.6f;
    return true;
}

bool CDomeExpander::GetViewAngle(float* pan, float* tilt) {
    if (pan) *pan = m_fPan / 3.6f;
    if (tilt) *tilt = m_fTilt / 3.6f;
    return true;
}

bool CDomeExpander::Zoom(float step) {
    m_fZoom += step;
    if (m_fZoom >= kMaxZoom) m_fZoom = kMaxZoom;
    if (m_fZoom <= kMinZoom) m_fZoom = kMinZoom;
    return true;
}

bool CDomeExpander::SetZoom(float percent) {
    if (!isValidPercent(percent)) return false;
    setZoomPercent(percent, kMaxZoom, kMinZoom);
    return true;
}

bool CDomeExpander::GetZoom(float* percent) {
    getZoomPercent(percent, kMaxZoom, kMinZoom);
    return true;
}

bool CDomeExpander::ResetView() {
    m_fZoom = 1.0f;
    // Relies on isValidPercent accepting 0; otherwise the old angles would stay.
    SetViewAngle(0.0f, 0.0f);
    return true;
}
