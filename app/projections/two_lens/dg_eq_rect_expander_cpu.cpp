// CDGEqRectExpander: the views of a two-lens source made on the CPU (see cpu_remap.h).
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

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
// A seam offset (degrees) that puts lens 0's seam beyond its circle: opaque wherever it shows.
constexpr float kSeamBeyondLens = 1000.0f;

// A coordinate capture of the lens passes over the whole stitched picture (width x height texels,
// 4 floats each) sampled at a texture coordinate of that picture: bilinearly where the four texels
// around it are all drawn, else the nearest (a lens's edge, where its coordinates end). Longitude
// wraps round.
void SampleLensCapture(const std::vector<float>& capture, int32_t width, int32_t height, float s, float t, float* out) {
    const float gx = s * static_cast<float>(width) - 0.5f;
    const float gy = std::clamp(t * static_cast<float>(height) - 0.5f, 0.0f, static_cast<float>(height - 1));
    const int32_t x0 = static_cast<int32_t>(std::floor(gx));
    const int32_t y0 = static_cast<int32_t>(gy);
    const float fx = gx - static_cast<float>(x0);
    const float fy = gy - static_cast<float>(y0);
    auto at = [&](int32_t x, int32_t y) {
        x = ((x % width) + width) % width;
        y = std::min(y, height - 1);
        return &capture[(static_cast<size_t>(y) * width + x) * 4];
    };
    const float* p[4] = {at(x0, y0), at(x0 + 1, y0), at(x0, y0 + 1), at(x0 + 1, y0 + 1)};
    if (p[0][2] > 0.5f && p[1][2] > 0.5f && p[2][2] > 0.5f && p[3][2] > 0.5f) {
        const float w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
        for (int c = 0; c < 4; ++c) out[c] = p[0][c] * w[0] + p[1][c] * w[1] + p[2][c] * w[2] + p[3][c] * w[3];
        out[2] = 1.0f;
        return;
    }
    const float* nearest = p[(fy >= 0.5f ? 2 : 0) + (fx >= 0.5f ? 1 : 0)];
    std::copy(nearest, nearest + 4, out);
}

}  // namespace

HRESULT CDGEqRectExpander::drawLenses(RenderContext_t& context, int32_t pass, int32_t lens, bool inView,
                                      const Size_t& size, bool lens0Opaque) {
    Device* device = context.device;
    Effect* effect = context.effect;
    beginLensPasses(effect);
    HRESULT hr = S_OK;
    for (int32_t current = 1; current >= 0 && hr >= 0; --current) {
        if (lens >= 0 && current != lens) continue;
        setLensPassEffect(effect, current, false, kNoGains);
        if (current == 0 && lens0Opaque) SetEffectFloat(effect, "eaStitchAngleOffset", kSeamBeyondLens);
        const Size_t viewport = inView ? m_szRender : size;
        device->RSSetViewports(Viewport{0, 0, static_cast<uint32_t>(std::max(viewport.width, 0)),
                                        static_cast<uint32_t>(std::max(viewport.height, 0)), 0.0f, 1.0f});
        device->OMSetRenderTargets(context.target.rtv, nullptr);
        device->OMSetBlendState(nullptr, kNoBlendFactor, 0xFFFFFFFFu);
        device->RSSetState(m_pRasterizer);
        const auto [mesh, count] = lensPassMesh(device, effect, current, false);
        if (count == 0) continue;
        if (!inView) {
            SetMatWVP(effect, nullptr, nullptr, nullptr);
            hr = draw(device, effect, mesh, pass, count);
            continue;
        }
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

Size_t CDGEqRectExpander::lensGrid() const {
    // At most 2048 x 1024: the lens meshes are 256 x 128 cells, whose coordinates the capture
    // interpolates linearly as they do, so a finer grid adds nothing but memory.
    return {std::clamp(static_cast<int32_t>(m_stitched.width), 2, 2048),
            std::clamp(static_cast<int32_t>(m_stitched.height), 2, 1024)};
}

bool CDGEqRectExpander::composeSphereView(RenderContext_t& context, int32_t pass, std::vector<float>& lens1,
                                          std::vector<float>& lens0) {
    const Size_t grid = lensGrid();
    std::vector<float> view, captured[2];
    auto viewOnly = [&] {
        m_bViewOnly = true;
        const HRESULT hr = renderMain(context, pass, false);
        m_bViewOnly = false;
        return hr;
    };
    if (!captureCoordinates(context, viewOnly, true, view) ||
        !captureCoordinates(context, [&] { return drawLenses(context, pass, 1, false, grid); }, false, captured[1],
                            grid) ||
        !captureCoordinates(context, [&] { return drawLenses(context, pass, 0, false, grid); }, false, captured[0],
                            grid))
        return false;
    lens1.assign(view.size(), 0.0f);
    lens0.assign(view.size(), 0.0f);
    for (size_t i = 0; i < view.size(); i += 4) {
        if (!(view[i + 2] > 0.5f)) continue;  // the view does not show the sphere here
        SampleLensCapture(captured[1], grid.width, grid.height, view[i], view[i + 1], &lens1[i]);
        SampleLensCapture(captured[0], grid.width, grid.height, view[i], view[i + 1], &lens0[i]);
    }
    return true;
}

bool CDGEqRectExpander::drawInMemory(RenderContext_t& context, int32_t pass) {
    if (!context.cpuRemap || pass != 0 || !context.target.swapChain || !context.target.rtv) return false;
    if (context.frameKind < FrameKind_YUV420P || context.frameKind > FrameKind_YUVJ422P) return false;
    const bool turned = g_bFramePose && !IsIdentityPose(g_frameMatrix);
    if (s_bOpticalFlow) {
        // The rasteriser draws the view of the stitched picture; its lenses are made from the frame
        // in memory (prepareEqRect), which the next frames therefore stay in.
        context.cpuRemapEligible = !(g_nFramePoints > 0 && g_pFramePoints);
        return false;
    }
    if (turned || (g_nFramePoints > 0 && g_pFramePoints) || m_bSubViews || m_bCalibViews ||
        g_bFilter || !m_pLensVB[0] || !m_pLensVB[1])
        return false;
    const bool flat = showsFlatPanorama();
    // The sphere views sample the stitched picture: it must exist (the first frame makes it).
    if (!flat && !m_stitched.srv) return false;
    Effect* effect = context.effect;
    const Size_t grid = lensGrid();
    std::vector<DrawRecord> draws;
    uint64_t key = 0;
    const bool recorded = recordDraws(
        context.device, context.effect,
        [&] {
            HRESULT hr = drawLenses(context, pass, -1, flat, grid);
            if (hr >= 0 && !flat) {
                restoreViewEffect(effect);
                m_bViewOnly = true;
                hr = renderMain(context, pass, false);
                m_bViewOnly = false;
            }
            return hr;
        },
        &draws, &key);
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
        bool made = flat ? captureCoordinates(context, [&] { return drawLenses(context, pass, 1, true, {}); }, false,
                                              lens1) &&
                               captureCoordinates(context, [&] { return drawLenses(context, pass, 0, true, {}); },
                                                  false, lens0)
                         : composeSphereView(context, pass, lens1, lens0);
        made = made &&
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
    // The view's colour effect on the stitched picture, as the rasteriser's view pass applies it.
    if (!remap->SetColourEffect(viewColourEffect())) return false;
    drawRemapped(context, *frame);
    return true;
}

bool CDGEqRectExpander::drawFlowLensesInMemory(RenderContext_t& context, int32_t pass, const TexRes_t& target,
                                               int32_t bandY0, int32_t bandRows) {
    const int32_t width = target.width;
    const int32_t height = target.height;
    const int32_t bandEnd = bandY0 + bandRows;
    const bool samples = g_nFramePoints > 0 && g_pFramePoints;  // the shader maps the lenses then
    if (!context.cpuRemap || pass != 0 || samples || width < 1 || bandEnd < 1 || bandY0 >= height) return false;
    const CpuFrame_t* frame = frameInMemory(context);
    if (!frame || frame->pitch[1] != frame->pitch[2] || !(frame->size[1] == frame->size[2])) return false;
    // Lens 0 fills the rows above the band's end, lens 1 those from the band's first row down.
    const int32_t firstRow[2] = {0, bandY0};
    const int32_t rows[2] = {bandEnd, height - bandY0};
    std::vector<DrawRecord> draws;
    uint64_t key = 0;
    const bool recorded = recordDraws(
        context.device, context.effect, [&] { return drawLenses(context, pass, -1, false, {width, height}, true); },
        &draws, &key);
    restoreViewEffect(context.effect);
    if (!recorded) return false;
    key = (key ^ static_cast<uint64_t>(bandY0)) * 1099511628211ull;
    key = (key ^ static_cast<uint64_t>(bandRows)) * 1099511628211ull;
    if (key == m_nFailedFlowKey) return false;
    bool current = true;
    for (int lens = 0; lens < 2; ++lens) {
        if (!m_pFlowRemap[lens]) m_pFlowRemap[lens] = std::make_unique<CCpuRemap>(SoftwareRenderThreads());
        current = current && m_pFlowRemap[lens]->Key() == key &&
                  m_pFlowRemap[lens]->Fits(width, rows[lens], frame->size[0], frame->size[1], frame->pitch[0],
                                           frame->pitch[1]);
    }
    if (!current) {
        // Each lens's whole mesh captured on the grid and sampled at the rows its table covers.
        const Size_t grid = lensGrid();
        std::vector<float> captured, coordinates;
        bool made = true;
        for (int lens = 0; lens < 2 && made; ++lens) {
            made = captureCoordinates(context, [&] { return drawLenses(context, pass, lens, false, grid, true); },
                                      false, captured, grid);
            if (!made) break;
            coordinates.assign(static_cast<size_t>(width) * rows[lens] * 4, 0.0f);
            for (int32_t y = 0; y < rows[lens]; ++y) {
                const float t = (static_cast<float>(firstRow[lens] + y) + 0.5f) / static_cast<float>(height);
                float* out = &coordinates[static_cast<size_t>(y) * width * 4];
                for (int32_t x = 0; x < width; ++x, out += 4)
                    SampleLensCapture(captured, grid.width, grid.height,
                                      (static_cast<float>(x) + 0.5f) / static_cast<float>(width), t, out);
            }
            made = m_pFlowRemap[lens]->Build(coordinates.data(), width, rows[lens], frame->size[0], frame->size[1],
                                             frame->pitch[0], frame->pitch[1]);
            if (made) m_pFlowRemap[lens]->SetKey(key);
        }
        restoreViewEffect(context.effect);
        if (!made) {
            m_nFailedFlowKey = key;
            return false;
        }
    }
    RemapPlanes_t planes;
    for (int i = 0; i < 3; ++i) {
        planes.data[i] = frame->planes[i].data();
        planes.pitch[i] = static_cast<int32_t>(frame->pitch[i]);
    }
    const size_t stride = static_cast<size_t>(width) * 4;
    m_flowPicture.resize(stride * height);
    // Lens 1 first: its band rows are kept before lens 0 covers them.
    for (const int lens : {1, 0}) {
        m_pFlowRemap[lens]->SetGains(s_fLensGains[lens], s_fLensGains[lens]);
        uint8_t* rowsOut = m_flowPicture.data() + stride * firstRow[lens];
        m_pFlowRemap[lens]->Draw(planes, context.frameKind, rowsOut, stride);
        if (bandRows == 0) continue;
        // The band's texels as three bytes each, in the order the target holds them.
        const cv::Mat bandRowsOut(bandRows, width, CV_8UC4, m_flowPicture.data() + stride * bandY0, stride);
        cv::cvtColor(bandRowsOut, m_flowBands[lens], cv::COLOR_BGRA2BGR);
    }
    return true;
}
