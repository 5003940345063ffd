// CBaseExpander: the previews of a view, drawn outside its frame: its outline on the source picture
// and the overview of a panorama band with the shown part marked.
#include <limits>

#include "app/render/base_expander.h"
#include "app/render/effect_setters.h"
#include "common/base/qiv_exception.h"

using namespace platform::gfx;

namespace {

constexpr float kRed[4] = {1.0f, 0.0f, 0.0f, 1.0f};
constexpr float kNoBlendFactor[4] = {0, 0, 0, 0};

}  // namespace

bool CBaseExpander::drawSourceOutline(Device* device, Effect* effect,
                                      const std::vector<std::vector<LinePoint_t>>& strips) {
    if (!device || !effect || m_szSource.width <= 0 || m_szSource.height <= 0) return false;
    device->RSSetViewports(
        Viewport{0, 0, static_cast<uint32_t>(m_szSource.width), static_cast<uint32_t>(m_szSource.height), 0.0f, 1.0f});
    // Texture coordinates (v down) onto clip space of the picture: a texel's coordinate times the
    // texture size is its pixel of the picture.
    const float sx = 2.0f * static_cast<float>(m_szTexture.width) / static_cast<float>(m_szSource.width);
    const float sy = 2.0f * static_cast<float>(m_szTexture.height) / static_cast<float>(m_szSource.height);
    qivexputil::CMatrix toClip = MakeScale(sx, -sy, 1.0f);
    toClip.MultiplyBy(MakeTranslation(-1.0f, 1.0f, 0.0f));
    qivexputil::SetMatWVP(effect, &toClip, nullptr, nullptr);
    int drawn = 0;
    for (const std::vector<LinePoint_t>& strip : strips) {
        if (strip.size() < 2 || strip.size() > std::numeric_limits<uint16_t>::max()) return false;
        if (drawLines(device, effect, strip.data(), static_cast<uint16_t>(strip.size()), kRed) < 0) return false;
        ++drawn;
    }
    return drawn > 0;
}

HRESULT CBaseExpander::drawBandOverview(Device* device, Effect* effect, int32_t pass, const Size_t& size,
                                        const VertexBufferPtr& band, const std::vector<PlaneRect_t>& shown) {
    if (!device || !effect || !band || size.width <= 0 || size.height <= 0) {
        LogException(SetException("CBaseExpander::drawBandOverview", __LINE__, E_INVALIDARG));
        return E_INVALIDARG;
    }
    device->RSSetViewports(
        Viewport{0, 0, static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height), 0.0f, 1.0f});
    qivexputil::CMatrix direction;
    getViewDirMatrix(&direction);
    const qivexputil::CMatrix fit = MakeScale(1.0f, getPanoramaHeightScale(), 1.0f);
    const qivexputil::CMatrix projection = MakeOrthoProjection();

    device->OMSetDepthStencilState(m_pDrawDSState, 1);
    qivexputil::SetMatWVP(effect, &direction, &fit, &projection);
    HRESULT hr = drawPanorama(device, effect, pass, band);

    // The shown parts go into the stencil only (the mask state writes no colour), each also one
    // turn to either side so that a part across the end of the turn shows at both ends.
    device->OMSetDepthStencilState(m_pMaskDSState, 1);
    for (const PlaneRect_t& part : shown) {
        if (part.IsEmpty()) continue;
        for (const float turn : {-2.0f, 0.0f, 2.0f}) {
            qivexputil::CMatrix place =
                MakeScale((part.right - part.left) * 0.5f, (part.top - part.bottom) * 0.5f, 1.0f);
            place.MultiplyBy(
                MakeTranslation((part.left + part.right) * 0.5f + turn, (part.top + part.bottom) * 0.5f, 0.0f));
            qivexputil::SetMatWVP(effect, &place, &fit, &projection);
            if (hr >= 0) hr = drawRect(device, effect, 4, m_pDimVB);
        }
    }

    // The drawing state passes where the stencil is still 0: everything but the shown parts.
    device->OMSetDepthStencilState(m_pDrawDSState, 1);
    device->OMSetBlendState(m_pBlender, kNoBlendFactor, 0xFFFFFFFFu);
    qivexputil::SetMatWVP(effect, nullptr, nullptr, nullptr);
    if (hr >= 0) hr = renderDimQuad(device, effect);
    device->OMSetBlendState(nullptr, kNoBlendFactor, 0xFFFFFFFFu);
    return hr;
}
