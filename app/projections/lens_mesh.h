#pragma once
// Mesh builders shared by the single-lens views. Every mesh is 128 bands of triangle strips of 257
// columns x 2 vertices (CBaseExpander::kPanoramaVertices in all), drawn as one strip: consecutive
// bands meet in degenerate triangles. Vertices are white; the angle field is 0 unless a builder
// says otherwise.
#include <functional>
#include <vector>

#include "app/render/base_expander.h"

// The lens circle in the source texture at the moment a mesh is built (process-wide ρ, du, dv and
// the picture-to-texture ratios).
struct LensCircle_t {
    float uMax = 0.0f;
    float vMax = 0.0f;
    float rho = 0.5f;
    float du = 0.0f;
    float dv = 0.0f;

    // u = (r 2ρ cos φ 0.5 + 0.5) uMax + du, v = (r 2ρ sin φ 0.5 + 0.5) vMax + dv; r is the lens radius
    // (0 on the axis, 1 on the circle), φ in degrees.
    void TexCoord(float r, float phiDegrees, float* u, float* v) const;
};

// The process-wide lens circle (ρ, du, dv) with the picture's ratios uMax, vMax.
inline LensCircle_t CurrentLensCircle(float uMax, float vMax) {
    return {uMax, vMax, g_fCircleRadius, g_fCircleOffsetU, g_fCircleOffsetV};
}

// Lens radius r (0..1) of an angular radius x (0 on the optical axis, 1 at the edge of the field).
using LensRadiusFn = std::function<float(float x)>;

// Spherical cap of lens 0: band k from elevation -preset + k H / 128 (angular radius 1 - k / 128)
// upward, column j at azimuth φ = j 1.40625 degrees, position (cos φ cos e, sin e, zSign sin φ cos e),
// texture azimuth -φ. H = halfFovDegrees.
std::vector<Vertex_t> BuildCapVertices(const LensCircle_t& circle, const LensRadiusFn& radius, float presetDegrees,
                                       float halfFovDegrees, float zSign);
// The texture coordinate that cap shows in the direction d (any length, from the centre): angular
// radius 1 - (elevation + preset) / H, kept within 0..1 (below the cap its edge), at its azimuth.
LinePoint_t CapTexCoord(const LensCircle_t& circle, const LensRadiusFn& radius, float presetDegrees,
                        float halfFovDegrees, float zSign, const float d[3]);

// Upright cylinder of radius 1 and height 1 about Y: band k at heights -0.5 + k / 128 with angular
// radii 1 - k f / 128, column j at azimuth θ = j 1.40625 degrees, position (cos θ, y, sin θ).
std::vector<Vertex_t> BuildCylinderVertices(const LensCircle_t& circle, const LensRadiusFn& radius, float fraction);

// A flat band whose rows alternate direction: even rows from x = halfWidth to -halfWidth, odd rows
// back, 256 steps; row k at heights bottom + k rowHeight with angular radii 1 - k f / 128. The
// texture azimuth of column j is azimuthStart + j azimuthStep in even rows and azimuthStart -
// j azimuthStep in odd rows (degrees). The angle field is the angular radius times angleScale.
struct StripLayout_t {
    float halfWidth = 1.0f;
    float bottom = -1.0f;
    float rowHeight = 1.0f / 64.0f;
    float azimuthStart = 0.0f;
    float azimuthStep = 1.40625f;
    float fraction = 1.0f;
    float angleScale = 0.0f;
};
std::vector<Vertex_t> BuildStripVertices(const LensCircle_t& circle, const LensRadiusFn& radius,
                                         const StripLayout_t& layout);
// The layout of the base's panorama band (CBaseExpander::createPanoramaVtx) for the lens-field
// fraction f: x 2..-2 over two turns from azimuth 0, heights -f / pi..f / pi.
StripLayout_t PanoramaBandLayout(float fraction);
// The texture coordinate that strip shows at (x, y) of its plane.
LinePoint_t StripTexCoord(const LensCircle_t& circle, const LensRadiusFn& radius, const StripLayout_t& layout, float x,
                          float y);

// Copies the vertices into a new vertex buffer (*out reset first); the device's result.
HRESULT CreateMeshBuffer(platform::gfx::Device* device, const std::vector<Vertex_t>& vertices,
                         CBaseExpander::VertexBufferPtr* out);
