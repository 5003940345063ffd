#pragma once
// The parts of the two lens meshes of the stitch that can change the stitched picture. The lens-1
// pass draws opaque and the lens-0 pass blends over it with an alpha that falls from 1 to 0 across
// the seam: lens 0 matters only where that alpha can be above 0, and lens 1 only where it can be
// below 1 (across and beyond the seam, and wherever lens 0 falls outside its picture). Drawing the
// rest changes no pixel, so it is left out: each pass shades about half the picture instead of all
// of it.
#include <cstdint>
#include <vector>

#include "app/render/base_expander.h"

namespace two_lens {

// What decides lens 0's alpha, as the lens passes set it.
struct LensFootprintParams {
    float seamDegrees = 90.0f;             // the seam's angle from lens 0's axis
    float halfTransitionDegrees = 1.0f;    // half the seam's width
    float areaU = 1.0f, areaV = 1.0f;      // the picture's share of its texture ("actualImageArea")
    LensParam_t lens0;                     // lens 0's circle: offsets, radius and roll
};

// meshes: both lenses' meshes of the stitch for frames without gyro samples (128 strips of 257
// vertex pairs each, on the same grid; angle = degrees from that lens's axis). Each result holds the
// quads of that lens's mesh that can change a pixel, joined into one triangle strip by degenerate
// triangles (empty when there are none). The quads are the mesh's own, so what they draw is drawn
// exactly as by the whole mesh.
void BuildLensFootprints(const std::vector<Vertex_t> (&meshes)[2], const LensFootprintParams& params,
                         std::vector<Vertex_t> (&footprints)[2]);

}  // namespace two_lens
