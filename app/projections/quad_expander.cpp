/*
 * Draws one cap mesh four times, once per quadrant, with view matrices that differ only by quarter
 * turns about Y. The mesh is built in initialize; pan, tilt and zoom are plain fields read when
 * the matrices are next made, so changing them needs no new mesh. The preview outline goes through
 * the same two matrix helpers as the drawing and therefore follows it. The allowed tilt depends on
 * both zoom and view direction.
 */
#include "app/projections/quad_expander.h"

#include <cmath>

#include "app/projections/lens_mesh.h"
#include "app/projections/source_outline.h"
#include "app/projections/view_math.h"
#include "app/render/effect_setters.h"
#include "common/base/qiv_exception.h"

CQuadExpander::CQuadExpander() {
    m_nViewDirSet = 3;
    // During construction this virtual call runs this class's setup, even if a derived class
    // overrides it.
    setup();
}

std::vector<Vertex_t> CQuadExpander::createQuadVertex() {
    const LensCircle_t circle = CurrentLensCircle(getMaxU(), getMaxV());
    return BuildCapVertices(circle, [this](float x) { return calcLensRadius(g_nLensType, x, 0); },
                            g_fLensAngle[0], getLensHalfAngle(0), -1.0f);
}

HRESULT CQuadExpander::initialize(Device* device) {
    const HRESULT hr = CreateMeshBuffer(device, createQuadVertex(), &m_pMainVB);
    if (hr < 0) {
        LogException(SetException("CQuadExpander::initialize", __LINE__, hr));
        m_pMainVB.reset();
    }
    return hr;
}

// With a preset term of 0 the result is 75 degrees at zoom 0.6, 45 at zoom 1 and 15 at zoom 3, so
// zooming out raises the limit.
float CQuadExpander::lowestTilt() const { return 90.0f / m_fZoom * 0.5f - NormalisedPresetAngle(); }

// Down uses the Up range mirrored: with a limit of 45, a tilt of 0 becomes 45 for Up and -45 for
// Down.
void CQuadExpander::setup() {
    const float limit = lowestTilt();
    if (isViewDirDown()) {
        if (m_fTilt <= -90.0f) m_fTilt = -90.0f;
        else if (m_fTilt > -limit) m_fTilt = -limit;
    } else {
        if (m_fTilt < limit) m_fTilt = limit;
        else if (m_fTilt > 90.0f) m_fTilt = 90.0f;
    }
}

qivexputil::CMatrix CQuadExpander::subViewProjection() const {
    const int32_t w = m_szRender.width;
    const int32_t h = m_szRender.height;
    // Tangent of half the vertical field: 1 at zoom 1 (half of 90 degrees), about 0.27 at zoom 3.
    // The aspect of the whole target serves for a quadrant too, because both sides are halved.
    const float t = std::tan(DegreesToRadians(90.0f / m_fZoom) / 2.0f);
    const float a = h > 0 ? static_cast<float>(w) / static_cast<float>(h) : 1.0f;
    // Left-handed, near plane 0.1, far plane 10.
    return MakePerspective(1.0f / (a * t), 1.0f / t, 1.0101010f, -0.10101010f, 1.0f);
}

qivexputil::CMatrix CQuadExpander::subViewMatrix(int i) const {
    qivexputil::CMatrix view = MakeRotationY(DegreesToRadians(m_fPan + 90.0f * static_cast<float>(i)));
    // Tilt is applied after pan, so each of the four views tips about its own horizontal axis; in
    // the other order the axis would stay fixed to the mesh and the views would tip differently.
    view.MultiplyBy(MakeRotationX(DegreesToRadians(m_fTilt)));
    return view;
}

HRESULT CQuadExpander::renderMain(RenderContext_t& context, int32_t pass) {
    Device* device = context.device;
    Effect* effect = context.effect;
    const int32_t w = m_szRender.width;
    const int32_t h = m_szRender.height;
    // Quadrant (left, top) of sub-view i, which looks towards pan + 90 i.
    const int32_t corners[4][2] = {{0, h / 2}, {w / 2, 0}, {0, 0}, {w / 2, h / 2}};

    qivexputil::CMatrix direction;
    getViewDirMatrix(&direction);
    const qivexputil::CMatrix projection = subViewProjection();
    for (int i = 0; i < 4; ++i) {
        device->RSSetViewports(MakeViewport(corners[i][0], corners[i][1], w / 2, h / 2));
        const qivexputil::CMatrix view = subViewMatrix(i);
        qivexputil::SetMatWVP(effect, &direction, &view, &projection);
        const HRESULT hr = drawPanorama(device, effect, pass, m_pMainVB);
        // The first failure ends the loop; quadrants drawn before it stay in the target.
        if (hr < 0) return hr;
    }
    return S_OK;
}

bool CQuadExpander::renderPreviewLine(Device* device, Effect* effect) {
    // Below 2 pixels a halved side would be 0 and the quadrants would have no area.
    if (m_szRender.width < 2 || m_szRender.height < 2) return false;
    qivexputil::CMatrix direction;
    getViewDirMatrix(&direction);
    const qivexputil::CMatrix projection = subViewProjection();
    const LensCircle_t circle = CurrentLensCircle(getMaxU(), getMaxV());
    const LensRadiusFn radius = [this](float x) { return calcLensRadius(g_nLensType, x, 0); };
    const float preset = g_fLensAngle[0];
    const float halfFov = getLensHalfAngle(0);
    Outline_t outline;
    for (int i = 0; i < 4; ++i) {
        const qivexputil::CMatrix orientation = direction.Multiply(subViewMatrix(i));
        outline.push_back(TraceRect(kWholeViewport, 64, [&](float x, float y) {
            float d[3];
            ViewRayAt(orientation, projection, x, y, d);
            // The lens values and the -1.0f have to equal those in createQuadVertex, or the
            // outline would describe another cap than the one drawn.
            return CapTexCoord(circle, radius, preset, halfFov, -1.0f, d);
        }));
    }
    return drawSourceOutline(device, effect, outline);
}

void CQuadExpander::SetViewDir(Device* device, int32_t viewDir) {
    CBaseExpander::SetViewDir(device, viewDir);
    // Has to follow the base call, since the range depends on the new direction. Going from Up at
    // 60 to Down with a limit of 45 gives -45, not -60.
    setup();
}

bool CQuadExpander::DragView(float dx, float dy) {
    if (m_szRender.width <= 0 || m_szRender.height <= 0) return false;
    const float w = static_cast<float>(m_szRender.width);
    const float h = static_cast<float>(m_szRender.height);
    // Dividing by zoom slows the motion as the picture grows: a drag across the full width turns
    // 180 degrees at zoom 1 and 60 at zoom 3.
    m_fPan = WrapDegreesOnce(m_fPan + dx / w / m_fZoom * 180.0f);
    m_fTilt += dy / h / m_fZoom * 180.0f;
    setup();
    return true;
}

bool CQuadExpander::SetViewAngle(float pan, float tilt) {
    if (isValidPercent(pan)) m_fPan = pan * 3.6f;
    if (isValidPercent(tilt)) {
        const float limit = lowestTilt();
        // Maps 0..100 onto limit..90: with a limit of 45, 50 percent gives 67.5, negated for Down.
        // GetViewAngle reverses this, (-67.5 + 45) / -0.45 = 50.
        m_fTilt = (90.0f - limit) / 100.0f * tilt + limit;
        if (isViewDirDown()) m_fTilt = -m_fTilt;
    }
    return true;
}

bool CQuadExpander::GetViewAngle(float* pan, float* tilt) {
    if (pan) *pan = m_fPan / 3.6f;
    if (tilt) {
        const float limit = lowestTilt();
        *tilt = isViewDirDown() ? (m_fTilt + limit) / ((limit - 90.0f) / 100.0f)
                                : (m_fTilt - limit) / ((90.0f - limit) / 100.0f);
    }
    return true;
}

bool CQuadExpander::Zoom(float step) {
    m_fZoom += step;
    if (m_fZoom >= kMaxZoom) m_fZoom = kMaxZoom;
    if (m_fZoom <= kMinZoom) m_fZoom = kMinZoom;
    // Zooming out may push the limit above the current tilt, so the tilt is clamped again.
    setup();
    return true;
}

bool CQuadExpander::SetZoom(float percent) {
    if (!isValidPercent(percent)) return false;
    setZoomPercent(percent, kMaxZoom, kMinZoom);
    return true;
}

bool CQuadExpander::GetZoom(float* percent) {
    getZoomPercent(percent, kMaxZoom, kMinZoom);
    return true;
}

bool CQuadExpander::ResetView() {
    m_fZoom = 1.0f;
    m_fPan = 0.0f;
    m_fTilt = 0.0f;
    // Tilt 0 can lie outside the range, so the reset ends at the nearest allowed tilt.
    setup();
    return true;
}
