#include "app/projections/throw_out_expander.h"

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

HRESULT CThrowOutExpander::renderSegments(RenderContext_t& context, int32_t pass) {
    float S = 1.0f;
    getSegmentViewport(nullptr, nullptr, &S);
    const int32_t half = m_szRender.height / 2;
    for (int i = 0; i < 2; ++i) {
        const float fi = static_cast<float>(i);
        const HRESULT hr = drawSegment(context, pass, (1 - i) * half, fi * 2.0f / S + m_fPan + (1.0f - 1.0f / S));
        if (hr < 0) return hr;
    }
    return S_OK;
}
