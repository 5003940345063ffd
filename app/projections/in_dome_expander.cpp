/*
 * Looks at the inherited cap mesh from its centre through a perspective camera built from m_fPan,
 * m_fTilt and m_fZoom. The zoom and the render size give the field of view, and that together with
 * the lens's preset angle gives the lowest permitted tilt. Changes of lens, render size or view
 * direction therefore go to the base class first and then to setup, which limits the tilt against
 * the new values. renderMain and renderPreviewLine share cameraMatrices, so the outline on the
 * source follows the drawn view.
 */
#include "app/projections/in_dome_expander.h"

#include <cmath>

#include "app/projections/source_outline.h"
#include "app/projections/view_math.h"
#include "app/render/effect_setters.h"

CInDomeExpander::CInDomeExpander() { setup(); }

// Zoom 1 gives 133.33 degrees and zoom 2 gives 77.33.
float CInDomeExpander::HorizontalFieldOfView() const { return (2.0f - m_fZoom) * 56.0f + 77.33f; }

float CInDomeExpander::VerticalFieldOfView() const {
    if (m_szRender.width == 0) return 0.0f;
    // The angle itself is scaled, not its tangent: at zoom 1 in 1920 x 1080 it is 133.33 x 0.5625
    // = 75 degrees.
    return HorizontalFieldOfView() * static_cast<float>(m_szRender.height) / static_cast<float>(m_szRender.width);
}

float CInDomeExpander::LowestTilt() const { return VerticalFieldOfView() * 0.5f - NormalisedPresetAngle(); }

void CInDomeExpander::setup() {
    if (isFrontMount()) {
        m_fTilt = WrapDegreesOnce(m_fTilt);
        return;
    }
    const float limit = LowestTilt();
    // Down mirrors Up: with a limit of 27.5 the tilt stays in -90..-27.5 instead of 27.5..90.
    if (isViewDirDown()) {
        if (m_fTilt <= -90.0f) m_fTilt = -90.0f;
        else if (m_fTilt > -limit) m_fTilt = -limit;
    } else {
        if (m_fTilt < limit) m_fTilt = limit;
        else if (m_fTilt > 90.0f) m_fTilt = 90.0f;
    }
}

void CInDomeExpander::SetLensType(int32_t index) {
    CBaseExpander::SetLensType(index);
    setup();
}

void CInDomeExpander::SetRenderSize(Device* device, const Size_t& size) {
    // The new size must be stored before setup reads it: going from 16:9 to 4:3 at zoom 1 widens
    // the vertical field from 75 to 100 degrees and raises the limit by 12.5.
    CBaseExpander::SetRenderSize(device, size);
    setup();
}

void CInDomeExpander::SetViewDir(Device* device, int32_t viewDir) {
    CBaseExpander::SetViewDir(device, viewDir);
    setup();
}

void CInDomeExpander::cameraMatrices(qivexputil::CMatrix* direction, qivexputil::CMatrix* view,
                                     qivexputil::CMatrix* projection) {
    getViewDirMatrix(direction);
    *view = MakeRotationY(DegreesToRadians(m_fPan));
    // Tilt is applied after pan, so it turns about the screen's horizontal axis whatever the pan.
    view->MultiplyBy(MakeRotationX(DegreesToRadians(-m_fTilt)));
    const int32_t w = m_szRender.width;
    const int32_t h = m_szRender.height;
    // The vertical angle fixes the projection and the horizontal extent follows as t x a. The
    // cap's points are at distance 1 from the camera, so their depth does not exceed the far
    // plane.
    const float t = std::tan(DegreesToRadians(VerticalFieldOfView()) / 2.0f);
    const float a = h > 0 ? static_cast<float>(w) / static_cast<float>(h) : 1.0f;
    // Right-handed, near plane 0.1, far plane 1.0.
    *projection = MakePerspective(1.0f / (t * a), 1.0f / t, -1.1111112f, -0.11111112f, -1.0f);
}

HRESULT CInDomeExpander::renderMain(RenderContext_t& context, int32_t pass) {
    Device* device = context.device;
    Effect* effect = context.effect;
    device->RSSetViewports(MakeViewport(0, 0, m_szRender.width, m_szRender.height));
    qivexputil::CMatrix direction, view, projection;
    cameraMatrices(&direction, &view, &projection);
    setTextureRotation(effect);
    qivexputil::SetMatWVP(effect, &direction, &view, &projection);
    return drawPanorama(device, effect, pass, m_pMainVB);
}

bool CInDomeExpander::renderPreviewLine(Device* device, Effect* effect) {
    if (m_szRender.width <= 0 || m_szRender.height <= 0) return false;
    qivexputil::CMatrix direction, view, projection;
    cameraMatrices(&direction, &view, &projection);
    const qivexputil::CMatrix orientation = direction.Multiply(view);
    const LensCircle_t circle = CurrentLensCircle(getMaxU(), getMaxV());
    const LensRadiusFn radius = [this](float x) { return calcLensRadius(g_nLensType, x, 0); };
    // Preset and half angle must be those the cap mesh was built with, or the outline would drift
    // from the picture.
    const float preset = g_fLensAngle[0];
    const float halfFov = getLensHalfAngle(0);
    // The window's edge, ray by ray onto the cap (below the cap: its edge, where the view is dark).
    const OutlineStrip_t outline = TraceRect(kWholeViewport, 64, [&](float x, float y) {
        // Straight window edges become curves on the lens, hence the 64 steps per side.
        float d[3];
        ViewRayAt(orientation, projection, x, y, d);
        return CapTexCoord(circle, radius, preset, halfFov, 1.0f, d);
    });
    return drawSourceOutline(device, effect, {AsSampledForViewDir(outline)});
}

bool CInDomeExpander::DragView(float dx, float dy) {
    if (m_szRender.width <= 0 || m_szRender.height <= 0) return false;
    const float w = static_cast<float>(m_szRender.width);
    const float h = static_cast<float>(m_szRender.height);
    // At zoom 1 a drag across the full width turns the view by 180 degrees, at zoom 2 by 90, so a
    // closer view moves more slowly.
    m_fPan = WrapDegreesOnce(m_fPan - dx / w / m_fZoom * 180.0f);
    m_fTilt += dy / h / m_fZoom * 90.0f;
    setup();
    return true;
}

bool CInDomeExpander::SetViewAngle(float pan, float tilt) {
    // Each percentage stands alone: an invalid one leaves its angle as it was, and the result is
    // still true.
    if (isValidPercent(pan)) m_fPan = pan * 3.6f;
    if (isValidPercent(tilt)) {
        // 0 percent is the limit and 100 is straight along the lens axis. With a limit of 27.5, 50
        // percent gives 58.75 for Up and -58.75 for Down.
        const float limit = LowestTilt();
        if (isFrontMount()) m_fTilt = tilt * 3.6f;
        else if (isViewDirDown()) m_fTilt = (limit - 90.0f) * tilt / 100.0f - limit;
        else m_fTilt = (90.0f - limit) * tilt / 100.0f + limit;
    }
    return true;
}

bool CInDomeExpander::GetViewAngle(float* pan, float* tilt) {
    if (pan) *pan = m_fPan / 3.6f;
    if (tilt) {
        // The limit is worked out from the present zoom, size and lens, so an unchanged tilt can
        // read as another percentage after one of them changes.
        const float limit = LowestTilt();
        if (isFrontMount()) *tilt = m_fTilt / 3.6f;
        else if (isViewDirDown()) *tilt = -(m_fTilt + limit) * 100.0f / (90.0f - limit);
        else *tilt = (m_fTilt - limit) * 100.0f / (90.0f - limit);
    }
    return true;
}

bool CInDomeExpander::Zoom(float step) {
    m_fZoom += step;
    if (m_fZoom >= 2.0f) m_fZoom = 2.0f;
    if (m_fZoom <= 1.0f) m_fZoom = 1.0f;
    // Zooming out widens the field and raises the limit: in 16:9 with a preset of 10 it goes from
    // 11.75 at zoom 2 to 27.5 at zoom 1.
    setup();
    return true;
}

bool CInDomeExpander::SetZoom(float percent) {
    if (!isValidPercent(percent)) return false;
    m_fZoom = percent / 100.0f + 1.0f;
    return true;
}

bool CInDomeExpander::GetZoom(float* percent) {
    if (percent) *percent = (m_fZoom - 1.0f) * 100.0f;
    return true;
}

bool CInDomeExpander::ResetView() {
    m_fZoom = 1.0f;
    // The zoom has to be reset first because the tilt limit depends on it. For Up and Down, 0
    // percent means the limit, not 0 degrees.
    SetViewAngle(0.0f, 0.0f);
    setup();
    return true;
}
