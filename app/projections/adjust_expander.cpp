/*
 * Draws the source picture as a flat quad under a fixed circle and turns zoom steps and drags into
 * the lens circle shared through the g_fCircle globals. The quad is built once by initialize;
 * zoom, pan and tilt reach it only through pictureMatrix, which renderMain and the preview outline
 * both use, so the two agree. Zoom, DragView and ResetView must keep the members and the globals
 * in step.
 */
#include "app/projections/adjust_expander.h"

#include <algorithm>
#include <cmath>

#include "app/projections/source_outline.h"
#include "app/projections/view_math.h"
#include "app/render/effect_setters.h"
#include "common/base/qiv_exception.h"

CAdjustExpander::CAdjustExpander() { m_nViewDirSet = 0; }

HRESULT CAdjustExpander::initialize(Device* device) {
    const float umax = getMaxU();
    const float vmax = getMaxV();
    const float positions[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    // Texture v runs downwards while view y runs upwards, so the bottom corners (y = -1) take vmax
    // and the top ones 0.
    const float texcoords[4][2] = {{0, vmax}, {0, 0}, {umax, vmax}, {umax, 0}};
    Vertex_t vertices[4]{};
    for (int i = 0; i < 4; ++i) {
        vertices[i].position[0] = positions[i][0];
        vertices[i].position[1] = positions[i][1];
        for (float& c : vertices[i].color) c = 1.0f;
        vertices[i].texcoord[0] = texcoords[i][0];
        vertices[i].texcoord[1] = texcoords[i][1];
    }
    m_pMainVB.reset();
    const HRESULT hr = device ? device->CreateVertexBuffer(vertices, 4, &m_pMainVB) : E_INVALIDARG;
    if (hr < 0) {
        LogException(SetException("CAdjustExpander::initialize", __LINE__, hr));
        m_pMainVB.reset();
    }
    return hr;
}

qivexputil::CMatrix CAdjustExpander::pictureMatrix() const {
    const int32_t w = m_szRender.width;
    const int32_t h = m_szRender.height;
    float sx = m_fZoom;
    float sy = m_fZoom;
    if (w > 0 && h > 0) {
        // Shrinks the longer side's scale to keep the quad square: in a 1600 x 800 window at zoom
        // 1, sx is 0.5 and sy is 1, which gives 800 x 800 pixels. The translation comes after the
        // scale, so zoom does not multiply pan and tilt.
        if (h < w) sx = m_fZoom * static_cast<float>(h) / static_cast<float>(w);
        else sy = m_fZoom * static_cast<float>(w) / static_cast<float>(h);
    }
    qivexputil::CMatrix view = MakeScale(sx, sy, 1.0f);
    view.MultiplyBy(MakeTranslation(m_fPan, m_fTilt, 0.0f));
    return view;
}

HRESULT CAdjustExpander::renderMain(RenderContext_t& context, int32_t pass) {
    Device* device = context.device;
    Effect* effect = context.effect;
    const int32_t w = m_szRender.width;
    const int32_t h = m_szRender.height;
    device->RSSetViewports(MakeViewport(0, 0, w, h));
    const float fw = static_cast<float>(w);
    const float fh = static_cast<float>(h);
    const qivexputil::CMatrix view = pictureMatrix();
    const qivexputil::CMatrix projection = MakeOrthoProjection();
    qivexputil::SetMatWVP(effect, &view, &projection, nullptr);
    HRESULT hr = drawRect(device, effect, pass, m_pMainVB);
    if (hr < 0) return hr;

    // The circle stays put: it is what the picture is fitted to.
    LinePoint_t points[64];
    for (int k = 1; k <= 64; ++k) {
        // Dividing by 63 rather than 64 puts the last point (365.7 degrees) on top of the first
        // (5.7 degrees), which closes the outline.
        const float a = DegreesToRadians(static_cast<float>(k) * 360.0f / 63.0f);
        points[k - 1] = {std::cos(a), std::sin(a)};
    }
    qivexputil::CMatrix circle;
    // The same aspect correction as in pictureMatrix but without zoom or pan, so at zoom 1 with no
    // offset the circle touches the quad's edges.
    if (w > 0 && h > 0) circle = h < w ? MakeScale(fh / fw, 1.0f, 1.0f) : MakeScale(1.0f, fw / fh, 1.0f);
    qivexputil::SetMatWVP(effect, &circle, nullptr, nullptr);
    constexpr float kRed[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    hr = drawLines(device, effect, points, 64, kRed);
    return hr;
}

bool CAdjustExpander::renderPreviewLine(Device* device, Effect* effect) {
    if (m_szRender.width <= 0 || m_szRender.height <= 0) return false;
    // The quad spans the whole picture: (-1, 1) is its top left corner.
    const float umax = getMaxU();
    const float vmax = getMaxV();
    const PlaneRect_t shown = Intersect(ShownPlaneRect(pictureMatrix()), kWholeViewport);
    const OutlineStrip_t outline = TraceRect(shown, 1, [&](float x, float y) {
        // Undoes the quad's corner mapping: (-1, 1) gives (0, 0) and the centre (0, 0) gives half
        // of umax and vmax.
        return LinePoint_t{(x + 1.0f) * 0.5f * umax, (1.0f - y) * 0.5f * vmax};
    });
    return drawSourceOutline(device, effect, {outline});
}

bool CAdjustExpander::DragView(float dx, float dy) {
    if (m_szRender.width <= 0 || m_szRender.height <= 0) return false;
    const float w = static_cast<float>(m_szRender.width);
    const float h = static_cast<float>(m_szRender.height);
    // The view is 2 units wide, hence the factor 2: 160 pixels in a 1600 pixel window add 0.2 at
    // zoom 1 and 0.1 at zoom 2.
    m_fPan = std::clamp(m_fPan + 2.0f * dx / w / m_fZoom, -0.5f, 0.5f);
    // Moving the picture right puts the fixed circle further left on it, hence the minus; tilt
    // needs none, because moving the picture up puts the circle lower, where v is larger.
    g_fCircleOffsetU = -(getMaxU() * m_fPan * 0.5f);
    m_fTilt = std::clamp(m_fTilt - 2.0f * dy / h / m_fZoom, -0.5f, 0.5f);
    g_fCircleOffsetV = getMaxV() * m_fTilt * 0.5f;
    return true;
}

bool CAdjustExpander::SetViewAngle(float, float) { return false; }

bool CAdjustExpander::Zoom(float step) {
    m_fZoom += step;
    if (m_fZoom > kMaxZoom) m_fZoom = kMaxZoom;
    if (m_fZoom < kMinZoom) m_fZoom = kMinZoom;
    // Must follow the clamping. The circle spans the whole picture at zoom 1 (radius 0.5) and half
    // of it at zoom 2 (radius 0.25).
    g_fCircleRadius = 0.5f / m_fZoom;
    return true;
}

bool CAdjustExpander::SetZoom(float percent) {
    if (!isValidPercent(percent)) return false;
    setZoomPercent(percent, kMaxZoom, kMinZoom);
    return true;
}

bool CAdjustExpander::GetViewAngle(float*, float*) { return false; }

bool CAdjustExpander::GetZoom(float* percent) {
    getZoomPercent(percent, kMaxZoom, kMinZoom);
    return true;
}

bool CAdjustExpander::ResetView() {
    m_fZoom = 1.0f;
    g_fCircleRadius = 0.5f;
    m_fPan = 0.0f;
    g_fCircleOffsetU = 0.0f;
    m_fTilt = 0.0f;
    g_fCircleOffsetV = 0.0f;
    return true;
}
