#include "app/projections/two_lens/lens_footprint.h"

#include <algorithm>
#include <cmath>

namespace two_lens {

namespace {

constexpr int kStrips = 128;
constexpr int kPairs = 257;
constexpr int kStripVertices = 2 * kPairs;
// Rounding room: the GPU interpolates in single precision.
constexpr float kAngleMargin = 0.1f;
constexpr float kEdgeMargin = 1e-4f;

// Whether lens 0's colour at this vertex would be thrown away as outside its picture, by the
// transformation of the lens pass (radius, roll and offsets about the picture's centre).
bool OutsideLens0(const Vertex_t& v, const LensFootprintParams& p) {
    const float cu = 0.5f * p.areaU, cv = 0.5f * p.areaV;
    const float radius = std::hypot(v.texcoord[0] / p.areaU - 0.5f, v.texcoord[1] / p.areaV - 0.5f) * 2.0f;
    const float du = (v.texcoord[0] - cu) * p.lens0.radiusCoef, dv = (v.texcoord[1] - cv) * p.lens0.radiusCoef;
    const float c = std::cos(p.lens0.roll), s = std::sin(p.lens0.roll);
    const float u = cu + du * c - dv * s + p.lens0.offsetX;
    const float w = cv + du * s + dv * c + p.lens0.offsetY;
    return u < kEdgeMargin || w < kEdgeMargin || u > p.areaU - kEdgeMargin || w > p.areaV - kEdgeMargin ||
           radius > 1.0f - kEdgeMargin;
}

// Appends vertices [first, last] of mesh to strip, joined to what it holds by degenerate triangles.
void AppendRun(const std::vector<Vertex_t>& mesh, size_t first, size_t last, std::vector<Vertex_t>& strip) {
    if (!strip.empty()) {
        strip.push_back(strip.back());
        strip.push_back(mesh[first]);
    }
    strip.insert(strip.end(), mesh.begin() + static_cast<std::ptrdiff_t>(first),
                 mesh.begin() + static_cast<std::ptrdiff_t>(last) + 1);
}

}  // namespace

void BuildLensFootprints(const std::vector<Vertex_t> (&meshes)[2], const LensFootprintParams& params,
                         std::vector<Vertex_t> (&footprints)[2]) {
    for (std::vector<Vertex_t>& f : footprints) f.clear();
    const std::vector<Vertex_t>& lens0 = meshes[0];
    if (lens0.size() != static_cast<size_t>(kStrips) * kStripVertices || meshes[1].size() != lens0.size()) {
        footprints[0] = meshes[0];
        footprints[1] = meshes[1];
        return;
    }
    const float opaqueBelow = params.seamDegrees - params.halfTransitionDegrees - kAngleMargin;
    const float clearAbove = params.seamDegrees + params.halfTransitionDegrees + kAngleMargin;
    std::vector<uint8_t> outside(lens0.size());
    for (size_t i = 0; i < lens0.size(); ++i) outside[i] = OutsideLens0(lens0[i], params) ? 1 : 0;

    for (int lens = 0; lens < 2; ++lens) {
        for (int strip = 0; strip < kStrips; ++strip) {
            const size_t base = static_cast<size_t>(strip) * kStripVertices;
            int runStart = -1;
            // Quad k lies between vertex pairs k and k + 1: vertices base + 2k .. base + 2k + 3.
            for (int k = 0; k <= kPairs - 1; ++k) {
                bool needed = false;
                if (k < kPairs - 1) {
                    const size_t v = base + 2 * static_cast<size_t>(k);
                    float low = lens0[v].angle, high = low;
                    bool anyOutside = false;
                    for (size_t i = v; i < v + 4; ++i) {
                        low = std::min(low, lens0[i].angle);
                        high = std::max(high, lens0[i].angle);
                        anyOutside = anyOutside || outside[i];
                    }
                    // Lens 0's alpha can be above 0 only below the seam's far side; below 1 beyond
                    // its near side or where lens 0 has no picture.
                    needed = lens == 0 ? low < clearAbove : (high > opaqueBelow || anyOutside);
                }
                if (needed && runStart < 0) runStart = k;
                if (!needed && runStart >= 0) {
                    AppendRun(meshes[lens], base + 2 * static_cast<size_t>(runStart), base + 2 * static_cast<size_t>(k) + 1,
                              footprints[lens]);
                    runStart = -1;
                }
            }
        }
    }
}

}  // namespace two_lens
