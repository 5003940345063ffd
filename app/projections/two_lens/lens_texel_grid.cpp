#include "app/projections/two_lens/lens_texel_grid.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>

#include "app/render/fast_trig.h"
#include "app/render/vector_clones.h"
#include "common/base/worker_pool.h"

namespace two_lens {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

using Float4 = CLensTexelGrid::Float4;

inline Float4 Load(const LensCorner_t& corner) { return Float4{corner.u, corner.v, corner.radius, corner.angle}; }

// Every texel of `nodes` intervals of kStep texels: the field at node n, ramped by kStep texels to
// node n + 1's (atNodes holds nodes + 1 values), each a vector loop with the step known to the
// compiler (made for each processor the clones below are).
template <int32_t kStep>
__attribute__((always_inline)) inline void Ramps(const float* __restrict atNodes, size_t nodes, float* __restrict out) {
    // A step is a power of 2: times its inverse is the same number as over it.
    constexpr float kPerStep = 1.0f / static_cast<float>(kStep);
    for (size_t n = 0; n < nodes; ++n) {
        const float start = atNodes[n], perTexel = (atNodes[n + 1] - atNodes[n]) * kPerStep;
        for (int32_t k = 0; k < kStep; ++k) out[n * kStep + k] = start + perTexel * static_cast<float>(k);
    }
}

ORVIKA_VECTOR_CLONES void Ramps(int32_t step, const float* atNodes, size_t nodes, float* out) {
    switch (step) {
    case 8: Ramps<8>(atNodes, nodes, out); break;
    case 4: Ramps<4>(atNodes, nodes, out); break;
    default: Ramps<2>(atNodes, nodes, out); break;
    }
}

// The direction on the unit sphere of a position of the stitched picture (4 floats): longitude
// 2 pi s, latitude pi (0.5 - t). A position the view does not show has one of its own.
inline Float4 DirectionOf(const float* position) {
    // The longitude half a turn on, into the range of FastSinCos: its sine and cosine change sign.
    const float s = std::clamp(position[0], -0.25f, 1.25f), t = std::clamp(position[1], 0.0f, 1.0f);
    float sinLongitude, cosLongitude, sinLatitude, cosLatitude;
    FastSinCos(2.0f * kPi * s - kPi, &sinLongitude, &cosLongitude);
    FastSinCos(kPi * (0.5f - t), &sinLatitude, &cosLatitude);
    return Float4{-cosLatitude * sinLongitude, sinLatitude, -cosLatitude * cosLongitude, 0.0f};
}

// The directions of `count` such positions.
ORVIKA_VECTOR_CLONES void Directions(const float* __restrict positions, int32_t count, Float4* __restrict out) {
    for (int32_t i = 0; i < count; ++i) out[i] = DirectionOf(positions + 4 * i);
}

// The longest side of the cell of these directions (upper left, upper right, lower left, lower
// right) as a chord of the unit sphere.
float Reach(const Float4& upperLeft, const Float4& upperRight, const Float4& lowerLeft, const Float4& lowerRight) {
    const auto chordSquared = [](const Float4& a, const Float4& b) {
        const Float4 d = a - b;
        return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    };
    return std::sqrt(std::max({chordSquared(upperLeft, upperRight), chordSquared(lowerLeft, lowerRight),
                               chordSquared(upperLeft, lowerLeft), chordSquared(upperRight, lowerRight)}));
}

}  // namespace

CLensTexelGrid::CLensTexelGrid() = default;
CLensTexelGrid::~CLensTexelGrid() = default;

void CLensTexelGrid::Make(const CLensPassMap& lenses, const ViewMapDesc_t& texels, Size_t lensPair,
                          WorkerPool* helpers, const TexelBlocks_t* wanted, bool apart) {
    m_pLenses = &lenses;
    m_bApart = apart;
    m_bView = false;
    m_step = kStep;
    m_width = std::max(texels.width, 1);
    m_height = std::max(texels.height, 1);
    m_nodesAcross = nodes(m_width);
    m_pView = std::make_unique<CViewMap>(texels);
    // The node rows next to a wanted row.
    const int32_t nodesDown = nodes(m_height);
    std::vector<uint8_t> needed;
    if (wanted && wanted->width == m_width && wanted->height == m_height) {
        needed.assign(static_cast<size_t>(nodesDown), 0);
        for (int32_t row = 0; row < m_height; ++row)
            if (wanted->RowMarked(row))
                needed[row / m_step] = needed[std::min(row / m_step + 1, nodesDown - 1)] = 1;
    }
    makeNodes(*m_pView, helpers, needed, false);
    findCellNeeds(needed, 0.0f, lensPair, helpers);
}

void CLensTexelGrid::MakeForView(const CLensPassMap& lenses, const ViewMapDesc_t& view, WorkerPool* helpers,
                                 Size_t lensPair) {
    m_pLenses = &lenses;
    m_bApart = false;
    m_bView = true;
    m_width = std::max(view.width, 1);
    m_height = std::max(view.height, 1);
    m_pView = std::make_unique<CViewMap>(view);
    // kStep texels of the stitched picture (as wide as the lens pair) across, a little more so that
    // a view of it at half its size takes every fourth pixel, as a chord of the unit sphere.
    const float widest =
        1.02f * static_cast<float>(kStep) * 2.0f * kPi / static_cast<float>(std::max(lensPair.width, 1));
    // How far the cells reach depends on the view's spacing alone: a view turned since its step was
    // judged (a drag, a frame's pose or samples) takes that step again.
    const uint64_t spacing = (view.SpacingKey() ^ static_cast<uint64_t>(std::max(lensPair.width, 1))) * 1099511628211ull;
    if (m_bStepJudged && spacing == m_judgedSpacing) {
        m_step = m_viewStep;
        m_nodesAcross = nodes(m_width);
        makeNodes(*m_pView, helpers, {}, false);
    } else {
        judgeViewStep(widest, helpers);
        m_judgedSpacing = spacing;
        m_bStepJudged = true;
        makeNodes(*m_pView, helpers, {}, true);
    }
    findCellNeeds({}, widest, lensPair, helpers);
}

void CLensTexelGrid::judgeViewStep(float widest, WorkerPool* helpers) {
    // The coarsest step (kStep, then half of it, down to 2) of which few cells are too wide: a few
    // (a fish-eye's rim) are cheaper mapped exactly than a finer grid everywhere. The grid is placed
    // at the step the last view of this size took, and the coarser steps are judged on its nodes.
    const bool sameSize = m_viewSize.width == m_width && m_viewSize.height == m_height;
    m_viewSize = {m_width, m_height};
    m_step = sameSize ? m_viewStep : kStep;
    m_nodesAcross = nodes(m_width);
    makePositions(*m_pView, helpers, true);
    const auto fewWide = [&](int32_t step) { return step <= 2 || !tooManyWideCells(step, widest, helpers); };
    int32_t coarser = 0;
    for (int32_t step = kStep; step > m_step && !coarser; step /= 2)
        if (fewWide(step)) coarser = step;
    if (coarser) {
        m_step = coarser;
        m_nodesAcross = nodes(m_width);
        makePositions(*m_pView, helpers, true);
    }
    while (!coarser && !fewWide(m_step)) {
        m_step /= 2;
        m_nodesAcross = nodes(m_width);
        makePositions(*m_pView, helpers, true);
    }
    m_viewStep = m_step;
}

bool CLensTexelGrid::tooManyWideCells(int32_t step, float widest, WorkerPool* helpers) const {
    // The grid at `step` (a multiple of m_step) is every (step / m_step)-th node of this one, and
    // its last.
    const int32_t every = step / m_step;
    const auto count = [&](int32_t size) { return (size - 1 + step - 1) / step + 1; };
    const int32_t across = count(m_width), down = count(m_height);
    if (across < 2 || down < 2) return false;
    const int32_t nodesDown = nodes(m_height);
    const auto node = [&](int32_t i, int32_t j) {
        return static_cast<size_t>(std::min(j * every, nodesDown - 1)) * m_nodesAcross +
               static_cast<size_t>(std::min(i * every, m_nodesAcross - 1));
    };
    std::atomic<size_t> wide{0};
    ForEachRun(helpers, static_cast<size_t>(down - 1), 1, [&](size_t first, size_t) {
        const auto j = static_cast<int32_t>(first);
        size_t rowWide = 0;
        for (int32_t i = 0; i + 1 < across; ++i) {
            const size_t corners[4] = {node(i, j), node(i + 1, j), node(i, j + 1), node(i + 1, j + 1)};
            if (m_shown[corners[0]] && m_shown[corners[1]] && m_shown[corners[2]] && m_shown[corners[3]])
                rowWide += reach(corners) > widest;
        }
        wide += rowWide;
    });
    return wide * 4 > static_cast<size_t>(across - 1) * static_cast<size_t>(down - 1);
}

float CLensTexelGrid::reach(const size_t corners[4]) const {
    return Reach(m_directions[corners[0]], m_directions[corners[1]], m_directions[corners[2]], m_directions[corners[3]]);
}

float CLensTexelGrid::cellReach(size_t upperLeft) const {
    // Worked out for the few cells that need it, from their nodes' positions.
    const size_t lower = upperLeft + m_nodesAcross;
    const auto direction = [&](size_t node) { return DirectionOf(m_positions.data() + node * 4); };
    return Reach(direction(upperLeft), direction(upperLeft + 1), direction(lower), direction(lower + 1));
}

void CLensTexelGrid::sizePositions(bool directions) {
    const size_t count = static_cast<size_t>(m_nodesAcross) * nodes(m_height);
    m_nodeColumns.resize(static_cast<size_t>(m_nodesAcross));
    for (int32_t i = 0; i < m_nodesAcross; ++i) m_nodeColumns[i] = nodeTexel(i, m_width);
    m_positions.resize(count * 4);
    m_shown.resize(count);
    m_directions.resize(directions ? count : 0);
}

void CLensTexelGrid::positionRow(const CViewMap& map, int32_t j, bool directions) {
    const size_t at = static_cast<size_t>(j) * m_nodesAcross;
    float* positions = m_positions.data() + at * 4;
    map.Pixels(nodeTexel(j, m_height), m_nodeColumns.data(), m_nodesAcross, positions);
    for (int32_t i = 0; i < m_nodesAcross; ++i) {
        const float* position = positions + static_cast<size_t>(i) * 4;
        m_shown[at + i] = position[2] > 0.5f && std::isfinite(position[0]) && std::isfinite(position[1]);
    }
    if (directions) Directions(positions, m_nodesAcross, m_directions.data() + at);
}

void CLensTexelGrid::makePositions(const CViewMap& map, WorkerPool* helpers, bool directions) {
    sizePositions(directions);
    ForEachRun(helpers, static_cast<size_t>(nodes(m_height)), 1,
               [&](size_t first, size_t) { positionRow(map, static_cast<int32_t>(first), directions); });
}

void CLensTexelGrid::nodeRow(int32_t j) {
    const size_t at = static_cast<size_t>(j) * m_nodesAcross;
    m_pLenses->Corners(m_positions.data() + at * 4, m_nodesAcross, m_nodes[1].data() + at, m_nodes[0].data() + at);
    // Each lens's weight at the nodes, as its stage gives it.
    thread_local std::vector<float> fields[4], placed;
    for (std::vector<float>& field : fields) field.resize(static_cast<size_t>(m_nodesAcross));
    placed.resize(static_cast<size_t>(m_nodesAcross) * 4);
    for (int lens = 0; lens < 2; ++lens) {
        const LensCorner_t* corners = m_nodes[lens].data() + at;
        for (int32_t i = 0; i < m_nodesAcross; ++i) {
            fields[0][i] = corners[i].u;
            fields[1][i] = corners[i].v;
            fields[2][i] = corners[i].radius;
            fields[3][i] = corners[i].angle;
        }
        m_pLenses->Place(lens, {fields[0].data(), fields[1].data(), fields[2].data(), fields[3].data()}, m_nodesAcross,
                         placed.data());
        for (int32_t i = 0; i < m_nodesAcross; ++i) m_weights[lens][at + i] = placed[4 * static_cast<size_t>(i) + 3];
    }
}

void CLensTexelGrid::centreRow(const CViewMap& map, int32_t j, const std::vector<int32_t>& columns) {
    const int32_t across = cellsAcross();
    thread_local std::vector<float> positions;
    positions.resize(static_cast<size_t>(across) * 4);
    map.Pixels(cellCentre(j, m_height), columns.data(), across, positions.data());
    const size_t at = static_cast<size_t>(j) * across;
    m_pLenses->Corners(positions.data(), across, m_centres[1].data() + at, m_centres[0].data() + at);
}

void CLensTexelGrid::makeNodes(const CViewMap& map, WorkerPool* helpers, const std::vector<uint8_t>& needed,
                               bool placed) {
    const int32_t nodesDown = nodes(m_height);
    const size_t count = static_cast<size_t>(m_nodesAcross) * nodesDown;
    if (!placed) sizePositions(false);
    for (std::vector<LensCorner_t>& lensNodes : m_nodes) lensNodes.resize(count);
    for (std::vector<float>& lensWeights : m_weights) lensWeights.resize(count);
    const int32_t across = cellsAcross(), rows = cellRows();
    for (std::vector<LensCorner_t>& centres : m_centres) centres.resize(static_cast<size_t>(across) * rows);
    const bool cells = m_nodesAcross >= 2 && nodesDown >= 2;
    std::vector<int32_t> columns(static_cast<size_t>(across));
    for (int32_t i = 0; i < across; ++i) columns[i] = cellCentre(i, m_width);
    // Node row j and the centres of cell row j (below it) at once: the centres need no nodes.
    ForEachRun(helpers, static_cast<size_t>(nodesDown), 1, [&](size_t first, size_t) {
        const auto j = static_cast<int32_t>(first);
        if (needed.empty() || needed[first]) {
            if (!placed) positionRow(map, j, false);
            nodeRow(j);
        }
        if (cells && j < rows && (needed.empty() || (needed[first] && needed[first + 1]))) centreRow(map, j, columns);
    });
}

void CLensTexelGrid::findCellNeeds(const std::vector<uint8_t>& needed, float widest, Size_t lensPair,
                                   WorkerPool* helpers) {
    const int32_t across = cellsAcross(), rows = cellRows();
    constexpr uint8_t kBoth = kLens0 | kLens1;
    m_cells.assign(static_cast<size_t>(across) * rows, kBoth);
    m_cellRowAny.assign(static_cast<size_t>(rows), kBoth);
    m_cellRowAll.assign(static_cast<size_t>(rows), kBoth);
    m_nExactCells = 0;
    // A grid of one node across or down has no cells: its rows are taken as they are.
    if (m_nodesAcross < 2 || nodes(m_height) < 2) return;
    // A view's cells reach as far as its pixels do; a picture's as far as kStep of its texels.
    const bool view = m_bView;
    // A corner's u runs over half the lens pair's width (each lens fills half of it), its v over
    // the whole height.
    const float texelsU = 0.5f * static_cast<float>(lensPair.width), texelsV = static_cast<float>(lensPair.height);
    std::atomic<size_t> exact{0};
    ForEachRun(helpers, static_cast<size_t>(rows), 1, [&](size_t first, size_t) {
        const auto j = static_cast<int32_t>(first);
        if (!needed.empty() && (!needed[first] || !needed[first + 1])) return;
        size_t rowExact = 0;
        uint8_t any = 0, all = kBoth | kExact;
        const int32_t top = nodeTexel(j, m_height), bottom = nodeTexel(j + 1, m_height);
        const float down = bottom > top ? static_cast<float>(cellCentre(j, m_height) - top) / static_cast<float>(bottom - top)
                                        : 0.0f;
        for (int32_t i = 0; i < across; ++i) {
            const size_t corners[4] = {static_cast<size_t>(j) * m_nodesAcross + i,
                                       static_cast<size_t>(j) * m_nodesAcross + i + 1,
                                       static_cast<size_t>(j + 1) * m_nodesAcross + i,
                                       static_cast<size_t>(j + 1) * m_nodesAcross + i + 1};
            // The interpolation is a mean of the corners weighted by how near they are: a lens that
            // weighs nothing at any corner weighs nothing inside (its circle and its fall are
            // convex there), and lens 0 opaque at every corner covers the whole cell.
            float least[2] = {1.0f, 1.0f}, most[2] = {0.0f, 0.0f};
            int shown = 0;
            for (const size_t n : corners) {
                shown += m_shown[n];
                for (int lens = 0; lens < 2; ++lens) {
                    least[lens] = std::min(least[lens], m_weights[lens][n]);
                    most[lens] = std::max(most[lens], m_weights[lens][n]);
                }
            }
            uint8_t need = 0;
            if (most[0] > 0.0f) need |= kLens0;
            if (most[1] > 0.0f && (m_bApart || least[0] < 1.0f)) need |= kLens1;
            bool missed[2] = {false, false};
            if (shown == 4) {
                // The interpolation at the cell's centre against the exact corners there, where
                // each lens shows: a part of a lens texel, more where the cell's pixels reach farther
                // than the grid's cells should (a small window of a large picture), as a part of a
                // texel is a smaller part of such a pixel.
                const int32_t left = nodeTexel(i, m_width), right = nodeTexel(i + 1, m_width);
                const float across01 =
                    right > left ? static_cast<float>(cellCentre(i, m_width) - left) / static_cast<float>(right - left) : 0.0f;
                // The tolerance is at least kCentreLensTexels: the cell's reach is worked out only
                // for a miss by more.
                float tolerance = -1.0f;
                for (int lens = 0; lens < 2; ++lens) {
                    if (!(need & (lens == 0 ? kLens0 : kLens1))) continue;
                    const std::vector<LensCorner_t>& nodes = m_nodes[lens];
                    const Float4 upper = Load(nodes[corners[0]]) + (Load(nodes[corners[1]]) - Load(nodes[corners[0]])) * across01;
                    const Float4 lower = Load(nodes[corners[2]]) + (Load(nodes[corners[3]]) - Load(nodes[corners[2]])) * across01;
                    const Float4 interpolated = upper + (lower - upper) * down;
                    const LensCorner_t& centre = m_centres[lens][static_cast<size_t>(j) * across + i];
                    const float missU = std::fabs(interpolated[0] - centre.u) * texelsU;
                    const float missV = std::fabs(interpolated[1] - centre.v) * texelsV;
                    const bool rough = missU > kCentreLensTexels || missV > kCentreLensTexels;
                    if (rough && tolerance < 0.0f)
                        tolerance = view ? kCentreLensTexels * std::max(1.0f, cellReach(corners[0]) / widest)
                                         : kCentreLensTexels;
                    missed[lens] = rough && (missU > tolerance || missV > tolerance);
                }
            }
            if (shown != 0 && (shown != 4 || missed[0] || missed[1])) {
                // Corners that disagree on whether the picture shows them fail either lens.
                const bool split = shown != 4;
                need |= kExact | (split || missed[0] ? kExactLens0 : 0) | (split || missed[1] ? kExactLens1 : 0);
                ++rowExact;
            }
            m_cells[static_cast<size_t>(j) * across + i] = need;
            any |= need;
            all &= need;
        }
        m_cellRowAny[first] = any;
        m_cellRowAll[first] = all;
        exact += rowExact;
    });
    m_nExactCells = exact;
}

void CLensTexelGrid::Span(int32_t row, int32_t first, int32_t end, float* lens1, float* lens0) const {
    first = std::max(first, 0);
    end = std::min(end, m_width);
    if (!m_pLenses || row < 0 || row >= m_height || first >= end) return;
    const SpanNodes nodes = spanNodes(row, first, end);
    const int32_t cellRow = nodes.cellRow;
    thread_local std::vector<float> fields[4];
    for (int lens = 0; lens < 2; ++lens) {
        float* out = lens == 1 ? lens1 : lens0;
        const uint8_t need = lens == 1 ? kLens1 : kLens0;
        if (!out) continue;
        if (!(m_cellRowAny[cellRow] & need)) {
            std::memset(out, 0, static_cast<size_t>(end - first) * 4 * sizeof(float));
            continue;
        }
        const auto place = [&](int32_t from, int32_t to) {
            const size_t at = static_cast<size_t>(from) - rampFields(nodes, lens, from, to, fields);
            m_pLenses->Place(lens, {fields[0].data() + at, fields[1].data() + at, fields[2].data() + at, fields[3].data() + at},
                             to - from, out + static_cast<size_t>(from - first) * 4);
        };
        const auto none = [&](int32_t from, int32_t to) {
            std::memset(out + static_cast<size_t>(from - first) * 4, 0, static_cast<size_t>(to - from) * 4 * sizeof(float));
        };
        if (m_cellRowAll[cellRow] & need) place(first, end);
        else placeNeeded(cellRow, need, first, end, place, none);
    }
    if (m_cellRowAny[cellRow] & kExact) exactSpan(row, first, end, lens1, lens0, [](int32_t, int32_t) {});
}

CLensTexelGrid::SpanNodes CLensTexelGrid::spanNodes(int32_t row, int32_t first, int32_t end) const {
    SpanNodes nodes;
    nodes.row = row;
    nodes.j = row / m_step;
    nodes.cellRow = std::min(nodes.j, cellRows() - 1);
    nodes.above = nodeTexel(nodes.j, m_height);
    nodes.below = nodes.j + 1 < this->nodes(m_height) ? nodeTexel(nodes.j + 1, m_height) : nodes.above;
    nodes.firstNode = first / m_step;
    nodes.count = std::min((end - 1) / m_step + 2, m_nodesAcross) - nodes.firstNode;
    return nodes;
}

size_t CLensTexelGrid::rampFields(const SpanNodes& nodes, int32_t lens, int32_t from, int32_t to,
                                  std::vector<float> (&fields)[4]) const {
    const auto nodeCount = static_cast<size_t>(nodes.count);
    for (std::vector<float>& field : fields) field.resize(nodeCount * static_cast<size_t>(m_step));
    // The span's intervals (from its first node's) that hold texels from .. to - 1.
    const auto firstInterval = static_cast<size_t>(from / m_step - nodes.firstNode);
    const size_t lastInterval = std::min(static_cast<size_t>((to - 1) / m_step - nodes.firstNode), nodeCount - 1);
    const size_t intervals = lastInterval + 1 - firstInterval;
    const int32_t above = nodes.above, below = nodes.below;
    const float down = below > above ? static_cast<float>(nodes.row - above) / static_cast<float>(below - above) : 0.0f;
    const LensCorner_t* upper = m_nodes[lens].data() + static_cast<size_t>(nodes.j) * m_nodesAcross + nodes.firstNode;
    const LensCorner_t* lower =
        m_nodes[lens].data() + static_cast<size_t>(below > above ? nodes.j + 1 : nodes.j) * m_nodesAcross + nodes.firstNode;
    // The row between its two node rows at the intervals' nodes, field by field; the span's last
    // node does not change towards the next.
    thread_local std::vector<float> atNodes[4];
    for (std::vector<float>& field : atNodes) field.resize(nodeCount + 1);
    const size_t lastNode = std::min(lastInterval + 1, nodeCount - 1);
    for (size_t n = firstInterval; n <= lastNode; ++n) {
        const Float4 a = Load(upper[n]), b = Load(lower[n]);
        const Float4 value = a + (b - a) * down;
        for (int f = 0; f < 4; ++f) atNodes[f][n] = value[f];
    }
    if (lastInterval + 1 == nodeCount)
        for (std::vector<float>& field : atNodes) field[nodeCount] = field[nodeCount - 1];
    // The grid's last cell may be narrower than a step: its texels are ramped over its own width.
    const int32_t lastCell = m_nodesAcross - 2;
    const auto lastCellHere = static_cast<size_t>(lastCell - nodes.firstNode);
    const bool narrow = lastCell >= nodes.firstNode && lastCellHere >= firstInterval && lastCellHere <= lastInterval &&
                        nodeTexel(lastCell + 1, m_width) - nodeTexel(lastCell, m_width) != m_step;
    const auto step = static_cast<size_t>(m_step);
    for (int f = 0; f < 4; ++f) {
        Ramps(m_step, atNodes[f].data() + firstInterval, intervals, fields[f].data() + firstInterval * step);
        if (narrow) {
            const size_t n = lastCellHere;
            const int32_t width = nodeTexel(lastCell + 1, m_width) - nodeTexel(lastCell, m_width);
            const float start = atNodes[f][n], perTexel = (atNodes[f][n + 1] - atNodes[f][n]) / static_cast<float>(width);
            // (The grid's last texel, its last node's, is among them.)
            for (size_t k = 0; k < step; ++k) fields[f][n * step + k] = start + perTexel * static_cast<float>(k);
        }
    }
    // Texel x lies between node x / m_step and the next, m_step texels apart but for the last pair.
    return static_cast<size_t>(nodes.firstNode) * step;
}

void CLensTexelGrid::SpanEntries(int32_t row, int32_t first, int32_t end, const RemapEntryShape_t& shape,
                                 const RemapSpanEntries_t* lens1, const RemapSpanEntries_t* lens0) const {
    const int32_t count = end - first;
    const int32_t from = std::max(first, 0), to = std::min(end, m_width);
    if (!m_pLenses || row < 0 || row >= m_height || from >= to) {
        for (const RemapSpanEntries_t* out : {lens1, lens0})
            if (out) RemapUncoveredEntries(count, *out);
        return;
    }
    const auto at = [](const RemapSpanEntries_t& out, int32_t offset) {
        return RemapSpanEntries_t{out.lumaOffsets + offset, out.chromaOffsets + offset, out.weights + offset,
                                  out.alpha + offset};
    };
    // Texels outside the grid show nothing.
    for (const RemapSpanEntries_t* out : {lens1, lens0}) {
        if (!out) continue;
        RemapUncoveredEntries(from - first, *out);
        RemapUncoveredEntries(end - to, at(*out, to - first));
    }
    const SpanNodes nodes = spanNodes(row, from, to);
    const int32_t cellRow = nodes.cellRow;
    thread_local std::vector<float> fields[4];
    for (int lens = 0; lens < 2; ++lens) {
        const RemapSpanEntries_t* out = lens == 1 ? lens1 : lens0;
        const uint8_t need = lens == 1 ? kLens1 : kLens0;
        if (!out) continue;
        if (!(m_cellRowAny[cellRow] & need)) {
            RemapUncoveredEntries(to - from, at(*out, from - first));
            continue;
        }
        const auto place = [&](int32_t a, int32_t b) {
            const size_t texel = static_cast<size_t>(a) - rampFields(nodes, lens, a, b, fields);
            m_pLenses->PlaceEntries(lens,
                                    {fields[0].data() + texel, fields[1].data() + texel, fields[2].data() + texel,
                                     fields[3].data() + texel},
                                    b - a, shape, at(*out, a - first));
        };
        const auto none = [&](int32_t a, int32_t b) { RemapUncoveredEntries(b - a, at(*out, a - first)); };
        if (m_cellRowAll[cellRow] & need) place(from, to);
        else placeNeeded(cellRow, need, from, to, place, none);
    }
    if (!(m_cellRowAny[cellRow] & kExact)) return;
    // The exact cells' coordinates, made into entries.
    thread_local std::vector<float> exact[2];
    for (std::vector<float>& coordinates : exact) coordinates.resize(static_cast<size_t>(to - from) * 4);
    exactSpan(row, from, to, lens1 ? exact[1].data() : nullptr, lens0 ? exact[0].data() : nullptr,
              [&](int32_t a, int32_t b) {
                  for (int lens = 0; lens < 2; ++lens) {
                      const RemapSpanEntries_t* out = lens == 1 ? lens1 : lens0;
                      if (out)
                          RemapEntriesOf(exact[lens].data() + static_cast<size_t>(a - from) * 4, b - a, shape,
                                         at(*out, a - first));
                  }
              });
}

template <class Place, class None>
void CLensTexelGrid::placeNeeded(int32_t j, uint8_t lens, int32_t first, int32_t end, const Place& place,
                                 const None& none) const {
    const int32_t across = cellsAcross();
    const uint8_t* cells = m_cells.data() + static_cast<size_t>(j) * across;
    const int32_t lastCell = std::min((end - 1) / m_step, across - 1);
    // The texels of cell i, the last cell's reaching past its right node.
    const auto from = [&](int32_t i) { return std::max(first, i * m_step); };
    const auto to = [&](int32_t i) { return std::min(end, i + 1 < across ? (i + 1) * m_step : m_width); };
    for (int32_t i = std::min(first / m_step, across - 1); i <= lastCell;) {
        const bool needed = cells[i] & lens;
        int32_t k = i;
        while (k + 1 <= lastCell && static_cast<bool>(cells[k + 1] & lens) == needed) ++k;
        const int32_t a = from(i), b = to(k);
        if (a < b) {
            if (needed) place(a, b);
            else none(a, b);
        }
        i = k + 1;
    }
}

template <class Mapped>
void CLensTexelGrid::exactSpan(int32_t row, int32_t first, int32_t end, float* lens1, float* lens0,
                               const Mapped& mapped) const {
    if (!m_pView) return;
    const int32_t across = cellsAcross();
    const int32_t cellRow = std::min(row / m_step, cellRows() - 1);
    const uint8_t* cells = m_cells.data() + static_cast<size_t>(cellRow) * across;
    thread_local std::vector<float> positions;
    bool rowMapped = false;
    const int32_t lastCell = std::min((end - 1) / m_step, across - 1);
    for (int32_t i = std::min(first / m_step, across - 1); i <= lastCell; ++i) {
        if (!(cells[i] & ((lens1 ? kExactLens1 : 0) | (lens0 ? kExactLens0 : 0)))) continue;
        if (!rowMapped) {
            positions.resize(static_cast<size_t>(m_width) * 4);
            m_pView->Row(row, positions.data());
            rowMapped = true;
        }
        const int32_t from = std::max(first, i * m_step);
        const int32_t to = std::min(end, i + 1 < across ? (i + 1) * m_step : m_width);
        if (from >= to) continue;
        const size_t out = static_cast<size_t>(from - first) * 4;
        // A lens left out is mapped into a scratch row.
        thread_local std::vector<float> scratch;
        scratch.resize(static_cast<size_t>(to - from) * 4);
        m_pLenses->Map(positions.data() + static_cast<size_t>(from) * 4, to - from,
                       lens1 ? lens1 + out : scratch.data(), lens0 ? lens0 + out : scratch.data());
        mapped(from, to);
    }
}

}  // namespace two_lens
