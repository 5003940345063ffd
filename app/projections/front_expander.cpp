/*
 * Draws one textured quad, placed by a view matrix and viewport that depend on whether the source
 * picture is square. placement computes both for renderMain, and renderPreviewLine runs the same
 * result backwards to find which part of the source is on screen. The view operations change
 * m_fZoom, m_fPan and m_fTilt and then call clampView, because the permitted pan and tilt depend
 * on the mode and the zoom. The mode is read from the source size on each call, so the same fields
 * are interpreted anew when the source changes shape.
 */
#include "app/projections/front_expander.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/projections/source_outline.h"
#include "app/projections/view_math.h"
#include "app/render/effect_setters.h"
#include "common/base/qiv_exception.h"

namespace {
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
}

CFrontExpander::CFrontExpander(float aspectX, float aspectY) {
    m_nViewDirSet = 2;
    SetAspect(aspectX, aspectY);
}

void CFrontExpander::SetAspect(float x, float y) {
    // Setting the same aspect again keeps the current zoom. The fields start at 0, so the
    // constructor's call with a real aspect takes this branch and sets the zoom to 1.
    if (x != m_fAspectX || y != m_fAspectY) {
        m_fZoom = 1.0f;
        // clampView does not read the aspect, so it may run before the new values are stored. In
        // picture mode a zoom of 1 leaves no room to move, which centres the picture.
        clampView();
    }
    m_fAspectX = x;
    m_fAspectY = y;
}

void CFrontExpander::clampView() {
    if (IsCircleMode()) {
        // Pan is cyclic here, so taking off one turn does not change the picture. Tilt is left
        // alone because placement does not use it in circle mode.
        if (m_fPan >= kTwoPi) m_fPan -= kTwoPi;
        else if (m_fPan <= -kTwoPi) m_fPan += kTwoPi;
    } else {
        // A side scaled to +-zoom can shift by zoom - 1 before its edge enters the window: at zoom
        // 1.5 that is 0.5. The zoom must not fall below 1, or std::clamp would get a lower bound
        // above its upper one.
        const float limit = m_fZoom - 1.0f;
        m_fPan = std::clamp(m_fPan, -limit, limit);
        m_fTilt = std::clamp(m_fTilt, -limit, limit);
    }
}

HRESULT CFrontExpander::initialize(Device* device) {
    // A missing buffer is logged and returned as E_FAIL, not thrown, unlike a mask failure in
    // renderMain.
    m_pMainVB = createGlobalVtx(device);
    if (m_pMainVB) return S_OK;
    LogException(SetException("CFrontExpander::initialize", __LINE__, E_FAIL));
    return E_FAIL;
}

bool CFrontExpander::placement(qivexputil::CMatrix* direction, qivexputil::CMatrix* view,
                               platform::gfx::Viewport* viewport) const {
    *direction = g_nViewDir == ViewDir_LCDDown ? MakeRotationZ(std::numbers::pi_v<float>) : qivexputil::CMatrix();
    *view = qivexputil::CMatrix();
    const int32_t w = m_szRender.width;
    const int32_t h = m_szRender.height;
    // This has to come before the divisions by the height and the source size. Both matrices are
    // already set, so renderMain can still use them after a false result.
    if (w <= 0 || h <= 0 || m_szSource.width <= 0 || m_szSource.height <= 0) return false;
    const float fw = static_cast<float>(w);
    const float fh = static_cast<float>(h);
    *viewport = MakeViewport(0, 0, w, h);
    if (IsCircleMode()) {
        // For aspect (0.8, 0.6) at zoom 1 this is 1.25, which takes the rectangle's half width of
        // 0.8 to the view's edge at 1.
        const float s = m_fZoom / std::max(m_fAspectX, m_fAspectY);
        *view = MakeRotationZ(m_fPan);
        if (m_fAspectX == m_fAspectY) {
            // The x scale is reduced by height / width so the circle stays round: in 1920 x 1080
            // it is 0.5625, and the circle is 1080 pixels across both ways. The turn by pan comes
            // before this uneven scale; the other order would skew the picture.
            view->MultiplyBy(MakeScale(s * fh / fw, s, 1.0f));
        } else {
            // A square viewport keeps the circle round; the part below the target is clipped,
            // and the picture is moved to the middle of what shows.
            const int32_t side = std::max(w, h);
            *viewport = MakeViewport(0, 0, side, side);
            // With a 1600 x 1200 target the viewport is 1600 square and its top 1200 rows show, y
            // from 1 down to -0.5. The middle of that is 0.25, the shift 1 - 1200 / 1600 applied
            // next.
            view->MultiplyBy(MakeScale(s, s, 1.0f));
            view->MultiplyBy(MakeTranslation(0.0f, 1.0f - fh / fw, 0.0f));
        }
    } else {
        // a is the view's aspect and b the picture's; the side with room to spare is shrunk. A
        // 16:9 picture in a 4:3 view keeps its full width and gets sy = 0.75.
        const float a = fw / fh;
        const float b = static_cast<float>(m_szSource.width) / static_cast<float>(m_szSource.height);
        const float sx = a <= b ? 1.0f : b / a;
        const float sy = a <= b ? a / b : 1.0f;
        *view = MakeScale(m_fZoom * sx, m_fZoom * sy, 1.0f);
        // Moving after scaling keeps pan and tilt in view units, as clampView and DragView expect.
        view->MultiplyBy(MakeTranslation(m_fPan, m_fTilt, 0.0f));
    }
    return true;
}

HRESULT CFrontExpander::renderMain(RenderContext_t& context, int32_t pass) {
    Device* device = context.device;
    Effect* effect = context.effect;
    qivexputil::CMatrix direction;
    qivexputil::CMatrix view;
    platform::gfx::Viewport viewport;
    // Without valid sizes the viewport set earlier stays in force and drawing goes on with the
    // identity view.
    if (placement(&direction, &view, &viewport)) device->RSSetViewports(viewport);
    const qivexputil::CMatrix projection = MakeOrthoProjection();
    qivexputil::SetMatWVP(effect, &direction, &view, &projection);

    if (IsCircleMode()) {
        const HRESULT hr = renderGlobalMask(device, effect);
        // A failed mask ends the frame by exception, before the quad is drawn.
        if (hr < 0) {
            const CQivException e = SetException("CFrontExpander::renderMain", __LINE__, hr);
            LogException(e);
            throw e;
        }
    }
    return drawRect(device, effect, pass, m_pMainVB);
}

bool CFrontExpander::renderPreviewLine(Device* device, Effect* effect) {
    qivexputil::CMatrix direction;
    qivexputil::CMatrix view;
    platform::gfx::Viewport viewport;
    if (!placement(&direction, &view, &viewport)) return false;
    const qivexputil::CMatrix matrix = direction.Multiply(view);
    // In circle mode the viewport can be larger than the target, so the outline starts from the
    // part that really shows.
    const PlaneRect_t clip = ClipOnTarget(viewport, m_szRender);
    // The quad of createGlobalVtx: (-1, -1) .. (1, 1) spans the picture inset by m on each side.
    const float m = (0.5f - g_fCircleRadius) * 0.5f;
    // A circle radius of 0.45 gives m = 0.025, so the quad spans the picture's width less 0.05.
    const float uSpan = getMaxU() - 2.0f * m;
    const float vSpan = getMaxV() - 2.0f * m;
    // v runs against y: y = 1 gives m plus the offset, the top of the picture, and y = -1 gives
    // getMaxV() - m plus the offset.
    const SourceMap_t onQuad = [&](float x, float y) {
        return LinePoint_t{m + g_fCircleOffsetU + (x + 1.0f) * 0.5f * uSpan,
                           getMaxV() - m + g_fCircleOffsetV - (y + 1.0f) * 0.5f * vSpan};
    };
    OutlineStrip_t outline;
    if (IsCircleMode()) {
        // The window turned by pan: its corners one by one.
        std::vector<LinePoint_t> corners(4);
        // The corners go round the window in order, so the polygon does not cross itself.
        const LinePoint_t clipCorners[4] = {{clip.left, clip.bottom}, {clip.right, clip.bottom}, {clip.right, clip.top},
                                            {clip.left, clip.top}};
        for (int i = 0; i < 4; ++i)
            if (!PlanePointAt(matrix, clipCorners[i].x, clipCorners[i].y, &corners[i])) return false;
        outline = TracePolygon(corners, 1, onQuad);
    } else {
        // Without a free turn the window stays a rectangle on the plane, and cutting it to the
        // quad drops the empty bars. onQuad is linear, so one step per side is enough.
        outline = TraceRect(Intersect(ShownPlaneRect(matrix, clip), kWholeViewport), 1, onQuad);
    }
    return drawSourceOutline(device, effect, {outline});
}

bool CFrontExpander::DragView(float dx, float dy) {
    if (m_szRender.width <= 0 || m_szRender.height <= 0) return false;
    const float w = static_cast<float>(m_szRender.width);
    const float h = static_cast<float>(m_szRender.height);
    if (IsCircleMode()) {
        // Only horizontal movement counts in circle mode; a tenth of the width turns the picture
        // by 1 radian.
        m_fPan += dx / w * 10.0f;
    } else {
        // The view is 2 units across, so the picture keeps pace with the pointer: a quarter of the
        // width moves it by 0.5. A positive dy lowers it.
        m_fPan += dx / w * 2.0f;
        m_fTilt -= dy / h * 2.0f;
    }
    clampView();
    return true;
}

bool CFrontExpander::SetViewAngle(float pan, float tilt) {
    if (!isValidPercent(pan)) return false;
    if (IsCircleMode()) {
        m_fPan = pan * 3.6f;
    } else {
        // Maps 0..100 onto -(zoom - 1)..zoom - 1: at zoom 3, 25 percent gives 1 - 2 = -1. A tilt
        // outside 0..100 is stopped at the limit by clampView.
        m_fPan = (m_fZoom - 1.0f) * 2.0f * pan / 100.0f + (1.0f - m_fZoom);
        m_fTilt = (m_fZoom - 1.0f) * 2.0f * tilt / 100.0f + (1.0f - m_fZoom);
    }
    clampView();
    return true;
}

bool CFrontExpander::GetViewAngle(float* pan, float* tilt) {
    float p = 0.0f;
    float t = 0.0f;
    bool result = true;
    if (IsCircleMode()) {
        p = m_fPan / 3.6f;
        t = m_fTilt / 3.6f;
    } else if (m_fZoom == 1.0f) {
        // At zoom 1 the range is 0 and the division below would fail; the caller gets false and
        // zeros.
        result = false;
    } else {
        // Inverse of SetViewAngle: at zoom 3 a pan of -1 gives (-1 + 2) x 100 / 4 = 25.
        const float range = (m_fZoom - 1.0f) * 2.0f;
        p = (m_fPan - (1.0f - m_fZoom)) * 100.0f / range;
        t = (m_fTilt - (1.0f - m_fZoom)) * 100.0f / range;
    }
    if (pan) *pan = p;
    if (tilt) *tilt = t;
    return result;
}

bool CFrontExpander::Zoom(float step) {
    m_fZoom += step;
    if (m_fZoom >= kMaxZoom) m_fZoom = kMaxZoom;
    if (m_fZoom <= kMinZoom) m_fZoom = kMinZoom;
    // A smaller zoom narrows the limits: in picture mode, going from 3 to 1.5 pulls a pan of 2
    // back to 0.5.
    clampView();
    return true;
}

bool CFrontExpander::SetZoom(float percent) {
    if (!isValidPercent(percent)) return false;
    setZoomPercent(percent, kMaxZoom, kMinZoom);
    clampView();
    return true;
}

bool CFrontExpander::GetZoom(float* percent) {
    getZoomPercent(percent, kMaxZoom, kMinZoom);
    return true;
}

bool CFrontExpander::ResetView() {
    m_fZoom = 1.0f;
    m_fPan = 0.0f;
    m_fTilt = 0.0f;
    return true;
}
