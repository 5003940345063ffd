#pragma once
// The two lens passes of the stitch computed on the CPU: for a position of the stitched picture,
// where each lens pass samples the lens pair picture and with what weight, as the rasteriser gives
// them: the lens meshes' vertices interpolated over the two triangles of each cell of their grid,
// then the effect's lens stage (the lens's circle turned, scaled and moved, squeezed into its half
// of the picture; black or transparent outside the circle, lens 0's fall across the seam). No
// capture through the rasteriser is needed, so a view can be made anew for every frame it changes in.
#include <cstdint>
#include <vector>

#include "app/render/base_expander.h"
#include "app/render/remap_entries.h"

namespace two_lens {

// What the lens passes set besides the meshes, as CDGEqRectExpander sets it.
struct LensPassParams_t {
    float areaU = 1.0f;  // the picture's share of its texture ("actualImageAreaU", "actualImageAreaV")
    float areaV = 1.0f;
    // Per lens: "eaOffsetX", "eaOffsetY", "eaRadiusCoef", "eaRoll" (radians).
    float offsetX[2] = {0.0f, 0.0f};
    float offsetY[2] = {0.0f, 0.0f};
    float radiusCoef[2] = {1.0f, 1.0f};
    float roll[2] = {0.0f, 0.0f};
    // Lens 0's seam: at seamDegrees from its axis, 2 halfTransitionDegrees wide; lens0Opaque
    // (non-zero): no fall, lens 0 opaque wherever it shows (as the optical-flow seam draws it).
    float seamDegrees = 90.0f;
    float halfTransitionDegrees = 1.0f;
    int32_t lens0Opaque = 0;

    uint64_t Key() const;
};

// One vertex of a lens mesh as a lens pass's vertex stage hands it on, before the lens's placement:
// the texture coordinates of its lens's own picture (u, v), the normalised radius the fragment stage
// tests against the rim, and the angle from the lens's axis (degrees).
struct alignas(16) LensCorner_t {
    float u, v, radius, angle;
};

class CLensPassMap {
public:
    // meshes: both lens meshes of the stitch for frames without gyro samples (128 strips of 257
    // vertex pairs on one grid, texture coordinates of the lens's own picture, angle = degrees
    // from its axis), as CDGEqRectExpander builds them. An empty map when they are not of that form.
    CLensPassMap(const std::vector<Vertex_t> (&meshes)[2], const LensPassParams_t& params);
    // The same from each vertex of those meshes as the vertex stage hands it on (in the meshes'
    // order), where the stage computes it itself (frames with gyro samples: lens_sample_corners.h).
    CLensPassMap(const std::vector<LensCorner_t> (&corners)[2], const LensPassParams_t& params);

    bool IsValid() const { return !m_grid[0].empty(); }
    // For `count` positions of the stitched picture, 4 floats each as a view map gives them (s, t in
    // 0..1 across the picture from its top left, and a third float above 0.5 where the view shows
    // the picture at all): lens 1's and lens 0's coordinates as a capture of each pass writes them
    // (u, v, 1, weight): lens 1's weight 1 in its circle and 0 outside, lens 0's its opacity.
    // Positions the view does not show give (0, 0, 0, 0) in both. Any thread.
    void Map(const float* positions, int32_t count, float* lens1, float* lens0) const;
    // Map in its two stages, for corners interpolated in between: where the meshes' grids put the
    // positions (each lens's corner; a position not shown gets one outside every lens's circle),
    // and what a lens's stage makes of `count` such corners, given field by field (the coordinates
    // and weight Map gives into out, 4 floats each; a corner outside the lens weighted 0). Any
    // thread.
    void Corners(const float* positions, int32_t count, LensCorner_t* lens1, LensCorner_t* lens0) const;
    struct CornerFields {
        const float* u;
        const float* v;
        const float* radius;
        const float* angle;
    };
    void Place(int32_t lens, const CornerFields& corners, int32_t count, float* out) const;
    // Place's coordinates and weights made straight into the entries (remap_entries.h) of planes
    // of `shape`. Any thread.
    void PlaceEntries(int32_t lens, const CornerFields& corners, int32_t count, const RemapEntryShape_t& shape,
                      const RemapSpanEntries_t& out) const;
    // A lens's stage: its placement, its picture's area and lens 0's fall across the seam.
    struct Stage_t {
        float ux, vx, x0, uy, vy, y0, shift;
        float areaU, areaV;
        float fallFrom, fallWidth;
        float fall;  // 1: lens 0's fall across the seam, 0: none
    };

private:
    // The lens stage's placement is affine in a corner's coordinates, so it is applied after the
    // interpolation.
    using Corner = LensCorner_t;
    // The placement of a lens: lens position (x, y) = (ux u + vx v + x0, uy u + vy v + y0), then
    // sampled at (x / 2 + shift, y).
    struct Placement {
        float ux, vx, x0, uy, vy, y0, shift;
    };
    static constexpr int32_t kColumns = 257;
    static constexpr int32_t kRows = 129;
    static constexpr size_t kVertices = static_cast<size_t>(kRows - 1) * kColumns * 2;

    typedef float Float4 __attribute__((vector_size(16)));
    // Both lenses' corners at a position; false where it shows nothing.
    bool cornersAt(const float* position, Float4 corners[2]) const;
    // A lens's coordinates and weight from its corner, as Map gives them.
    void place(int lens, const Float4& corner, float* out) const;
    void setPlacement(const LensPassParams_t& params);
    Stage_t stageOf(int32_t lens) const;
    // The grids from each lens's corners, cornerOf(lens, vertex index of its mesh).
    template <class CornerOf>
    void fillGrids(CornerOf cornerOf);

    std::vector<Corner> m_grid[2];  // per lens, row r (latitude -90 + r x 180 / 128 degrees) of kColumns
    Placement m_placement[2];
    LensPassParams_t m_params;
};

}  // namespace two_lens
