#include "app/projections/throw_out_expander.h"

#include <algorithm>

#include "app/projections/source_outline.h"
#include "common/base/qiv_exception.h"

HRESULT CThrowOutExpander::initialize(Device* device) {
    const HRESULT hr = CSegExpander::initialize(device);
    if (hr < 0) return hr;
    m_pSecondVB.reset();
    m_pSecondVB = createPanoramaVtx(device);
    if (m_pSecondVB) return S_OK;
    LogException(SetException("CThrowOutExpander::initialize", __LINE__, E_FAIL));
    return E_FAIL;
}

float CThrowOutExpander::segmentShift(int i) {
    float S = 1.0f;
    getSegmentViewport(nullptr, nullptr, &S);
    return static_cast<float>(i) * 2.0f / S + m_fPan + (1.0f - 1.0f / S);
}

HRESULT CThrowOutExpander::renderSegments(RenderContext_t& context, int32_t pass) {
    const int32_t half = m_szRender.height / 2;
    for (int i = 0; i < 2; ++i) {
        const HRESULT hr = drawSegment(context, pass, (1 - i) * half, segmentShift(i));
        if (hr < 0) return hr;
    }
    return S_OK;
}

bool CThrowOutExpander::renderPreviewLine(Device* device, Effect* effect) {
    if (m_szRender.width <= 0 || m_szRender.height < 2) return false;
    // The two segments meet: together they show one stretch of the strip.
    const PlaneRect_t first = shownStripPart(segmentShift(0));
    const PlaneRect_t second = shownStripPart(segmentShift(1));
    const PlaneRect_t stretch{std::min(first.left, second.left), std::min(first.bottom, second.bottom),
                              std::max(first.right, second.right), std::max(first.top, second.top)};
    return drawStripOutline(device, effect, {stretch});
}

bool CThrowOutExpander::renderPreview(Device* device, Effect* effect, int32_t pass, const Size_t& size) {
    if (m_szRender.width <= 0 || m_szRender.height < 2) return false;
    // A point x of the strip shows the azimuth (4 - x) 90 + 180 degrees, which the band shows at
    // x / 2 - 1 (up to whole turns, which the overview wraps); a height y of the strip is the band's
    // y x getPanoramaHalfHeight.
    const float halfHeight = getPanoramaHalfHeight();
    std::vector<PlaneRect_t> shown;
    for (int i = 0; i < 2; ++i) {
        const PlaneRect_t part = ShownPlaneRect(segmentMatrix(segmentShift(i)));
        shown.push_back(
            {part.left * 0.5f - 1.0f, part.bottom * halfHeight, part.right * 0.5f - 1.0f, part.top * halfHeight});
    }
    return drawBandOverview(device, effect, pass, size, m_pSecondVB, shown) >= 0;
}
