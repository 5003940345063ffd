/*
 * Draws a flat band holding two turns of the lens picture, moved by m_fPan and m_fTilt and
 * enlarged by m_fZoom. bandPlacement derives the viewport and view matrix for drawing, for the
 * outline on the source and for the small overview, so the three agree on what is visible. Pan and
 * tilt are in the band's own units, applied before the zoom, which is why dragging divides by it.
 * The tilt range comes from TiltLimit and shrinks to nothing when the band is no taller than the
 * view.
 */
#include "app/projections/panorama_expander.h"

#include <cmath>
#include <numbers>

#include "app/projections/lens_mesh.h"
#include "app/projections/source_outline.h"
#include "app/projections/view_math.h"
#include "app/render/effect_setters.h"
#include "common/base/qiv_exception.h"

CPanoramaExpander::CPanoramaExpander() {
    // TiltLimit, PanoramaBandLayout and the derived class's starting zoom depend on this value, so
    // it is set before any of them is used.
    m_fRadiusRange = 0.8f;
    m_nViewDirSet = 3;
}

HRESULT CPanoramaExpander::initialize(Device* device) {
    m_pMainVB = createPanoramaVtx(device);
    if (m_pMainVB) return S_OK;
    LogException(SetException("CPanoramaExpander::initialize", __LINE__, E_FAIL));
    return E_FAIL;
}

bool CPanoramaExpander::bandPlacement(platform::gfx::Viewport* viewport, qivexputil::CMatrix* view) {
    const int32_t w = m_szRender.width;
    const int32_t h = m_szRender.height;
    const float a = h > 0 ? static_cast<float>(w) / static_cast<float>(h) : 0.0f;
    const float bandAspect = getPanoramaHeightScale();
    // A view wider than the band's aspect gets a narrower, centred viewport. If that aspect were
    // 2, a 2000 x 800 target would give s = 0.8, a width of 1600 and margins of 200.
    const float s = a <= bandAspect ? 1.0f : bandAspect / a;
    const auto width = static_cast<int32_t>(static_cast<float>(w) * s);
    *viewport = MakeViewport((w - width) / 2, 0, width, h);
    *view = MakeTranslation(m_fPan, m_fTilt, 0.0f);
    // a x s is the viewport's own aspect, so a band unit covers as many pixels upwards as sideways
    // and the picture is not stretched.
    view->MultiplyBy(MakeScale(m_fZoom, m_fZoom * a * s, 1.0f));
    // The outputs are filled even when the result is false, and renderMain uses them without
    // checking it.
    return w > 0 && h > 0;
}

HRESULT CPanoramaExpander::renderMain(RenderContext_t& context, int32_t pass) {
    Device* device = context.device;
    Effect* effect = context.effect;
    platform::gfx::Viewport viewport;
    qivexputil::CMatrix view;
    bandPlacement(&viewport, &view);
    device->RSSetViewports(viewport);
    qivexputil::CMatrix direction;
    getViewDirMatrix(&direction);
    const qivexputil::CMatrix projection = MakeOrthoProjection();
    qivexputil::SetMatWVP(effect, &direction, &view, &projection);
    return drawPanorama(device, effect, pass, m_pMainVB);
}

bool CPanoramaExpander::renderPreviewLine(Device* device, Effect* effect) {
    platform::gfx::Viewport viewport;
    qivexputil::CMatrix view;
    if (!bandPlacement(&viewport, &view)) return false;
    qivexputil::CMatrix direction;
    getViewDirMatrix(&direction);
    const StripLayout_t band = PanoramaBandLayout(m_fRadiusRange);
    const LensCircle_t circle = CurrentLensCircle(getMaxU(), getMaxV());
    const LensRadiusFn radius = [this](float x) { return calcLensRadius(g_nLensType, x, 0); };
    // The band is symmetrical about y = 0, so its top is the negated bottom.
    const PlaneRect_t whole{-band.halfWidth, band.bottom, band.halfWidth, -band.bottom};
    // StripTexCoord does not limit its input, so the window is first cut to the band.
    const PlaneRect_t shown = Intersect(ShownPlaneRect(direction.Multiply(view)), whole);
    return drawSourceOutline(device, effect, TraceBandPart(shown, 2.0f, [&](float x, float y) {
                                 return StripTexCoord(circle, radius, band, x, y);
                             }));
}

bool CPanoramaExpander::renderPreview(Device* device, Effect* effect, int32_t pass, const Size_t& size) {
    platform::gfx::Viewport viewport;
    qivexputil::CMatrix view;
    if (!bandPlacement(&viewport, &view)) return false;
    return drawBandOverview(device, effect, pass, size, m_pMainVB, {ShownPlaneRect(view)}) >= 0;
}

float CPanoramaExpander::TiltLimit() const {
    if (m_szRender.height <= 0) return 0.0f;
    const float A = static_cast<float>(m_szRender.width) / static_cast<float>(m_szRender.height) * m_fZoom;
    // T is the drawn height of the band in view units, where the view is 2 high. In 16:9 at zoom 3
    // with a range of 0.8, A = 5.333 and T = 2.716. Half the excess, divided by A to return to
    // band units, gives a limit of 0.067.
    const float T = m_fRadiusRange * 2.0f / std::numbers::pi_v<float> * A;
    return T > 2.0f ? (T - 2.0f) / (2.0f * A) : 0.0f;
}

void CPanoramaExpander::clampTilt() {
    const float m = TiltLimit();
    // A band no taller than the view is kept centred.
    if (m == 0.0f) m_fTilt = 0.0f;
    else if (std::fabs(m_fTilt) >= m) m_fTilt = m_fTilt < 0.0f ? -m : m;
}

bool CPanoramaExpander::DragView(float dx, float dy) {
    if (m_szRender.width <= 0 || m_szRender.height <= 0) return false;
    const float w = static_cast<float>(m_szRender.width);
    const float h = static_cast<float>(m_szRender.height);
    // At zoom 1 the viewport shows 2 units, one full turn, so a drag across the width goes once
    // round. With pan in -1..1 and a zoom of at least 1 the view stays inside the band's -2..2.
    m_fPan += 2.0f * dx / w / m_fZoom;
    m_fTilt -= dy / h / m_fZoom;
    // One turn is 2 units and the band holds two, so the jump does not show.
    if (m_fPan >= 1.0f) m_fPan = -1.0f;
    else if (m_fPan <= -1.0f) m_fPan = 1.0f;
    clampTilt();
    return true;
}

bool CPanoramaExpander::SetViewAngle(float pan, float tilt) {
    // 0 gives -1, 50 the middle and 75 gives 0.5. An invalid percentage leaves its value
    // unchanged, and the result is still true.
    if (isValidPercent(pan)) m_fPan = pan / 100.0f * 2.0f - 1.0f;
    if (isValidPercent(tilt)) {
        // The percentage refers to the limit at the present zoom; when that is 0, any valid tilt
        // ends at 0.
        const float m = TiltLimit();
        m_fTilt = 2.0f * m * tilt / 100.0f - m;
    }
    return true;
}

bool CPanoramaExpander::GetViewAngle(float* pan, float* tilt) {
    if (pan) *pan = (m_fPan + 1.0f) * 50.0f;
    if (tilt) {
        // With no room to tilt the division would be by 0, so 0 is reported.
        const float m = TiltLimit();
        *tilt = m > 0.0f ? (m_fTilt + m) * 100.0f / (2.0f * m) : 0.0f;
    }
    return true;
}

bool CPanoramaExpander::Zoom(float step) {
    m_fZoom += step;
    if (m_fZoom > kMaxZoom) m_fZoom = kMaxZoom;
    if (m_fZoom <= kMinZoom) m_fZoom = kMinZoom;
    // Zooming out lowers the limit: in 16:9 with a range of 0.8, going from zoom 3 to 2 makes the
    // band shorter than the view and brings the tilt back to 0.
    clampTilt();
    return true;
}

bool CPanoramaExpander::SetZoom(float percent) {
    if (!isValidPercent(percent)) return false;
    setZoomPercent(percent, kMaxZoom, kMinZoom);
    return true;
}

bool CPanoramaExpander::GetZoom(float* percent) {
    getZoomPercent(percent, kMaxZoom, kMinZoom);
    return true;
}

bool CPanoramaExpander::ResetView() {
    m_fZoom = 1.0f;
    m_fPan = 0.0f;
    // Zero lies within any tilt limit, so clampTilt is not needed here.
    m_fTilt = 0.0f;
    return true;
}
