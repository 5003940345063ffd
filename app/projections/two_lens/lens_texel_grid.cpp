#include "app/projections/two_lens/lens_texel_grid.h"

#include <algorithm>

#include "common/base/worker_pool.h"

namespace two_lens {

namespace {

typedef float Float4 __attribute__((vector_size(16)));

inline Float4 Load(const LensCorner_t& corner) { return Float4{corner.u, corner.v, corner.radius, corner.angle}; }

}  // namespace

int32_t CLensTexelGrid::NodeTexel(int32_t i, int32_t size) { return std::min(i * kStep, size - 1); }

void CLensTexelGrid::Make(const CLensPassMap& lenses, const ViewMapDesc_t& texels, WorkerPool* helpers,
                          const TexelBlocks_t* wanted) {
    m_pLenses = &lenses;
    m_width = std::max(texels.width, 1);
    m_height = std::max(texels.height, 1);
    m_nodesAcross = Nodes(m_width);
    const int32_t nodesDown = Nodes(m_height);
    for (std::vector<LensCorner_t>& nodes : m_nodes) nodes.resize(static_cast<size_t>(m_nodesAcross) * nodesDown);
    // The node rows next to a wanted row.
    std::vector<uint8_t> needed(static_cast<size_t>(nodesDown), 1);
    if (wanted && wanted->width == m_width && wanted->height == m_height) {
        std::fill(needed.begin(), needed.end(), uint8_t{0});
        for (int32_t row = 0; row < m_height; ++row)
            if (wanted->RowMarked(row)) needed[row / kStep] = needed[std::min(row / kStep + 1, nodesDown - 1)] = 1;
    }
    const CViewMap map(texels);
    if (nodesDown <= 0) return;
    ForEachRun(helpers, static_cast<size_t>(nodesDown), 1, [&](size_t first, size_t) {
        const auto j = static_cast<int32_t>(first);
        if (!needed[first]) return;
        thread_local std::vector<float> row, positions;
        row.resize(static_cast<size_t>(m_width) * 4);
        positions.resize(static_cast<size_t>(m_nodesAcross) * 4);
        map.Row(NodeTexel(j, m_height), row.data());
        for (int32_t i = 0; i < m_nodesAcross; ++i)
            std::copy_n(row.data() + static_cast<size_t>(NodeTexel(i, m_width)) * 4, 4, positions.data() + i * 4);
        const size_t at = static_cast<size_t>(j) * m_nodesAcross;
        lenses.Corners(positions.data(), m_nodesAcross, m_nodes[1].data() + at, m_nodes[0].data() + at);
    });
}

void CLensTexelGrid::Span(int32_t row, int32_t first, int32_t end, float* lens1, float* lens0) const {
    first = std::max(first, 0);
    end = std::min(end, m_width);
    if (!m_pLenses || row < 0 || row >= m_height || first >= end) return;
    // The row between its two node rows, at the nodes the span needs: each node's corner and its
    // step to the next node's per texel, field by field.
    const int32_t j = row / kStep;
    const int32_t above = NodeTexel(j, m_height);
    const int32_t below = j + 1 < Nodes(m_height) ? NodeTexel(j + 1, m_height) : above;
    const float down = below > above ? static_cast<float>(row - above) / static_cast<float>(below - above) : 0.0f;
    const int32_t firstNode = first / kStep;
    const int32_t endNode = std::min((end - 1) / kStep + 2, m_nodesAcross);
    const auto nodes = static_cast<size_t>(endNode - firstNode);
    // Texel x lies between node x / kStep and the next, kStep texels apart but for the last pair.
    const auto texels = static_cast<size_t>(endNode - firstNode) * kStep;
    thread_local std::vector<Float4> atNodes;
    thread_local std::vector<float> start[4], step[4], fields[4];
    atNodes.resize(nodes);
    for (int f = 0; f < 4; ++f) {
        start[f].resize(nodes);
        step[f].resize(nodes);
        fields[f].resize(texels);
    }
    for (int lens = 0; lens < 2; ++lens) {
        const LensCorner_t* upper = m_nodes[lens].data() + static_cast<size_t>(j) * m_nodesAcross;
        const LensCorner_t* lower = m_nodes[lens].data() + static_cast<size_t>(below > above ? j + 1 : j) * m_nodesAcross;
        for (size_t n = 0; n < nodes; ++n) {
            const Float4 a = Load(upper[firstNode + n]), b = Load(lower[firstNode + n]);
            atNodes[n] = a + (b - a) * down;
        }
        for (size_t n = 0; n < nodes; ++n) {
            const auto i = static_cast<int32_t>(firstNode + n);
            const int32_t left = NodeTexel(i, m_width);
            const int32_t right = i + 1 < m_nodesAcross ? NodeTexel(i + 1, m_width) : left;
            const Float4 perTexel =
                right > left ? (atNodes[std::min(n + 1, nodes - 1)] - atNodes[n]) / static_cast<float>(right - left)
                             : Float4{0, 0, 0, 0};
            for (int f = 0; f < 4; ++f) {
                start[f][n] = atNodes[n][f];
                step[f][n] = perTexel[f];
            }
        }
        // Every texel of the nodes' intervals, kStep at a time (a vector loop each), from the span's
        // first interval on.
        for (int f = 0; f < 4; ++f) {
            float* __restrict out = fields[f].data();
            const float* __restrict a = start[f].data();
            const float* __restrict d = step[f].data();
            for (size_t n = 0; n < nodes; ++n)
                for (int32_t k = 0; k < kStep; ++k) out[n * kStep + k] = a[n] + d[n] * static_cast<float>(k);
        }
        const size_t skip = static_cast<size_t>(first - firstNode * kStep);
        m_pLenses->Place(lens, {fields[0].data() + skip, fields[1].data() + skip, fields[2].data() + skip,
                                fields[3].data() + skip},
                         end - first, lens == 1 ? lens1 : lens0);
    }
}

}  // namespace two_lens
