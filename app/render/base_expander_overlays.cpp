// CBaseExpander: the overlay tiles, progress bar and time label drawn over a frame.
#include "app/render/base_expander.h"

#include <algorithm>

#include "app/render/dx_progress_bar.h"
#include "app/render/dx_tile.h"
#include "app/render/dx_time_label.h"
#include "app/render/effect_setters.h"
#include "common/base/qiv_exception.h"

using namespace platform::gfx;

// Each tile's pixel rectangle becomes a scale and a translation in clip space, and the tiles are
// drawn in list order, so a later one lands on top. Without an effect the tiles are still drawn,
// but no matrix is set for them. A CQivException from any step ends the loop: it is logged and its
// value returned, and the tiles after it are not drawn.
HRESULT CBaseExpander::renderDxTiles(Device* device, Effect* effect, const std::vector<CDxTile*>& tiles) {
    try {
        if (m_szRender.width <= 0 || m_szRender.height <= 0)
            throw SetException("CBaseExpander::renderDxTiles", __LINE__, E_INVALIDARG);
        const int32_t halfWidth = m_szRender.width / 2;
        const int32_t halfHeight = m_szRender.height / 2;
        // A width or height of 1 halves to 0, and the translation below divides by these halves.
        if (halfWidth == 0 || halfHeight == 0) return S_OK;
        const auto renderWidth = static_cast<float>(m_szRender.width);
        const auto renderHeight = static_cast<float>(m_szRender.height);
        for (CDxTile* tile : tiles) {
            if (!tile) continue;
            const RECT rect = tile->GetRect();
            const int32_t w = rect.right - rect.left;
            const int32_t h = rect.bottom - rect.top;
            const int32_t cx = rect.left + w / 2;
            const int32_t cy = rect.top + h / 2;
            // For an 800 x 600 target and a tile from (600, 0) to (800, 150), the scale is 0.25 by
            // 0.25 and the translation (700 - 400) / 400 = 0.75 and (300 - 75) / 300 = 0.75. A
            // quad reaching from -1 to 1 then covers 0.5 to 1 on both axes, the top right corner.
            qivexputil::CMatrix world = MakeScale(static_cast<float>(w) / renderWidth, static_cast<float>(h) / renderHeight, 1.0f);
            world.MultiplyBy(MakeTranslation(static_cast<float>(cx - halfWidth) / static_cast<float>(halfWidth),
                                             static_cast<float>(halfHeight - cy) / static_cast<float>(halfHeight), 0.0f));
            if (effect) {
                const qivexputil::CMatrix projection = MakeOrthoProjection();
                qivexputil::SetMatWVP(effect, &world, nullptr, &projection);
            }
            tile->Draw(device, effect);
        }
        return S_OK;
    } catch (const CQivException& e) {
        LogException(e);
        return static_cast<HRESULT>(e.value);
    }
}

// Each pointer is tested before it is used, so a context may lack any of the overlays; a null tile
// counts as hidden.
bool CBaseExpander::anyOverlayShown(const RenderContext_t& context) {
    const bool anyTile = context.tiles && std::any_of(context.tiles->begin(), context.tiles->end(),
                                                      [](const CDxTile* tile) { return tile && tile->IsVisible(); });
    return anyTile || (context.progressBar && context.progressBar->IsVisible()) ||
           (context.timeLabel && context.timeLabel->IsVisible());
}

HRESULT CBaseExpander::renderOverlays(RenderContext_t& context) {
    Device* device = context.device;
    Effect* effect = context.effect;
    // Hidden overlays draw nothing: with none shown, the depth-stencil clear below (a pass over a
    // whole window's buffer) is left out.
    if (!anyOverlayShown(context)) return S_OK;
    // A negative size cast to unsigned would become a huge viewport, so it is raised to 0 first.
    device->RSSetViewports(Viewport{0, 0, static_cast<uint32_t>(std::max(m_szRender.width, 0)),
                                    static_cast<uint32_t>(std::max(m_szRender.height, 0)), 0.0f, 1.0f});
    // The overlays must not be tested against the depth and stencil values left by the frame. A
    // failed clear returns before anything is drawn.
    if (context.target.dsv) {
        const HRESULT hr = device->ClearDepthStencilView(context.target.dsv, CLEAR_DEPTH | CLEAR_STENCIL, 1.0f, 0);
        if (hr < 0) return hr;
    }
    device->OMSetRenderTargets(context.target.rtv, context.target.dsv);
    const float factor[4] = {0, 0, 0, 0};
    device->OMSetBlendState(m_pBlender, factor, 0xFFFFFFFFu);
    // Neither this state nor the blend state is put back here, so drawing that follows has to set
    // its own.
    device->RSSetState(m_pRasterizer);
    // The frame itself is drawn already: an overlay that cannot be drawn is logged by its own
    // drawing and does not fail the frame.
    if (context.tiles) renderDxTiles(device, effect, *context.tiles);
    if (context.progressBar) context.progressBar->Draw(device, effect, m_szRender);
    if (context.timeLabel) context.timeLabel->Draw(device, effect, m_szRender);
    return S_OK;
}
