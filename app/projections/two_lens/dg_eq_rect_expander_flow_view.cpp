// CDGEqRectExpander: the optical-flow seam's view of a new frame that changes with every frame
// (its own gyro samples or pose, a view dragged or zoomed), most of it drawn straight from the
// lenses (see cpu_remap.h).
//
// Making the whole stitched picture and then looking the view up in it samples each pixel twice,
// and makes many texels the view does not show. Only the band about the seam needs the
// stitched picture (its alignment is made there); the rows above it are lens 0's alone and those
// below lens 1's, which the view samples straight from that lens.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "app/projections/two_lens/dg_eq_rect_expander.h"
#include "app/projections/two_lens/seam_alignment.h"
#include "app/render/render_workers.h"

using namespace two_lens;
using namespace qivexputil;

namespace {

enum FlowViewPart { kFromLens0 = 0, kFromLens1 = 1, kFromStitch = 2 };

// The sine of the latitude of a picture of `height` rows whose texel row coordinate (v height - 0.5)
// is `texelRow`.
float LatitudeSineOfRow(float texelRow, int32_t height) {
    const double v = (static_cast<double>(texelRow) + 0.5) / static_cast<double>(height);
    return static_cast<float>(std::sin((0.5 - std::clamp(v, 0.0, 1.0)) * std::numbers::pi));
}

// The texel row coordinate of a latitude's sine on a picture of `height` rows.
double TexelRowOfSine(float sine, int32_t height) {
    const double latitude = std::asin(std::clamp(static_cast<double>(sine), -1.0, 1.0));
    return (0.5 - latitude / std::numbers::pi) * static_cast<double>(height) - 0.5;
}

}  // namespace

bool CDGEqRectExpander::drawFlowViewFromLenses(RenderContext_t& context, const ViewMapDesc_t& view,
                                               const TexRes_t& target) {
    const int32_t height = target.height;
    if (target.width < 2 || height < 2 || view.width < 1 || view.height < 1) return false;
    const CpuFrame_t* frame = frameInMemory(context);
    if (!frame || frame->pitch[1] != frame->pitch[2] || !(frame->size[1] == frame->size[2])) return false;
    float angles[3] = {0, 0, 0};
    GetSeamAngles(g_nLensType, &angles[0], &angles[1], &angles[2]);
    const SeamBand band = seamBandRows(height, angles[0], angles[1]);
    const int32_t bandEnd = band.y0 + band.h;

    // Each block of the window by what its pixels read of the stitched picture: lens 0's rows alone
    // (above the band, the 2 x 2 lookup's lower row included), lens 1's alone (from the band's end
    // down), or else the picture; a row's margin on both for the sines' rounding.
    const float lens0Above = LatitudeSineOfRow(static_cast<float>(band.y0) - 2.0f, height);
    const float lens1Below = LatitudeSineOfRow(static_cast<float>(bandEnd) + 1.0f, height);
    const CViewMap map(view);
    for (TexelBlocks_t& blocks : m_flowViewBlocks) blocks = TexelBlocks_t(view.width, view.height);
    // Per row, the least and the greatest sine of the pixels its picture's blocks show.
    std::vector<float> leastSine(static_cast<size_t>(view.height), std::numeric_limits<float>::max());
    std::vector<float> greatestSine(static_cast<size_t>(view.height), std::numeric_limits<float>::lowest());
    ForEachRun(&RenderWorkers(), static_cast<size_t>(view.height), 16, [&](size_t first, size_t end) {
        thread_local std::vector<float> sines, shown;
        sines.resize(static_cast<size_t>(view.width));
        shown.resize(sines.size());
        for (auto row = static_cast<int32_t>(first); row < static_cast<int32_t>(end); ++row) {
            map.LatitudeSines(row, sines.data(), shown.data());
            for (int32_t x0 = 0; x0 < view.width; x0 += TexelBlocks_t::kBlock) {
                const int32_t x1 = std::min(x0 + TexelBlocks_t::kBlock, view.width);
                bool lens0 = true, lens1 = true;
                float least = std::numeric_limits<float>::max(), greatest = std::numeric_limits<float>::lowest();
                for (int32_t x = x0; x < x1; ++x) {
                    const float sine = sines[static_cast<size_t>(x)];
                    const bool shows = shown[static_cast<size_t>(x)] != 0.0f;
                    // A pixel that shows nothing is black from the picture.
                    lens0 = lens0 && shows && sine > lens0Above;
                    lens1 = lens1 && shows && sine < lens1Below;
                    if (!shows) continue;
                    least = std::min(least, sine);
                    greatest = std::max(greatest, sine);
                }
                const FlowViewPart part = lens0 ? kFromLens0 : lens1 ? kFromLens1 : kFromStitch;
                m_flowViewBlocks[part].Mark(row, x0, x1);
                if (part != kFromStitch) continue;
                leastSine[static_cast<size_t>(row)] = std::min(leastSine[static_cast<size_t>(row)], least);
                greatestSine[static_cast<size_t>(row)] = std::max(greatestSine[static_cast<size_t>(row)], greatest);
            }
        }
    });

    // The picture's rows the lookups of its blocks read (a row more each way for the sines'
    // rounding), the band's always.
    const float least = *std::min_element(leastSine.begin(), leastSine.end());
    const float greatest = *std::max_element(greatestSine.begin(), greatestSine.end());
    int32_t lens0First = band.y0, lens1End = bandEnd;
    if (least <= greatest) {
        lens0First = std::min(lens0First, static_cast<int32_t>(std::floor(TexelRowOfSine(greatest, height))) - 1);
        lens1End = std::max(lens1End, static_cast<int32_t>(std::floor(TexelRowOfSine(least, height))) + 3);
    }
    lens0First = std::clamp(lens0First, 0, band.y0);
    lens1End = std::clamp(lens1End, bandEnd, height);
    if (!makeFlowPicture(context, target, lens0First, lens1End)) return false;
    if (!m_pFlowLenses || !m_pFlowLenses->IsValid()) return false;

    // The lenses' blocks straight from the frame, each lens alone (as the picture holds it there).
    m_flowViewLensRows = TexelBlocks_t(view.width, view.height);
    for (int32_t row = 0; row < view.height; ++row)
        if (m_flowViewBlocks[kFromLens0].RowMarked(row) || m_flowViewBlocks[kFromLens1].RowMarked(row))
            m_flowViewLensRows.Mark(row, 0, view.width);
    m_flowViewGrid.Make(*m_pFlowLenses, view, frame->size[0], &RenderWorkers(), &m_flowViewLensRows, true);
    if (!m_pFlowViewStream) m_pFlowViewStream = std::make_unique<CCpuRemap>();
    if (!m_pFlowViewStream->SetColourEffect(viewColourEffect())) return false;
    RemapPlanes_t planes;
    for (int i = 0; i < 3; ++i) {
        planes.data[i] = frame->planes[i].data();
        planes.pitch[i] = static_cast<int32_t>(frame->pitch[i]);
    }
    uint8_t* out = context.target.swapChain->CpuPixels();
    const size_t stride = static_cast<size_t>(context.target.swapChain->GetWidth()) * 4;
    for (const int lens : {1, 0}) {
        m_pFlowViewStream->SetGains(s_fLensGains[lens], s_fLensGains[lens]);
        const auto entries = [&](int32_t row, int32_t first, int32_t end, const RemapEntryShape_t& shape,
                                 const RemapSpanEntries_t& base, const RemapSpanEntries_t*) {
            m_flowViewGrid.SpanEntries(row, first, end, shape, lens == 1 ? &base : nullptr, lens == 0 ? &base : nullptr);
        };
        const TexelBlocks_t& blocks = m_flowViewBlocks[lens == 0 ? kFromLens0 : kFromLens1];
        if (!m_pFlowViewStream->DrawStreamedEntries(entries, blocks, frame->size[0], frame->size[1], planes,
                                                    context.frameKind, out, stride, false))
            return false;
    }

    // The blocks about the band from the picture.
    if (!m_pViewRemap) m_pViewRemap = std::make_unique<CCpuRemap>();
    if (!m_pViewRemap->SetColourEffect(viewColourEffect())) return false;
    const Size_t flowSize{target.width, target.height};
    const TexelBlocks_t& stitchBlocks = m_flowViewBlocks[kFromStitch];
    // Only the blocks' pixels are mapped: the others of their rows are drawn from the lenses.
    const auto blockPixels = [&](int32_t row, float* coordinates, float*) {
        std::fill(coordinates, coordinates + static_cast<size_t>(view.width) * 4, 0.0f);
        thread_local std::vector<int32_t> columns;
        stitchBlocks.ForSpans(row, [&](int32_t first, int32_t end) {
            columns.resize(static_cast<size_t>(end - first));
            for (int32_t x = first; x < end; ++x) columns[static_cast<size_t>(x - first)] = x;
            map.Pixels(row, columns.data(), end - first, coordinates + static_cast<size_t>(first) * 4);
        });
    };
    return m_pViewRemap->DrawPackedStreamed(blockPixels, view.width, view.height, m_flowPicture.data(), flowSize,
                                            static_cast<uint32_t>(target.width) * 4, out, stride, &stitchBlocks);
}
