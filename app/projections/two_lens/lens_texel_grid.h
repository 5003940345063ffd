#pragma once
// Where the two lens passes sample the lens pictures for every texel of a stitched picture made in
// memory (or of its turn by the frame's pose, as the turn pass makes it), for pictures whose lens
// passes or turn change with every frame: the lens meshes' corners are computed exactly (through
// the turn and CLensPassMap) at every kStep-th texel across and down, and interpolated linearly
// between. The corners follow the direction of a texel smoothly (the meshes' triangles bend them by
// hundredths of a texel over a step), so the texels sample the lenses where the exact map does to
// within a small part of a texel, at a fraction of its cost.
#include <cstdint>
#include <vector>

#include "app/projections/two_lens/lens_pass_map.h"
#include "app/render/texel_blocks.h"
#include "app/render/view_map.h"

class WorkerPool;

namespace two_lens {

class CLensTexelGrid {
public:
    static constexpr int32_t kStep = 8;

    // The corners at the grid's texels of a picture whose texels' positions on the stitched picture
    // `texels` gives (a flat view map of the picture's own size, one quad over it, turned or not),
    // spread over `helpers` (null: the caller alone); only those Span will be asked for of the rows
    // `wanted` marks, when given (of the picture's size). lenses must outlive the grid's use.
    void Make(const CLensPassMap& lenses, const ViewMapDesc_t& texels, WorkerPool* helpers,
              const TexelBlocks_t* wanted = nullptr);
    bool IsMade() const { return m_pLenses != nullptr; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    // Lens 1's and lens 0's coordinates and weights for texels first .. end - 1 of a row (4 floats a
    // texel each, as CLensPassMap::Map gives them). Any thread.
    void Span(int32_t row, int32_t first, int32_t end, float* lens1, float* lens0) const;

private:
    // The grid's texel of node i of an axis of `size` texels: every kStep-th, and the last.
    static int32_t NodeTexel(int32_t i, int32_t size);
    static int32_t Nodes(int32_t size) { return (size - 1 + kStep - 1) / kStep + 1; }

    const CLensPassMap* m_pLenses = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_nodesAcross = 0;
    std::vector<LensCorner_t> m_nodes[2];  // per lens: node rows top first, m_nodesAcross each
};

}  // namespace two_lens
