// CDGEqRectExpander: views of a stitched picture made in memory (the optical-flow seam's, or the
// stitch made for the filter), looked up on the CPU (see cpu_remap.h).
#include <algorithm>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "app/projections/two_lens/dg_eq_rect_expander.h"
#include "app/projections/two_lens/rotation_matrices.h"
#include "app/projections/two_lens/seam_alignment.h"
#include "app/render/render_workers.h"
#include "app/render/view_texels.h"
#include "common/base/debug_log.h"

using namespace two_lens;
using namespace qivexputil;

namespace {

constexpr uint64_t kPrime = 1099511628211ull;

uint64_t Mixed(uint64_t key, uint64_t value) { return (key ^ value) * kPrime; }

// A kernel that a half turn leaves as it is.
bool PointSymmetric(const float kernel[9]) {
    for (int i = 0; i < 4; ++i)
        if (kernel[i] != kernel[8 - i]) return false;
    return true;
}

// The view pass's "filter" kernel, as setColorAdjust hands it to the effect.
void FilterKernel(float kernel[9]) {
    constexpr float kIdentity[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
    std::copy_n(g_bColorAdjust ? g_fFilter : kIdentity, 9, kernel);
}

// The texel centres of a picture of `size` texels, each where the turn pass of `view` samples the
// picture it turns (the centre itself without a turn), as a view map of that picture.
ViewMapDesc_t TurnPassTexels(const ViewMapDesc_t& view, Size_t size) {
    ViewMapDesc_t texels;  // one quad over the whole picture: texel x's centre at u = (x + 0.5) / width
    texels.kind = ViewMapDesc_t::Flat;
    texels.width = size.width;
    texels.height = size.height;
    texels.turned = view.turned;
    std::copy_n(view.turnScale, 2, texels.turnScale);
    std::copy_n(view.turnAdd, 2, texels.turnAdd);
    std::copy_n(&view.turn[0][0], 9, &texels.turn[0][0]);
    return texels;
}

// The view of the picture the turn pass made, which it reads as it is.
ViewMapDesc_t WithoutTurn(const ViewMapDesc_t& view) {
    const ViewMapDesc_t none;
    ViewMapDesc_t unturned = view;
    unturned.turned = 0;
    std::copy_n(none.turnScale, 2, unturned.turnScale);
    std::copy_n(none.turnAdd, 2, unturned.turnAdd);
    std::copy_n(&none.turn[0][0], 9, &unturned.turn[0][0]);
    return unturned;
}

}  // namespace

CMatrix CDGEqRectExpander::flowTurn(bool withPose) {
    // The picture was stitched for Down; a pixel of direction e in the view's direction shows what
    // the Down picture holds at e x D(dir) x D(Down)^-1. The turn pass addresses its pixels with
    // the longitude mirrored (N), so the matrix it needs is N x D(dir) x D(Down)^T x N: the
    // identity for Down.
    const CMatrix pose = withPose && g_bFramePose ? g_frameMatrix : CMatrix();
    const CMatrix mirror = Diagonal(-1, 1, 1, 1);
    return pose * mirror * getViewDirMatrix(g_nViewDir) * Transposed(getViewDirMatrix(ViewDir_Down)) * mirror;
}

const CMatrix* CDGEqRectExpander::stitchTurn() {
    m_stitchTurn = s_bOpticalFlow ? flowTurn(true) : g_bFramePose ? g_frameMatrix : CMatrix();
    return IsIdentityPose(m_stitchTurn) ? nullptr : &m_stitchTurn;
}

uint64_t CDGEqRectExpander::pictureViewKey(const ViewMapDesc_t& view, Size_t picture) {
    return Mixed(Mixed(view.Key(), static_cast<uint64_t>(picture.width)), static_cast<uint64_t>(picture.height));
}

bool CDGEqRectExpander::pictureViewStreamed(const ViewMapDesc_t& view, Size_t picture) {
    const uint64_t key = pictureViewKey(view, picture);
    const bool still = m_viewStill.Count(key);
    const bool tableMade = m_pViewRemap && m_pViewRemap->Key() == key &&
                           m_pViewRemap->FitsPacked(view.width, view.height, picture, static_cast<uint32_t>(picture.width) * 4);
    return !still && !tableMade;
}

bool CDGEqRectExpander::drawPictureViewStreamed(RenderContext_t& context, const ViewMapDesc_t& view, Size_t picture,
                                                const uint8_t* texels, const TexelBlocks_t* filtered) {
    if (!m_pViewRemap) m_pViewRemap = std::make_unique<CCpuRemap>();
    if (!m_pViewRemap->SetColourEffect(viewColourEffect())) return false;
    float kernel[9];
    FilterKernel(kernel);
    // The view pass filters the stitched texture with a step of one of its texels.
    const CCpuRemap::StreamFilter_t filter{kernel, {m_stitched.width, m_stitched.height}, filtered};
    const CViewMap map(view);
    return m_pViewRemap->DrawPackedStreamed([&](int32_t row, float* out, float*) { map.Row(row, out); }, view.width,
                                            view.height, texels, picture, static_cast<uint32_t>(picture.width) * 4,
                                            context.target.swapChain->CpuPixels(),
                                            static_cast<size_t>(context.target.swapChain->GetWidth()) * 4, nullptr,
                                            g_bFilter && filtered ? &filter : nullptr);
}

CCpuRemap* CDGEqRectExpander::pictureViewFor(const ViewMapDesc_t& view, Size_t picture) {
    const uint32_t pitch = static_cast<uint32_t>(picture.width) * 4;
    const uint64_t key = pictureViewKey(view, picture);
    if (!m_pViewRemap) m_pViewRemap = std::make_unique<CCpuRemap>();
    if (m_pViewRemap->Key() != key || !m_pViewRemap->FitsPacked(view.width, view.height, picture, pitch)) {
        ++m_nTablesMade;
        const CViewMap map(view);
        if (!m_pViewRemap->BuildPacked([&](int32_t row, float* out, float*) { map.Row(row, out); }, view.width,
                                       view.height, picture, pitch))
            return nullptr;
        m_pViewRemap->SetKey(key);
    }
    if (!m_pViewRemap->SetColourEffect(viewColourEffect())) return nullptr;
    if (!g_bFilter) {
        m_pViewRemap->ClearFilter();
        return m_pViewRemap.get();
    }
    // The view pass filters the stitched texture with a step of one of its texels.
    float kernel[9];
    FilterKernel(kernel);
    if (!m_pViewRemap->SetFilter(kernel, {m_stitched.width, m_stitched.height})) return nullptr;
    return m_pViewRemap.get();
}

CCpuRemap* CDGEqRectExpander::turnPassFor(const ViewMapDesc_t& view, Size_t size, Size_t from,
                                          const TexelBlocks_t& texels) {
    if (texels.width != size.width || texels.height != size.height) return nullptr;
    const ViewMapDesc_t turned = TurnPassTexels(view, size);
    const uint32_t pitch = static_cast<uint32_t>(from.width) * 4;
    const uint64_t key = Mixed(turned.Key(), texels.Key());
    if (!m_pTurnRemap) m_pTurnRemap = std::make_unique<CCpuRemap>();
    if (m_pTurnRemap->Key() != key || !m_pTurnRemap->FitsPacked(size.width, size.height, from, pitch)) {
        // Each texel marked where the turn pass samples the picture it turns.
        const CViewMap map(turned);
        const auto texelRows = [&](int32_t row, float* out, float*) {
            std::fill(out, out + static_cast<size_t>(size.width) * 4, 0.0f);
            if (!texels.RowMarked(row)) return;
            thread_local std::vector<float> all;
            all.resize(static_cast<size_t>(size.width) * 4);
            map.Row(row, all.data());
            texels.ForSpans(row, [&](int32_t first, int32_t end) {
                std::copy(all.data() + static_cast<size_t>(first) * 4, all.data() + static_cast<size_t>(end) * 4,
                          out + static_cast<size_t>(first) * 4);
            });
        };
        ++m_nTablesMade;
        if (!m_pTurnRemap->BuildPacked(texelRows, size.width, size.height, from, pitch)) return nullptr;
        m_pTurnRemap->SetKey(key);
    }
    return m_pTurnRemap.get();
}

bool CDGEqRectExpander::drawFilteredStitchInMemory(RenderContext_t& context, const CpuFrame_t& frame,
                                                   const ViewMapDesc_t& view, const CLensPassMap& lenses,
                                                   uint64_t lensKey) {
    const Size_t size{m_stitched.width, m_stitched.height};
    if (!m_stitched.rtv || size.width < 2 || size.height < 2) return false;
    if (frame.pitch[1] != frame.pitch[2] || !(frame.size[1] == frame.size[2])) return false;
    // The filter's taps follow the texels of the picture the view samples: with a turn, the one the
    // turn pass makes, which is made here as well and read by the view as it is.
    const ViewMapDesc_t pictureView = view.turned ? WithoutTurn(view) : view;
    // Only the texels the view reads of it (the filter's neighbours included) are made: those its
    // table reads, or for a view that moves with every frame (drawn without a table) those a grid of
    // it reaches.
    const bool streamed = pictureViewStreamed(pictureView, size) &&
                          MarkViewTexels(pictureView, size, 1, &m_viewTexels, &RenderWorkers());
    CCpuRemap* picture = streamed ? nullptr : pictureViewFor(pictureView, size);
    if (!streamed && !picture) return false;
    const TexelBlocks_t& texels = streamed ? m_viewTexels : picture->SourceTexelsRead();
    if (texels.width != size.width || texels.height != size.height) return false;
    RemapPlanes_t planes;
    for (int i = 0; i < 3; ++i) {
        planes.data[i] = frame.planes[i].data();
        planes.pitch[i] = static_cast<int32_t>(frame.pitch[i]);
    }
    const size_t stride = static_cast<size_t>(size.width) * 4;
    // A row and a few bytes more, which a lookup reads at weight 0.
    m_stitchPicture.resize(stride * (static_cast<size_t>(size.height) + 1) + 16);
    uint64_t key = Mixed(Mixed(lensKey, static_cast<uint64_t>(size.width)), static_cast<uint64_t>(size.height));
    const bool samples = g_nFramePoints > 0 && g_pFramePoints;
    if (view.turned || samples) {
        // The lens passes (gyro samples) or the turn (the frame's pose) change with every frame: each
        // texel is made straight from the lens pictures, where the turn pass would sample the stitch
        // there, through a grid of the lens passes' corners, keeping no table.
        if (!m_pStitchRemap || m_pStitchRemap->IsBuilt()) m_pStitchRemap = std::make_unique<CCpuRemap>();
        m_lensGrid.Make(lenses, TurnPassTexels(view, size), frame.size[0], &RenderWorkers(), &texels);
        m_pStitchRemap->SetGains(s_fLensGains[1], s_fLensGains[0]);
        // The grid's spans straight into the draw's entries, without coordinates between.
        const auto entries = [&](int32_t row, int32_t first, int32_t end, const RemapEntryShape_t& shape,
                                 const RemapSpanEntries_t& lens1, const RemapSpanEntries_t* lens0) {
            m_lensGrid.SpanEntries(row, first, end, shape, &lens1, lens0);
        };
        if (!m_pStitchRemap->DrawStreamedEntries(entries, texels, frame.size[0], frame.size[1], planes,
                                                 context.frameKind, m_stitchPicture.data(), stride))
            return false;
    } else {
        if (!m_pStitchRemap) m_pStitchRemap = std::make_unique<CCpuRemap>();
        if (m_pStitchRemap->Key() != key || !m_pStitchRemap->Fits(size.width, size.height, frame.size[0],
                                                                  frame.size[1], frame.pitch[0], frame.pitch[1])) {
            // Each texel's centre of the stitched picture through both lens passes: lens 1 below,
            // lens 0 over it with its fall across the seam.
            const CViewMap map(TurnPassTexels(ViewMapDesc_t{}, size));
            const int32_t width = size.width;
            const auto texelRows = [&](int32_t row, float* lens1, float* lens0) {
                thread_local std::vector<float> positions;
                positions.resize(static_cast<size_t>(width) * 4);
                map.Row(row, positions.data());
                lenses.Map(positions.data(), width, lens1, lens0);
            };
            ++m_nTablesMade;
            if (!m_pStitchRemap->Build(texelRows, true, size.width, size.height, frame.size[0], frame.size[1],
                                       frame.pitch[0], frame.pitch[1]))
                return false;
            m_pStitchRemap->SetKey(key);
        }
        m_pStitchRemap->SetGains(s_fLensGains[1], s_fLensGains[0]);
        m_pStitchRemap->Draw(planes, context.frameKind, m_stitchPicture.data(), stride, &texels);
    }
    if (streamed) return drawPictureViewStreamed(context, pictureView, size, m_stitchPicture.data(), &texels);
    picture->DrawPacked(m_stitchPicture.data(), context.target.swapChain->CpuPixels(),
                        static_cast<size_t>(context.target.swapChain->GetWidth()) * 4);
    return true;
}

bool CDGEqRectExpander::makeFlowPicture(RenderContext_t& context, const TexRes_t& target, int32_t lens0First,
                                        int32_t lens1End) {
    float angles[3] = {0, 0, 0};
    GetSeamAngles(g_nLensType, &angles[0], &angles[1], &angles[2]);
    const SeamBand band = seamBandRows(target.height, angles[0], angles[1]);
    if (!drawFlowLensesInMemory(context, 0, target, band.y0, band.h, lens0First, lens1End)) return false;
    if (band.h > 0) {
        const size_t stride = static_cast<size_t>(target.width) * 4;
        alignSeamBand(m_flowBands[0], m_flowBands[1], m_flowJoined, target.height, band.y0,
                      angles[2] + s_fStitchAngle, m_bNarrowSeam ? 1.0f : 4.0f);
        cv::Mat bandRows(band.h, target.width, CV_8UC4, m_flowPicture.data() + stride * band.y0, stride);
        cv::cvtColor(m_flowJoined, bandRows, cv::COLOR_BGR2BGRA);  // the fourth byte 255
    }
    // Rows left out are not this frame's: the picture is made again for anything else that reads it.
    m_bFlowPictureCurrent = lens0First <= 0 && (lens1End < 0 || lens1End >= target.height);
    m_bFlowPictureTurned = false;
    return true;
}

bool CDGEqRectExpander::drawFlowViewInMemory(RenderContext_t& context) {
    if (m_bSubViews || m_bCalibViews || !m_stitched.rtv || !m_lensTarget.rtv) return false;
    const Size_t window{context.target.swapChain->GetWidth(), context.target.swapChain->GetHeight()};
    ViewMapDesc_t view;
    if (!(window == m_szRender) || !describeViewMap(window, &view)) return false;
    // The picture is stitched for Down, into the lens target where the turn pass then turns it.
    const CMatrix* turn = stitchTurn();
    const TexRes_t& target = turn ? m_lensTarget : m_stitched;
    // The filter's taps follow the turned picture's texels: those of a picture turned round are the
    // same ones backwards, which a point-symmetric kernel does not tell apart; any other turn is
    // made in memory as the turn pass makes it.
    bool turnInMemory = false;
    if (g_bFilter && turn) {
        float kernel[9];
        FilterKernel(kernel);
        turnInMemory = !IsHalfTurnAboutZ(*turn) || !PointSymmetric(kernel);
        if (!turnInMemory && (m_lensTarget.width != m_stitched.width || m_lensTarget.height != m_stitched.height))
            return false;
    }
    if (!turnInMemory) {
        m_pTurnRemap.reset();
        m_turnedPicture = {};
    }
    const Size_t flowSize{target.width, target.height};
    const bool viewStreamed = !turnInMemory && pictureViewStreamed(view, flowSize);
    // A new frame whose lenses are mapped anew (gyro samples), or whose view moved since the frame
    // before (the frame's pose, a drag, the wheel), draws most of the view straight from the lenses
    // and makes only the stitch about the seam: the rest of the stitched picture would be made for
    // one lookup. A frame drawn again (a view moved while the movie is paused) is stitched whole once
    // and looked up again.
    const bool samples = g_nFramePoints > 0 && g_pFramePoints;
    if (!g_bFilter && m_bDirty && (samples || (viewStreamed && m_viewStill.Changed()))) {
        bool drawn = false;
        try {
            drawn = drawFlowViewFromLenses(context, view, target);
        } catch (const cv::Exception& e) {
            LogPrint(1, "CDGEqRectExpander::drawFlowViewInMemory", __LINE__, "OpenCV: %s\n", e.what());
        }
        if (drawn) {
            ++m_nFlowViewsFromLenses;
            m_bFlowLensesOnCpu = true;
            m_bDirty = 0;
            m_bFlowTextureStale = true;  // the rasteriser makes its own picture when it needs one
            return true;
        }
        m_bFlowPictureCurrent = false;
    }
    if (m_bDirty || !m_bFlowPictureCurrent) {
        try {
            if (!makeFlowPicture(context, target)) return false;
        } catch (const cv::Exception& e) {
            LogPrint(1, "CDGEqRectExpander::drawFlowViewInMemory", __LINE__, "OpenCV: %s\n", e.what());
            m_bFlowPictureCurrent = false;
            return false;
        }
        m_bFlowLensesOnCpu = true;
        m_bDirty = 0;
        m_bFlowTextureStale = true;  // uploaded when the rasteriser needs it
    }
    if (m_bFlowPictureTurned) {
        // The rasteriser's last upload turned it round in memory.
        auto* texels = reinterpret_cast<uint32_t*>(m_flowPicture.data());
        std::reverse(texels, texels + static_cast<size_t>(target.width) * target.height);
        m_bFlowPictureTurned = false;
    }
    if (turnInMemory) return drawTurnedFlowViewInMemory(context, view, {target.width, target.height});
    // A view that moves with every frame (or a picture the frame's pose turns otherwise each time) is
    // looked up without a table; with the filter, over the texels a grid of it reaches.
    if (viewStreamed && (!g_bFilter || MarkViewTexels(view, flowSize, 1, &m_viewTexels, &RenderWorkers())))
        return drawPictureViewStreamed(context, view, flowSize, m_flowPicture.data(), g_bFilter ? &m_viewTexels : nullptr);
    CCpuRemap* picture = pictureViewFor(view, flowSize);
    if (!picture) return false;
    picture->DrawPacked(m_flowPicture.data(), context.target.swapChain->CpuPixels(),
                        static_cast<size_t>(context.target.swapChain->GetWidth()) * 4);
    return true;
}

bool CDGEqRectExpander::drawTurnedFlowViewInMemory(RenderContext_t& context, const ViewMapDesc_t& view,
                                                   Size_t flowSize) {
    const Size_t size{m_stitched.width, m_stitched.height};
    if (size.width < 2 || size.height < 2) return false;
    // The view of the turned picture first: it says which rows of it the view reads.
    const ViewMapDesc_t pictureView = WithoutTurn(view);
    const bool streamed = pictureViewStreamed(pictureView, size) &&
                          MarkViewTexels(pictureView, size, 1, &m_viewTexels, &RenderWorkers());
    CCpuRemap* picture = streamed ? nullptr : pictureViewFor(pictureView, size);
    if (!streamed && !picture) return false;
    const TexelBlocks_t& texels = streamed ? m_viewTexels : picture->SourceTexelsRead();
    const size_t stride = static_cast<size_t>(size.width) * 4;
    // A row and a few bytes more, which the view's lookup reads at weight 0.
    m_turnedPicture.resize(stride * (static_cast<size_t>(size.height) + 1) + 16);
    if (!turnFlowPicture(view, size, flowSize, texels)) return false;
    if (streamed) return drawPictureViewStreamed(context, pictureView, size, m_turnedPicture.data(), &texels);
    picture->DrawPacked(m_turnedPicture.data(), context.target.swapChain->CpuPixels(),
                        static_cast<size_t>(context.target.swapChain->GetWidth()) * 4);
    return true;
}

bool CDGEqRectExpander::turnFlowPicture(const ViewMapDesc_t& view, Size_t size, Size_t from,
                                        const TexelBlocks_t& texels) {
    if (texels.width != size.width || texels.height != size.height) return false;
    const ViewMapDesc_t turned = TurnPassTexels(view, size);
    const uint32_t pitch = static_cast<uint32_t>(from.width) * 4;
    const size_t stride = static_cast<size_t>(size.width) * 4;
    const uint64_t key = Mixed(turned.Key(), texels.Key());
    const bool still = m_turnStill.Count(key);
    if (!still && !(m_pTurnRemap && m_pTurnRemap->Key() == key &&
                    m_pTurnRemap->FitsPacked(size.width, size.height, from, pitch))) {
        // A turn that changes with every frame (the frame's pose), or texels that do (a view that
        // moves), is made without a table.
        if (!m_pTurnRemap) m_pTurnRemap = std::make_unique<CCpuRemap>();
        const CViewMap map(turned);
        return m_pTurnRemap->DrawPackedStreamed([&](int32_t row, float* out, float*) { map.Row(row, out); },
                                                size.width, size.height, m_flowPicture.data(), from, pitch,
                                                m_turnedPicture.data(), stride, &texels);
    }
    CCpuRemap* turn = turnPassFor(view, size, from, texels);
    if (!turn) return false;
    turn->DrawPacked(m_flowPicture.data(), m_turnedPicture.data(), stride, &texels);
    return true;
}
