/*
 * Shows the outer part of the lens as a cylinder in a square viewport under an orthographic
 * projection. The mesh depends only on the lens and the radius range and is built in initialize,
 * while pan, tilt and zoom enter through the view matrix on every draw. The preview outline uses
 * the same lens function and range as the mesh, so both describe the same ring.
 */
#include "app/projections/ring_expander.h"

#include "app/projections/lens_mesh.h"
#include "app/projections/source_outline.h"
#include "app/projections/view_math.h"
#include "app/render/effect_setters.h"
#include "common/base/qiv_exception.h"

CRingExpander::CRingExpander() {
    // Read when the vertices are built and again for the outline, so it has to be set before
    // initialize.
    m_fRadiusRange = 0.8f;
    m_nViewDirSet = 3;
    m_fTilt = kInitialTilt;
    m_fZoom = kInitialZoom;
}

std::vector<Vertex_t> CRingExpander::createRingVertex() {
    const LensCircle_t circle = CurrentLensCircle(getMaxU(), getMaxV());
    return BuildCylinderVertices(circle, [this](float x) { return calcLensRadius(g_nLensType, x, 0); },
                                 m_fRadiusRange);
}

HRESULT CRingExpander::initialize(Device* device) {
    const HRESULT hr = CreateMeshBuffer(device, createRingVertex(), &m_pMainVB);
    if (hr < 0) {
        LogException(SetException("CRingExpander::initialize", __LINE__, hr));
        m_pMainVB.reset();
    }
    return hr;
}

bool CRingExpander::renderPreviewLine(Device* device, Effect* effect) {
    const LensCircle_t circle = CurrentLensCircle(getMaxU(), getMaxV());
    // The inner circle lies where the lens function puts 1 - 0.8 = 0.2 of the angular radius,
    // which need not be 0.2 of the image radius.
    return drawSourceOutline(device, effect,
                             {TraceLensCircle(circle, calcLensRadius(g_nLensType, 1.0f, 0), 256),
                              TraceLensCircle(circle, calcLensRadius(g_nLensType, 1.0f - m_fRadiusRange, 0), 256)});
}

HRESULT CRingExpander::renderMain(RenderContext_t& context, int32_t pass) {
    Device* device = context.device;
    Effect* effect = context.effect;
    const int32_t w = m_szRender.width;
    const int32_t h = m_szRender.height;
    // A w by w viewport keeps the ring round without an aspect factor in the projection; in a wide
    // target its lower part falls below the picture.
    device->RSSetViewports(MakeViewport(0, 0, w, w));

    qivexputil::CMatrix direction;
    getViewDirMatrix(&direction);
    // The order matters: pan spins the ring about its own axis before tilt tips it, and the shift
    // comes last so that zoom and rotation do not move the centre.
    qivexputil::CMatrix view = MakeScale(m_fZoom, m_fZoom, m_fZoom);
    view.MultiplyBy(MakeRotationY(DegreesToRadians(m_fPan)));
    view.MultiplyBy(MakeRotationX(DegreesToRadians(m_fTilt)));
    // Centres the ring in the upper h / w of the square viewport, the part that shows.
    const float shift = w > 0 ? 1.0f - static_cast<float>(h) / static_cast<float>(w) : 0.0f;
    // At 1600 x 900 the shift is 0.4375: the rows that show span y from 1 down to -0.125, and the
    // middle of that is 0.4375.
    view.MultiplyBy(MakeTranslation(0.0f, shift, 0.0f));
    const qivexputil::CMatrix projection = MakeOrthoProjection();
    qivexputil::SetMatWVP(effect, &direction, &view, &projection);
    return drawPanorama(device, effect, pass, m_pMainVB);
}

bool CRingExpander::DragView(float dx, float dy) {
    if (m_szRender.width == 0 || m_szRender.height == 0) return false;
    const float w = static_cast<float>(m_szRender.width);
    const float h = static_cast<float>(m_szRender.height);
    m_fPan = WrapDegreesOnce(m_fPan + dx / w / m_fZoom * 180.0f);
    // A drag over the full height tilts by 90 degrees at zoom 1, half of what the full width does
    // for pan.
    m_fTilt += dy / h / m_fZoom * 90.0f;
    if (m_fTilt >= 60.0f) m_fTilt = 60.0f;
    else if (m_fTilt <= -60.0f) m_fTilt = -60.0f;
    return true;
}

bool CRingExpander::SetViewAngle(float pan, float tilt) {
    if (isValidPercent(pan)) m_fPan = pan * 3.6f;
    // Maps 0..100 linearly onto -60..60, so 50 percent is level.
    if (isValidPercent(tilt)) m_fTilt = tilt / 100.0f * 120.0f - 60.0f;
    return true;
}

bool CRingExpander::GetViewAngle(float* pan, float* tilt) {
    if (pan) *pan = m_fPan / 3.6f;
    // The inverse of SetViewAngle; the starting tilt of 27 reads back as 87 x 100 / 120 = 72.5
    // percent.
    if (tilt) *tilt = (m_fTilt + 60.0f) * 100.0f / 120.0f;
    return true;
}

bool CRingExpander::Zoom(float step) {
    m_fZoom += step;
    if (m_fZoom > kMaxZoom) m_fZoom = kMaxZoom;
    if (m_fZoom < kMinZoom) m_fZoom = kMinZoom;
    return true;
}

bool CRingExpander::SetZoom(float percent) {
    if (!isValidPercent(percent)) return false;
    setZoomPercent(percent, kMaxZoom, kMinZoom);
    return true;
}

bool CRingExpander::GetZoom(float* percent) {
    getZoomPercent(percent, kMaxZoom, kMinZoom);
    return true;
}

bool CRingExpander::ResetView() {
    m_fPan = 0.0f;
    m_fTilt = kInitialTilt;
    m_fZoom = kInitialZoom;
    return true;
}
