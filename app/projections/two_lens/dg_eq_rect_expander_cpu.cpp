// CDGEqRectExpander: the views of a two-lens source made on the CPU (see cpu_remap.h).
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "app/projections/two_lens/dg_eq_rect_expander.h"
#include "app/projections/two_lens/effect_matrix.h"
#include "app/projections/two_lens/rotation_matrices.h"
#include "app/projections/two_lens/sphere_view_map.h"
#include "app/render/effect_setters.h"
#include "common/base/qiv_exception.h"

using namespace two_lens;
using namespace qivexputil;

bool CDGEqRectExpander::describeViewMap(const Size_t& window, ViewMapDesc_t* out) {
    if (window.width < 1 || window.height < 1) return false;
    // renderMain's quad of the stitched picture, moved by the pan twice, a turn apart; the frame's
    // pose turns the lenses' picture into the stitched one (prepareEqRect) with the same quad.
    FlatQuads quads;
    quads.offsets[0] = m_fPan;
    quads.offsets[1] = m_fPan - 2.0f;
    PoseTurn turn;
    turn.pose = stitchTurn();
    *out = FlatViewMap(window, quads, turn);
    return true;
}

void CDGEqRectExpander::lensSampleMapping(LensSampleMapping_t* out) {
    for (int32_t lens = 0; lens < 2; ++lens) {
        calcPosMatrices(lens, &out->orientation[lens], &out->toPicture[lens]);
        shaderLensCurve(lens, out->curve[lens], &out->curveMax[lens]);
    }
    BuildRSCompLUT(g_pFramePoints, g_nFramePoints, out->rows);
}

uint64_t CDGEqRectExpander::lensPassKey(const LensPassParams_t& params, LensSampleMapping_t* mapping, bool* samples) {
    uint64_t key = (params.Key() ^ m_nLensMeshGeneration) * 1099511628211ull;
    *samples = g_nFramePoints > 0 && g_pFramePoints;
    if (!*samples) return key;
    // The samples change the rolling-shutter rows: a frame with the same samples keeps the table.
    lensSampleMapping(mapping);
    return (key ^ mapping->Key()) * 1099511628211ull;
}

std::unique_ptr<CLensPassMap> CDGEqRectExpander::makeLensPassMap(const LensPassParams_t& params,
                                                                 const LensSampleMapping_t* mapping) {
    ++m_nLensPassMapsMade;
    if (!mapping) return std::make_unique<CLensPassMap>(m_lensVertices, params);
    m_sampleCorners.Map(m_lensVertices, m_nLensMeshGeneration, *mapping, m_lensCorners);
    return std::make_unique<CLensPassMap>(m_lensCorners, params);
}

const CLensPassMap* CDGEqRectExpander::currentLensPassMap(Effect* effect, uint64_t* key) {
    const LensPassParams_t params = lensPassParams(effect, false);
    LensSampleMapping_t mapping;
    bool samples = false;
    const uint64_t current = lensPassKey(params, &mapping, &samples);
    if (!m_pLensPassMap || m_nLensPassKey != current) {
        m_pLensPassMap = makeLensPassMap(params, samples ? &mapping : nullptr);
        m_nLensPassKey = current;
    }
    *key = current;
    return m_pLensPassMap->IsValid() ? m_pLensPassMap.get() : nullptr;
}

bool CDGEqRectExpander::drawInMemory(RenderContext_t& context, int32_t pass) {
    // Pass 1 is pass 0 with the filter, which the lens passes leave to the view.
    if (!context.cpuRemap || (pass != 0 && pass != 1) || !context.target.swapChain || !context.target.rtv)
        return false;
    if (context.frameKind < FrameKind_YUV420P || context.frameKind > FrameKind_YUVJ422P) return false;
    if (s_bOpticalFlow) {
        // The lenses are made from the frame in memory (here, or in prepareEqRect when the
        // rasteriser draws the view), which the next frames therefore stay in.
        context.cpuRemapEligible = true;
        return frameInMemory(context) && drawFlowViewInMemory(context);
    }
    // The turn in memory is the optical-flow seam's.
    m_pTurnRemap.reset();
    m_turnedPicture = {};
    if (!g_bFilter) {
        m_pStitchRemap.reset();
        m_stitchPicture = {};
    }
    if (m_bSubViews || m_bCalibViews) return false;
    const Size_t window{context.target.swapChain->GetWidth(), context.target.swapChain->GetHeight()};
    ViewMapDesc_t desc;
    if (!(window == m_szRender) || !describeViewMap(window, &desc)) return false;
    uint64_t lensKey = 0;
    const CLensPassMap* lenses = currentLensPassMap(context.effect, &lensKey);
    if (!lenses) return false;
    context.cpuRemapEligible = true;
    const CpuFrame_t* frame = frameInMemory(context);
    if (!frame) return false;  // this frame is on the GPU only; the next ones stay in memory
    if (g_bFilter) return drawFilteredStitchInMemory(context, *frame, desc, *lenses, lensKey);
    CCpuRemap* remap = remapFor(context, *frame);
    if (!remap) return false;
    const uint64_t key = (desc.Key() ^ lensKey) * 1099511628211ull;
    const bool still = m_viewStill.Count(key);
    // A view that changes with every frame (a drag, the wheel, frames with their own samples or
    // pose) is drawn straight from a grid of the lens passes' corners; one that stays gets its table.
    if (remap->Key() != key && !still) return drawStreamedView(context, *frame, desc, *lenses, *remap);
    if (remap->Key() != key) {
        const CViewMap map(desc);
        const int32_t width = window.width;
        const auto rows = [&](int32_t row, float* lens1, float* lens0) {
            thread_local std::vector<float> positions;
            positions.resize(static_cast<size_t>(width) * 4);
            map.Row(row, positions.data());
            lenses->Map(positions.data(), width, lens1, lens0);
        };
        ++m_nTablesMade;
        if (!remap->Build(rows, true, width, window.height, frame->size[0], frame->size[1], frame->pitch[0],
                          frame->pitch[1]))
            return false;
        remap->SetKey(key);
    }
    remap->SetGains(s_fLensGains[1], s_fLensGains[0]);
    // The view's colour effect on the stitched picture, as the rasteriser's view pass applies it.
    if (!remap->SetColourEffect(viewColourEffect())) return false;
    drawRemapped(context, *frame);
    return true;
}

bool CDGEqRectExpander::drawStreamedView(RenderContext_t& context, const CpuFrame_t& frame, const ViewMapDesc_t& view,
                                         const CLensPassMap& lenses, CCpuRemap& remap) {
    if (frame.pitch[1] != frame.pitch[2] || !(frame.size[1] == frame.size[2])) return false;
    m_viewGrid.MakeForView(lenses, view, &RenderWorkers(), frame.size[0]);
    if (m_allPixels.width != view.width || m_allPixels.height != view.height) {
        m_allPixels = TexelBlocks_t(view.width, view.height);
        m_allPixels.MarkAll();
    }
    remap.SetGains(s_fLensGains[1], s_fLensGains[0]);
    if (!remap.SetColourEffect(viewColourEffect())) return false;
    RemapPlanes_t planes;
    for (int i = 0; i < 3; ++i) {
        planes.data[i] = frame.planes[i].data();
        planes.pitch[i] = static_cast<int32_t>(frame.pitch[i]);
    }
    const auto entries = [&](int32_t row, int32_t first, int32_t end, const RemapEntryShape_t& shape,
                             const RemapSpanEntries_t& lens1, const RemapSpanEntries_t* lens0) {
        m_viewGrid.SpanEntries(row, first, end, shape, &lens1, lens0);
    };
    return remap.DrawStreamedEntries(entries, m_allPixels, frame.size[0], frame.size[1], planes, context.frameKind,
                              context.target.swapChain->CpuPixels(),
                              static_cast<size_t>(context.target.swapChain->GetWidth()) * 4);
}

bool CDGEqRectExpander::buildFlowLensTables(const CpuFrame_t& frame, const LensPassParams_t& params, uint64_t key,
                                            int32_t width, int32_t height, const int32_t firstRow[2],
                                            const int32_t rows[2]) {
    ++m_nTablesMade;
    // Kept with the tables: the view drawn straight from the lenses maps its pixels through them.
    m_pFlowLenses = makeLensPassMap(params, nullptr);
    m_nFlowLensKey = key;
    const CLensPassMap& lenses = *m_pFlowLenses;
    if (!lenses.IsValid()) return false;
    for (int lens = 0; lens < 2; ++lens) {
        // Each texel's centre of the rows the lens's table covers.
        const auto texels = [&](int32_t row, float* out, float*) {
            thread_local std::vector<float> positions, other;
            positions.resize(static_cast<size_t>(width) * 4);
            other.resize(positions.size());
            const float t = (static_cast<float>(firstRow[lens] + row) + 0.5f) / static_cast<float>(height);
            for (int32_t x = 0; x < width; ++x) {
                positions[4 * x] = (static_cast<float>(x) + 0.5f) / static_cast<float>(width);
                positions[4 * x + 1] = t;
                positions[4 * x + 2] = 1.0f;
                positions[4 * x + 3] = 1.0f;
            }
            if (lens == 1) lenses.Map(positions.data(), width, out, other.data());
            else lenses.Map(positions.data(), width, other.data(), out);
        };
        if (!m_pFlowRemap[lens]->Build(texels, false, width, rows[lens], frame.size[0], frame.size[1], frame.pitch[0],
                                       frame.pitch[1]))
            return false;
        m_pFlowRemap[lens]->SetKey(key);
    }
    return true;
}

bool CDGEqRectExpander::drawFlowLensesInMemory(RenderContext_t& context, int32_t pass, const TexRes_t& target,
                                               int32_t bandY0, int32_t bandRows, int32_t lens0First,
                                               int32_t lens1End) {
    const int32_t width = target.width;
    const int32_t height = target.height;
    const int32_t bandEnd = bandY0 + bandRows;
    if (!context.cpuRemap || pass != 0 || width < 1 || bandEnd < 1 || bandY0 >= height) return false;
    const CpuFrame_t* frame = frameInMemory(context);
    if (!frame || frame->pitch[1] != frame->pitch[2] || !(frame->size[1] == frame->size[2])) return false;
    // The flow seam draws lens 0 opaque wherever it shows, and blends the band itself.
    const LensPassParams_t params = lensPassParams(context.effect, true);
    LensSampleMapping_t mapping;
    bool samples = false;
    uint64_t key = lensPassKey(params, &mapping, &samples);
    key = (key ^ static_cast<uint64_t>(bandY0)) * 1099511628211ull;
    key = (key ^ static_cast<uint64_t>(bandRows)) * 1099511628211ull;
    // Frames with gyro samples map the lens passes anew with each frame: their lenses are drawn from
    // a grid of the corners, keeping no table; other frames' lenses from tables made once.
    const bool streamed = samples;
    // Lens 0 fills the rows above the band's end, lens 1 those from the band's first row down, or
    // those of them asked for: a table is made over all of them and draws those asked for.
    const bool fewer = lens0First > 0 || (lens1End >= 0 && lens1End < height);
    const int32_t lens0Rows = fewer ? std::clamp(lens0First, 0, bandY0) : 0;
    const int32_t lens1RowsEnd = fewer && lens1End >= 0 ? std::clamp(lens1End, bandEnd, height) : height;
    const int32_t firstRow[2] = {lens0Rows, bandY0};
    const int32_t rows[2] = {bandEnd - lens0Rows, lens1RowsEnd - bandY0};
    const int32_t tableFirstRow[2] = {0, bandY0};
    const int32_t tableRows[2] = {bandEnd, height - bandY0};
    if (streamed) {
        for (auto& remap : m_pFlowRemap) remap.reset();
        if (!m_pFlowLenses || m_nFlowLensKey != key) {
            m_pFlowLenses = makeLensPassMap(params, &mapping);
            m_nFlowLensKey = key;
        }
        if (!m_pFlowLenses->IsValid()) return false;
        ViewMapDesc_t texels;  // one quad over the whole picture: texel x at u = (x + 0.5) / width
        texels.kind = ViewMapDesc_t::Flat;
        texels.width = width;
        texels.height = height;
        for (int lens = 0; lens < 2; ++lens) {
            m_flowRows[lens] = TexelBlocks_t(width, height);
            for (int32_t row = firstRow[lens]; row < firstRow[lens] + rows[lens]; ++row) m_flowRows[lens].Mark(row, 0, width);
        }
        if (fewer) {
            m_flowGridRows = TexelBlocks_t(width, height);
            for (int32_t row = firstRow[0]; row < firstRow[1] + rows[1]; ++row) m_flowGridRows.Mark(row, 0, width);
        }
        m_lensGrid.Make(*m_pFlowLenses, texels, frame->size[0], &RenderWorkers(), fewer ? &m_flowGridRows : nullptr,
                        true);
        if (!m_pFlowStream) m_pFlowStream = std::make_unique<CCpuRemap>();
    } else {
        bool current = m_pFlowLenses && m_nFlowLensKey == key;
        for (int lens = 0; lens < 2; ++lens) {
            if (!m_pFlowRemap[lens]) m_pFlowRemap[lens] = std::make_unique<CCpuRemap>();
            current = current && m_pFlowRemap[lens]->Key() == key &&
                      m_pFlowRemap[lens]->Fits(width, tableRows[lens], frame->size[0], frame->size[1],
                                               frame->pitch[0], frame->pitch[1]);
        }
        if (!current && !buildFlowLensTables(*frame, params, key, width, height, tableFirstRow, tableRows))
            return false;
        for (int lens = 0; lens < 2 && fewer; ++lens) {
            // The rows asked for, of the table's.
            m_flowRows[lens] = TexelBlocks_t(width, tableRows[lens]);
            for (int32_t row = firstRow[lens]; row < firstRow[lens] + rows[lens]; ++row)
                m_flowRows[lens].Mark(row - tableFirstRow[lens], 0, width);
        }
    }
    RemapPlanes_t planes;
    for (int i = 0; i < 3; ++i) {
        planes.data[i] = frame->planes[i].data();
        planes.pitch[i] = static_cast<int32_t>(frame->pitch[i]);
    }
    const size_t stride = static_cast<size_t>(width) * 4;
    // A row and a few bytes more, which a lookup of the picture's last row reads at weight 0.
    m_flowPicture.resize(stride * (static_cast<size_t>(height) + 1) + 16);
    // Lens 1 first: its band rows are kept before lens 0 covers them.
    for (const int lens : {1, 0}) {
        if (streamed) {
            // The lens alone, with nothing over it.
            m_pFlowStream->SetGains(s_fLensGains[lens], s_fLensGains[lens]);
            const auto entries = [&](int32_t row, int32_t first, int32_t end, const RemapEntryShape_t& shape,
                                     const RemapSpanEntries_t& base, const RemapSpanEntries_t*) {
                m_lensGrid.SpanEntries(row, first, end, shape, lens == 1 ? &base : nullptr, lens == 0 ? &base : nullptr);
            };
            if (!m_pFlowStream->DrawStreamedEntries(entries, m_flowRows[lens], frame->size[0], frame->size[1], planes,
                                             context.frameKind, m_flowPicture.data(), stride, false))
                return false;
        } else {
            m_pFlowRemap[lens]->SetGains(s_fLensGains[lens], s_fLensGains[lens]);
            uint8_t* rowsOut = m_flowPicture.data() + stride * tableFirstRow[lens];
            m_pFlowRemap[lens]->Draw(planes, context.frameKind, rowsOut, stride, fewer ? &m_flowRows[lens] : nullptr);
        }
        if (bandRows == 0) continue;
        // The band's texels as three bytes each, in the order the target holds them.
        const cv::Mat bandRowsOut(bandRows, width, CV_8UC4, m_flowPicture.data() + stride * bandY0, stride);
        cv::cvtColor(bandRowsOut, m_flowBands[lens], cv::COLOR_BGRA2BGR);
    }
    return true;
}
