// CRawEqrectExpander and its sphere views: views of an equirectangular source made on the CPU from
// their view maps (see view_map.h and cpu_remap.h).
#include <algorithm>
#include <cmath>

#include "app/projections/two_lens/er_in_dome_expander.h"
#include "app/projections/two_lens/raw_eqrect_expander.h"
#include "app/projections/two_lens/rotation_matrices.h"
#include "app/projections/two_lens/sphere_view_map.h"

using namespace two_lens;

namespace {

// The pose pass as it turns the frames now (no pose when it leaves them as they are): its quad is
// the global quad, texture coordinates from (m + du, m + dv) to (Umax - m + du, Vmax - m + dv).
PoseTurn FrameTurn(float m, float maxU, float maxV) {
    PoseTurn turn;
    if (!g_bFramePose || IsIdentityPose(g_frameMatrix)) return turn;
    turn.pose = &g_frameMatrix;
    turn.uvScale[0] = maxU - 2.0f * m;
    turn.uvScale[1] = maxV - 2.0f * m;
    turn.uvAdd[0] = m + g_fCircleOffsetU;
    turn.uvAdd[1] = m + g_fCircleOffsetV;
    return turn;
}

// createGlobalVtx's margin.
float GlobalQuadMargin() { return (0.5f - g_fCircleRadius) * 0.5f; }

}  // namespace

bool CRawEqrectExpander::describeViewMap(const Size_t& window, ViewMapDesc_t* out) {
    if (window.width < 1 || window.height < 1 || m_szSource.width < 1 || m_szSource.height < 1) return false;
    // As renderMain places the global quad: fitted into the window, moved by the pan (twice, a turn
    // apart), turned round for the cameras held down.
    const float r = static_cast<float>(window.width) / window.height;
    const float p = static_cast<float>(m_szSource.width) / m_szSource.height;
    FlatQuads quads;
    quads.halfWidth = r > p ? m_fZoom * p / r : m_fZoom;
    quads.halfHeight = r > p ? m_fZoom : m_fZoom * r / p;
    quads.offsets[0] = m_fPan;
    quads.offsets[1] = m_fPan - 2.0f;
    quads.sign = isViewDirDown() ? -1.0f : 1.0f;
    // createGlobalVtx's texture coordinates.
    const float m = GlobalQuadMargin();
    quads.uMin = m + g_fCircleOffsetU;
    quads.uMax = getMaxU() - m + g_fCircleOffsetU;
    quads.vMin = m + g_fCircleOffsetV;
    quads.vMax = getMaxV() - m + g_fCircleOffsetV;
    *out = FlatViewMap(window, quads, FrameTurn(m, getMaxU(), getMaxV()));
    return true;
}

bool CERInDomeExpander::describeViewMap(const Size_t& window, ViewMapDesc_t* out) {
    if (window.width < 1 || window.height < 1) return false;
    const float aspect = static_cast<float>(window.width) / window.height;
    const MeshTexture texture{getMaxU(), g_fCircleOffsetU, getMaxV(), g_fCircleOffsetV};
    *out = SphereViewMap(projectionKind(), window, m_matRotation, m_matView, m_fZoom, projectedFocal(aspect), texture,
                         FrameTurn(GlobalQuadMargin(), getMaxU(), getMaxV()));
    return true;
}

bool CRawEqrectExpander::drawInMemory(RenderContext_t& context, int32_t pass) {
    // Pass 1 is pass 0 with the 3 x 3 filter.
    if (!context.cpuRemap || (pass != 0 && pass != 1) || !context.target.swapChain) return false;
    if (context.frameKind < FrameKind_YUV420P || context.frameKind > FrameKind_YUVJ422P) return false;
    const Size_t window{context.target.swapChain->GetWidth(), context.target.swapChain->GetHeight()};
    ViewMapDesc_t desc;
    // A window whose size the view has not taken yet is drawn as the rasteriser draws it.
    if (!(window == m_szRender) || !describeViewMap(window, &desc)) return CBaseExpander::drawInMemory(context, pass);
    context.cpuRemapEligible = true;
    const CpuFrame_t* frame = frameInMemory(context);
    if (!frame) return false;  // this frame is on the GPU only; the next ones stay in memory
    CCpuRemap* remap = remapFor(context, *frame);
    if (!remap) return false;
    const uint64_t key = desc.Key();
    if (remap->Key() != key) {
        const CViewMap map(desc);
        if (!remap->Build([&](int32_t row, float* base, float*) { map.Row(row, base); }, false, window.width,
                          window.height, frame->size[0], frame->size[1], frame->pitch[0], frame->pitch[1]))
            return false;
        remap->SetKey(key);
    }
    // The view's colour effect on the picture, and the filter on the frame before the lookup with
    // the step of the picture the rasteriser filters (the pose pass's when it turns the frame).
    if (!remap->SetColourEffect(viewColourEffect())) return false;
    if (pass == 1) {
        const Size_t step = desc.turned ? poseTargetSize() : m_szTexture;
        if (!remap->SetFilter(g_fFilter, step)) return false;
    } else {
        remap->ClearFilter();
    }
    drawRemapped(context, *frame);
    return true;
}
