#pragma once
// Where the two lens passes sample the lens pictures for every texel of a stitched picture made in
// memory (or of its turn by the frame's pose, as the turn pass makes it), or for every pixel of a
// view of the stitched picture, for pictures whose lens passes, turn or view change with every
// frame: the lens meshes' corners are computed exactly (through the view and CLensPassMap) at every
// Step()-th texel across and down, and interpolated linearly between. The corners follow the
// direction of a texel smoothly (the meshes' triangles bend them by hundredths of a texel over a
// step), so the texels sample the lenses where the exact map does to within a small part of a
// texel, at a fraction of its cost.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/projections/two_lens/lens_pass_map.h"
#include "app/render/remap_entries.h"
#include "app/render/source_desc.h"
#include "app/render/texel_blocks.h"
#include "app/render/view_map.h"

class WorkerPool;

namespace two_lens {

class CLensTexelGrid {
public:
    // The stitched picture's step, and a view's coarsest.
    static constexpr int32_t kStep = 8;
    typedef float Float4 __attribute__((vector_size(16)));

    CLensTexelGrid();
    ~CLensTexelGrid();
    CLensTexelGrid(const CLensTexelGrid&) = delete;
    CLensTexelGrid& operator=(const CLensTexelGrid&) = delete;

    // The corners at the grid's texels of a picture whose texels' positions on the stitched picture
    // `texels` gives (a flat view map of the picture's own size, one quad over it, turned or not),
    // spread over `helpers` (null: the caller alone); only those Span will be asked for of the rows
    // `wanted` marks, when given (of the picture's size). lenses must outlive the grid's use.
    // apart: each lens's own picture is wanted whole (lens 1 also where lens 0 covers it). Each
    // cell is checked at its centre as MakeForView checks them (lensPair: the lens pair picture's
    // size).
    void Make(const CLensPassMap& lenses, const ViewMapDesc_t& texels, Size_t lensPair, WorkerPool* helpers,
              const TexelBlocks_t* wanted = nullptr, bool apart = false);
    // The same for the pixels of any view of the stitched picture (its view map) of a lens pair of
    // `lensPair` texels (the stitched picture as wide), on a grid as fine as the view needs: the
    // step (kStep, then half of it, down to 2 pixels) is halved while many of its cells reach farther
    // across the sphere than kStep texels of the stitched picture (as far as Make's cells reach).
    // Each cell is checked at its centre: one whose interpolation misses the exact map there by more
    // than kCentreLensTexels of a lens texel (more in proportion where its pixels reach farther), or
    // whose corners disagree on whether the view shows them, is mapped exactly by Span.
    static constexpr float kCentreLensTexels = 0.125f;
    void MakeForView(const CLensPassMap& lenses, const ViewMapDesc_t& view, WorkerPool* helpers, Size_t lensPair);
    bool IsMade() const { return m_pLenses != nullptr; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    int32_t Step() const { return m_step; }
    // How many cells Span maps exactly.
    size_t ExactCells() const { return m_nExactCells; }
    // Lens 1's and lens 0's coordinates and weights for texels first .. end - 1 of a row (4 floats a
    // texel each, as CLensPassMap::Map gives them; zeros where the lens cannot show, lens 1 under an
    // opaque lens 0 included unless made apart); a lens whose buffer is null is left out. Any
    // thread.
    void Span(int32_t row, int32_t first, int32_t end, float* lens1, float* lens0) const;
    // Span's coordinates made straight into the entries (remap_entries.h) of planes of `shape`, as
    // CCpuRemap::DrawStreamedEntries takes them: (end - first) entries each, a lens whose entries
    // are null left out; texels outside the grid show nothing. Any thread.
    void SpanEntries(int32_t row, int32_t first, int32_t end, const RemapEntryShape_t& shape,
                     const RemapSpanEntries_t* lens1, const RemapSpanEntries_t* lens0) const;

private:
    // What a cell (between four neighbouring nodes) needs of Span: each lens's interpolation where
    // it may show, or the exact map (kExact), and for which lens: a span of one lens alone maps
    // exactly only the cells where that lens's interpolation misses.
    static constexpr uint8_t kLens0 = 1, kLens1 = 2, kExact = 4, kExactLens0 = 8, kExactLens1 = 16;

    // The grid's texel of node i of an axis of `size` texels: every m_step-th, and the last.
    int32_t nodeTexel(int32_t i, int32_t size) const { return std::min(i * m_step, size - 1); }
    int32_t nodes(int32_t size) const { return (size - 1 + m_step - 1) / m_step + 1; }
    int32_t cellsAcross() const { return std::max(m_nodesAcross - 1, 1); }
    int32_t cellRows() const { return std::max(nodes(m_height) - 1, 1); }
    // Where the view map places every node at the step m_step, whether it shows them, and with
    // `directions` their directions (sizePositions: the room for them; positionRow: node row j's).
    void makePositions(const CViewMap& map, WorkerPool* helpers, bool directions);
    void sizePositions(bool directions);
    void positionRow(const CViewMap& map, int32_t j, bool directions);
    // The lens corners of the node rows `needed` marks (all when empty), placed first unless
    // `placed`, and each lens's weight there, and the exact corners at the centre of each cell of
    // the cell rows between them (m_centres; nodeRow and centreRow: one row's).
    void makeNodes(const CViewMap& map, WorkerPool* helpers, const std::vector<uint8_t>& needed, bool placed);
    void nodeRow(int32_t j);
    void centreRow(const CViewMap& map, int32_t j, const std::vector<int32_t>& columns);
    // The texel in the middle between node i and the next.
    int32_t cellCentre(int32_t i, int32_t size) const { return (nodeTexel(i, size) + nodeTexel(i + 1, size)) / 2; }
    // Whether more than a quarter of the cells of the grid at `step` (a multiple of m_step, its
    // nodes among this grid's) reach farther than a chord of `widest` (all their corners shown);
    // how far the cell of these corners (upper left, upper right, lower left, lower right) reaches,
    // and the cell of upper left node `upperLeft` (views only).
    bool tooManyWideCells(int32_t step, float widest, WorkerPool* helpers) const;
    // Places the view's nodes at the coarsest step few of whose cells reach farther than `widest`.
    void judgeViewStep(float widest, WorkerPool* helpers);
    float reach(const size_t corners[4]) const;
    float cellReach(size_t upperLeft) const;
    // The cells' needs (m_cells) of the cell rows whose nodes were made, and which of them are
    // mapped exactly; in a view `widest` is the reach of a cell of kStep texels.
    void findCellNeeds(const std::vector<uint8_t>& needed, float widest, Size_t lensPair, WorkerPool* helpers);
    // Places the texels first .. end - 1 of a row (of cell row j) whose cells need `lens` (kLens0,
    // kLens1) by place(from, to), a run of such cells at a time, and the others by none(from, to):
    // most rows of a stitch cross both lenses, each in a part of it.
    template <class Place, class None>
    void placeNeeded(int32_t j, uint8_t lens, int32_t first, int32_t end, const Place& place, const None& none) const;
    // Overwrites the exact cells' pixels of texels first .. end - 1 of a row with the exact map,
    // calling mapped(from, to) for each cell's texels so mapped.
    template <class Mapped>
    void exactSpan(int32_t row, int32_t first, int32_t end, float* lens1, float* lens0, const Mapped& mapped) const;
    // The node rows about a row and the nodes across that texels first .. end - 1 of it lie between.
    struct SpanNodes {
        int32_t row, j, cellRow;
        int32_t above, below;  // the texel rows of node rows j and the next (j again at the last)
        int32_t firstNode, count;
    };
    SpanNodes spanNodes(int32_t row, int32_t first, int32_t end) const;
    // The fields of a lens's corners at texels from .. to - 1 of the span's (at least those, a whole
    // interval between nodes at a time), each field laid out over the nodes' intervals from the
    // span's first node's on: the row between its two node rows at each node, ramped to the next
    // node's; the texel that is the fields' first (texel x at x - the texel returned).
    size_t rampFields(const SpanNodes& nodes, int32_t lens, int32_t from, int32_t to,
                      std::vector<float> (&fields)[4]) const;

    const CLensPassMap* m_pLenses = nullptr;
    int32_t m_step = kStep;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_nodesAcross = 0;
    bool m_bApart = false;
    bool m_bView = false;
    // The size of the last view MakeForView judged the step of, the step it took, and the view's
    // spacing key then (with the lens pair's width).
    Size_t m_viewSize{0, 0};
    int32_t m_viewStep = kStep;
    bool m_bStepJudged = false;
    uint64_t m_judgedSpacing = 0;
    std::vector<LensCorner_t> m_nodes[2];  // per lens: node rows top first, m_nodesAcross each
    std::vector<float> m_weights[2];       // per lens and node: its weight there
    std::vector<int32_t> m_nodeColumns;    // per node across: its texel
    std::vector<float> m_positions;        // per node: the view map there, 4 floats
    std::vector<uint8_t> m_shown;          // per node: whether the view shows it
    std::vector<Float4> m_directions;      // per node: its direction on the unit sphere (judging a view's step)
    std::vector<LensCorner_t> m_centres[2];  // per lens and cell: the exact corner at its centre (views)
    // Per cell (cellRows() rows of cellsAcross()): what it needs; per cell row: what any of its
    // cells needs and what all of them need.
    std::vector<uint8_t> m_cells;
    std::vector<uint8_t> m_cellRowAny;
    std::vector<uint8_t> m_cellRowAll;
    size_t m_nExactCells = 0;
    std::unique_ptr<CViewMap> m_pView;  // the map of the picture or view, for the exact cells
};

}  // namespace two_lens
