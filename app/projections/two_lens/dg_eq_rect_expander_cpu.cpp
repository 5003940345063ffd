// CDGEqRectExpander: the stitch of a still panorama made on the CPU (see cpu_remap.h).
#include "app/projections/two_lens/dg_eq_rect_expander.h"
#include "app/projections/two_lens/effect_matrix.h"
#include "app/projections/two_lens/rotation_matrices.h"
#include "app/render/effect_setters.h"
#include "common/base/qiv_exception.h"

using namespace two_lens;
using namespace qivexputil;
using platform::gfx::DrawRecord;
using platform::gfx::Viewport;

namespace {

constexpr float kNoBlendFactor[4] = {0, 0, 0, 0};
// Gains are the CPU's to apply: the captured passes sample with none.
constexpr float kNoGains[4] = {1, 1, 1, 1};

}  // namespace

HRESULT CDGEqRectExpander::drawLensesInView(RenderContext_t& context, int32_t pass, int32_t lens) {
    Device* device = context.device;
    Effect* effect = context.effect;
    beginLensPasses(effect);
    HRESULT hr = S_OK;
    for (int32_t current = 1; current >= 0 && hr >= 0; --current) {
        if (lens >= 0 && current != lens) continue;
        setLensPassEffect(effect, current, false, kNoGains);
        device->RSSetViewports(Viewport{0, 0, static_cast<uint32_t>(std::max(m_szRender.width, 0)),
                                        static_cast<uint32_t>(std::max(m_szRender.height, 0)), 0.0f, 1.0f});
        device->OMSetRenderTargets(context.target.rtv, nullptr);
        device->OMSetBlendState(nullptr, kNoBlendFactor, 0xFFFFFFFFu);
        device->RSSetState(m_pRasterizer);
        const auto [mesh, count] = lensPassMesh(device, effect, current, false);
        if (count == 0) continue;
        // The stitched picture fills the panorama's quad with texture coordinates (x + 1) / 2,
        // (1 - y) / 2, the same as a lens pass's clip space: the quad's placement puts the lens
        // mesh where the panorama shows it, both times round.
        for (const float offset : {m_fPan, m_fPan - 2.0f}) {
            if (hr < 0) break;
            const CMatrix placed = Translation(offset, 0, 0) * QuadMatrix();
            SetMatWVP(effect, &placed, nullptr, nullptr);
            hr = draw(device, effect, mesh, pass, count);
        }
    }
    endLensPasses(effect);
    return hr;
}

bool CDGEqRectExpander::drawInMemory(RenderContext_t& context, int32_t pass) {
    if (!context.cpuRemap || pass != 0 || !showsFlatPanorama() || !context.target.swapChain || !context.target.rtv)
        return false;
    if (context.frameKind < FrameKind_YUV420P || context.frameKind > FrameKind_YUVJ422P) return false;
    const bool turned = g_bFramePose && !IsIdentityPose(g_frameMatrix);
    const bool neutral = !g_bColorAdjust || (g_fContrast == 1.0f && g_fBrightness == 1.0f && g_fSaturation == 1.0f);
    if (s_bOpticalFlow || turned || (g_nFramePoints > 0 && g_pFramePoints) || m_bSubViews || m_bCalibViews ||
        g_bFilter || g_nColorPreset != 0 || !neutral || !m_pLensVB[0] || !m_pLensVB[1])
        return false;
    Effect* effect = context.effect;
    std::vector<DrawRecord> draws;
    uint64_t key = 0;
    const bool recorded = recordDraws(context.device, [&] { return drawLensesInView(context, pass, -1); }, &draws, &key);
    restoreViewEffect(effect);
    // A recording that made something first (the lens footprints) is tried again with the next
    // frame, which stays in memory meanwhile.
    context.cpuRemapEligible = !recorded || key != m_nFailedRemapKey;
    if (!recorded || key == m_nFailedRemapKey) return false;
    const CpuFrame_t* frame = frameInMemory(context);
    if (!frame) return false;
    CCpuRemap* remap = remapFor(context, *frame);
    if (!remap) return false;
    if (remap->Key() != key) {
        std::vector<float> lens1, lens0;
        const int32_t width = context.target.swapChain->GetWidth();
        const int32_t height = context.target.swapChain->GetHeight();
        const bool made =
            captureCoordinates(context, [&] { return drawLensesInView(context, pass, 1); }, false, lens1) &&
            captureCoordinates(context, [&] { return drawLensesInView(context, pass, 0); }, false, lens0) &&
            remap->Build(lens1.data(), width, height, frame->size[0], frame->size[1], frame->pitch[0],
                         frame->pitch[1]) &&
            remap->BuildLayer(lens0.data());
        restoreViewEffect(effect);
        if (!made) {
            m_nFailedRemapKey = key;
            return false;
        }
        remap->SetKey(key);
    }
    remap->SetGains(s_fLensGains[1], s_fLensGains[0]);
    drawRemapped(context, *frame);
    return true;
}
