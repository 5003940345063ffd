/*
 * Draws one unrolled strip mesh twice, into the upper and the lower half of the target, with the
 * second copy moved by half a turn. getSegmentViewport splits the zoom into a viewport width and a
 * scale; drawSegment takes the width and segmentMatrix the scale, so the two have to be used
 * together. The preview works out the visible part of the strip from the same matrix. Drags and
 * changes of angle or zoom end in clampView, because the tilt limit depends on the zoom.
 */
#include "app/projections/seg_expander.h"

#include <algorithm>
#include <cmath>

#include "app/projections/lens_mesh.h"
#include "app/projections/source_outline.h"
#include "app/projections/view_math.h"
#include "app/render/effect_setters.h"
#include "common/base/qiv_exception.h"

CSegExpander::CSegExpander() {
    m_fRadiusRange = 0.8f;
    m_nViewDirSet = 3;
}

StripLayout_t CSegExpander::stripLayout() const {
    StripLayout_t layout;
    layout.halfWidth = 4.0f;
    layout.bottom = -1.0f;
    layout.rowHeight = 1.0f / 64.0f;
    layout.azimuthStart = 180.0f;
    // 256 steps of 2.8125 degrees make 720 degrees, two turns over the strip's 8 units. One turn
    // is therefore 4 units, which the pan range and the half-turn shift of 2 rely on.
    layout.azimuthStep = 2.8125f;
    layout.fraction = m_fRadiusRange;
    return layout;
}

std::vector<Vertex_t> CSegExpander::createSegVertex() {
    const LensCircle_t circle = CurrentLensCircle(getMaxU(), getMaxV());
    // The mesh and the outline both take their layout from stripLayout, which keeps them in step.
    return BuildStripVertices(circle, [this](float x) { return calcLensRadius(g_nLensType, x, 0); }, stripLayout());
}

HRESULT CSegExpander::initialize(Device* device) {
    const HRESULT hr = CreateMeshBuffer(device, createSegVertex(), &m_pMainVB);
    if (hr < 0) {
        LogException(SetException("CSegExpander::initialize", __LINE__, hr));
        m_pMainVB.reset();
    }
    return hr;
}

// The strip is 2 units high and 2 / zoom of them show, which leaves 1 - 1 / zoom to move either
// way: 0.5 at zoom 2, 0.75 at zoom 4.
float CSegExpander::maxTilt() { return m_fZoom * 2.0f > 2.0f ? 1.0f - 1.0f / m_fZoom : 0.0f; }

void CSegExpander::clampView() {
    const float limit = maxTilt();
    if (limit == 0.0f) m_fTilt = 0.0f;
    else if (std::fabs(m_fTilt) >= limit) m_fTilt = m_fTilt < 0.0f ? -limit : limit;
    // The segments use shifts of pan and pan + 2, so pan in -3..1 keeps both within -3..3, and
    // their windows, at most one unit to each side, stay on the strip's -4..4. An overshoot is
    // dropped: 1.1 becomes -3.
    if (m_fPan > 1.0f) m_fPan = -3.0f;
    else if (m_fPan < -3.0f) m_fPan = 1.0f;
}

// In a 1600 x 800 target, zoom 1 gives width 800, ratio 1, scale 1; zoom 2 gives 1600, 2, 1; zoom
// 4 gives 1600, 2, 2. Ratio times scale equals the zoom each time.
void CSegExpander::getSegmentViewport(int32_t* width, float* ratio, float* scale) {
    const int32_t w = m_szRender.width;
    const int32_t h = m_szRender.height;
    const auto a = static_cast<int32_t>(static_cast<float>(h) * m_fZoom);
    const int32_t W = std::min(w, a);
    if (width) *width = W;
    if (ratio) *ratio = h > 0 ? static_cast<float>(W) / static_cast<float>(h) : 0.0f;
    if (scale) *scale = a > w && w > 0 ? static_cast<float>(a) / static_cast<float>(w) : 1.0f;
}

qivexputil::CMatrix CSegExpander::segmentMatrix(float shift) {
    int32_t W = 0;
    float R = 0.0f;
    float S = 1.0f;
    getSegmentViewport(&W, &R, &S);
    // The translation comes before the scale, so pan and tilt stay in mesh units at any zoom, as
    // clampView assumes.
    qivexputil::CMatrix view = MakeTranslation(shift, m_fTilt, 0.0f);
    view.MultiplyBy(MakeScale(S, S * R, 1.0f));
    return view;
}

HRESULT CSegExpander::drawSegment(RenderContext_t& context, int32_t pass, int32_t top, float shift) {
    int32_t W = 0;
    getSegmentViewport(&W, nullptr, nullptr);
    const int32_t w = m_szRender.width;
    const int32_t h = m_szRender.height;
    // Centres the viewport; while it is narrower than the target, this draw leaves the margins at
    // both sides untouched.
    context.device->RSSetViewports(MakeViewport(static_cast<int32_t>(static_cast<float>(w - W) * 0.5f), top, W, h / 2));
    qivexputil::CMatrix direction;
    getViewDirMatrix(&direction);
    const qivexputil::CMatrix view = segmentMatrix(shift);
    const qivexputil::CMatrix projection = MakeOrthoProjection();
    qivexputil::SetMatWVP(context.effect, &direction, &view, &projection);
    return drawPanorama(context.device, context.effect, pass, m_pMainVB);
}

HRESULT CSegExpander::renderMain(RenderContext_t& context, int32_t pass) {
    const int32_t half = m_szRender.height / 2;
    for (int i = 0; i < 2; ++i) {
        // Two units are half a turn, so the lower strip continues where the upper one ends at zoom
        // 1.
        const HRESULT hr = drawSegment(context, pass, i * half, m_fPan + 2.0f * static_cast<float>(i));
        if (hr < 0) return hr;
    }
    return S_OK;
}

PlaneRect_t CSegExpander::shownStripPart(float shift) {
    qivexputil::CMatrix direction;
    getViewDirMatrix(&direction);
    const StripLayout_t strip = stripLayout();
    // Cuts the window to the mesh, whose 128 rows of 1 / 64 reach from y -1 to 1, so that no
    // outline is traced where there is no strip.
    return Intersect(ShownPlaneRect(direction.Multiply(segmentMatrix(shift))),
                     {-strip.halfWidth, strip.bottom, strip.halfWidth, strip.bottom + 128.0f * strip.rowHeight});
}

bool CSegExpander::drawStripOutline(Device* device, Effect* effect, const std::vector<PlaneRect_t>& parts) {
    const StripLayout_t strip = stripLayout();
    const LensCircle_t circle = CurrentLensCircle(getMaxU(), getMaxV());
    const LensRadiusFn radius = [this](float x) { return calcLensRadius(g_nLensType, x, 0); };
    Outline_t outline;
    for (const PlaneRect_t& part : parts) {
        Outline_t traced = TraceBandPart(part, 2.0f * strip.halfWidth,
                                         [&](float x, float y) { return StripTexCoord(circle, radius, strip, x, y); });
        // The traces of all parts are joined and handed over in one draw.
        outline.insert(outline.end(), traced.begin(), traced.end());
    }
    return drawSourceOutline(device, effect, outline);
}

bool CSegExpander::renderPreviewLine(Device* device, Effect* effect) {
    if (m_szRender.width <= 0 || m_szRender.height < 2) return false;
    return drawStripOutline(device, effect, {shownStripPart(m_fPan), shownStripPart(m_fPan + 2.0f)});
}

bool CSegExpander::DragView(float dx, float dy) {
    if (m_szRender.width <= 0 || m_szRender.height <= 0) return false;
    const float w = static_cast<float>(m_szRender.width);
    const float h = static_cast<float>(m_szRender.height);
    // At zoom 1 a drag across the full width moves 4 units, one whole turn.
    m_fPan += 4.0f * dx / w / m_fZoom;
    m_fTilt -= 4.0f * dy / h / m_fZoom;
    clampView();
    return true;
}

bool CSegExpander::SetViewAngle(float pan, float tilt) {
    // 0 percent is -3, 75 percent is 0 and 100 percent is 1, so after a reset GetViewAngle reports
    // a pan of 75.
    if (isValidPercent(pan)) m_fPan = pan / 100.0f * 4.0f - 3.0f;
    if (isValidPercent(tilt)) {
        const float c = (m_fZoom - 1.0f) * 0.25f;
        m_fTilt = 4.0f * c * tilt / 100.0f - c;
    }
    clampView();
    return true;
}

bool CSegExpander::GetViewAngle(float* pan, float* tilt) {
    if (pan) *pan = (m_fPan + 3.0f) * 100.0f * 0.25f;
    if (tilt) {
        const float c = (m_fZoom - 1.0f) * 0.25f;
        *tilt = c != 0.0f ? (c + m_fTilt) * 100.0f / (4.0f * c) : 0.0f;
    }
    return true;
}

bool CSegExpander::Zoom(float step) {
    m_fZoom += step;
    if (m_fZoom >= kMaxZoom) m_fZoom = kMaxZoom;
    if (m_fZoom <= kMinZoom) m_fZoom = kMinZoom;
    // Zooming out shrinks the limit: a tilt of 0.75 allowed at zoom 4 becomes 0.5 at zoom 2.
    clampView();
    return true;
}

bool CSegExpander::SetZoom(float percent) {
    if (!isValidPercent(percent)) return false;
    setZoomPercent(percent, kMaxZoom, kMinZoom);
    clampView();
    return true;
}

bool CSegExpander::GetZoom(float* percent) {
    getZoomPercent(percent, kMaxZoom, kMinZoom);
    return true;
}

bool CSegExpander::ResetView() {
    // These values lie inside the limits at any zoom, so no clampView is needed.
    m_fZoom = 1.0f;
    m_fPan = 0.0f;
    m_fTilt = 0.0f;
    return true;
}
