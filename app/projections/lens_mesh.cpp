/*
 * Turns a lens description into vertex lists for a spherical cap, a cylinder or a flat band, and
 * answers the reverse question of which texture point lies at a given place on the cap or band.
 * The builders walk the same grid of bands, columns and two edges, and get texture coordinates
 * from LensCircle_t::TexCoord after the radius function has turned an angular radius into a lens
 * radius. CapTexCoord and StripTexCoord repeat the formulas of BuildCapVertices and
 * BuildStripVertices without a mesh, so each pair must be changed together. Nothing is kept
 * between calls; CreateMeshBuffer hands a finished list to the device.
 */
#include "app/projections/lens_mesh.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The formulas below divide by a literal 128, and the layouts' row heights assume it, so this
// value cannot be changed alone.
constexpr int kBands = 128;
// 256 steps plus a closing column: 256 x 1.40625 = 360 degrees, so on the cap and cylinder the
// last column lies on the first.
constexpr int kColumns = 257;

float Radians(float degrees) { return degrees / 180.0f * std::numbers::pi_v<float>; }

Vertex_t MakeVertex(float x, float y, float z, float u, float v, float angle) {
    // Value initialisation zeroes whatever Vertex_t holds beyond the fields set here.
    Vertex_t vertex{};
    vertex.position[0] = x;
    vertex.position[1] = y;
    vertex.position[2] = z;
    for (float& c : vertex.color) c = 1.0f;
    vertex.texcoord[0] = u;
    vertex.texcoord[1] = v;
    vertex.angle = angle;
    return vertex;
}

}  // namespace

void LensCircle_t::TexCoord(float r, float phiDegrees, float* u, float* v) const {
    // With rho 0.45, uMax 0.75 and no offset, r = 1 at azimuth 0 gives u = (0.45 + 0.5) x 0.75 =
    // 0.7125. The offsets are added after the scaling, so they are in texture units.
    const float phi = Radians(phiDegrees);
    *u = (r * 2.0f * rho * std::cos(phi) * 0.5f + 0.5f) * uMax + du;
    *v = (r * 2.0f * rho * std::sin(phi) * 0.5f + 0.5f) * vMax + dv;
}

std::vector<Vertex_t> BuildCapVertices(const LensCircle_t& circle, const LensRadiusFn& radius, float presetDegrees,
                                       float halfFovDegrees, float zSign) {
    std::vector<Vertex_t> vertices;
    vertices.reserve(CBaseExpander::kPanoramaVertices);
    for (int k = 0; k < kBands; ++k) {
        // With a preset of 10 and a field of 100 degrees the bands climb from -10 to 90. A band's
        // upper edge uses the same expression as the next one's lower edge, so no gap opens
        // between them.
        const float e[2] = {Radians(-presetDegrees + static_cast<float>(k) * halfFovDegrees / 128.0f),
                            Radians(-presetDegrees + static_cast<float>(k + 1) * halfFovDegrees / 128.0f)};
        // The angular radius falls as the elevation rises: 1 at the bottom edge of the cap, 0 on
        // the axis at the top.
        const float r[2] = {radius(1.0f - static_cast<float>(k) / 128.0f),
                            radius(1.0f - static_cast<float>(k + 1) / 128.0f)};
        for (int j = 0; j < kColumns; ++j) {
            const float phiDegrees = static_cast<float>(j) * 1.40625f;
            const float phi = Radians(phiDegrees);
            // Lower then upper vertex gives the strip its zigzag. A band ends on its upper edge at
            // 360 degrees, the point where the next band starts on its lower edge at 0, so the
            // joining triangles have no area.
            for (int edge = 0; edge < 2; ++edge) {
                float u = 0, v = 0;
                circle.TexCoord(r[edge], -phiDegrees, &u, &v);
                vertices.push_back(MakeVertex(std::cos(phi) * std::cos(e[edge]), std::sin(e[edge]),
                                              zSign * std::sin(phi) * std::cos(e[edge]), u, v, 0.0f));
            }
        }
    }
    return vertices;
}

LinePoint_t CapTexCoord(const LensCircle_t& circle, const LensRadiusFn& radius, float presetDegrees,
                        float halfFovDegrees, float zSign, const float d[3]) {
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A direction without length or a lens without a field has no answer; the default point is
    // returned and the divisions below are avoided.
    if (length <= 0.0f || halfFovDegrees <= 0.0f) return {};
    // Rounding can push the ratio just past 1, where asin would return NaN.
    const float elevation = std::asin(std::clamp(d[1] / length, -1.0f, 1.0f)) * 180.0f / std::numbers::pi_v<float>;
    // zSign is applied a second time to undo the mesh's mirroring, which works for 1 and -1.
    const float azimuth = std::atan2(zSign * d[2], d[0]) * 180.0f / std::numbers::pi_v<float>;
    // With a preset of 10 and a field of 100, elevation 40 gives 0.5, the value at band 64 of the
    // mesh. Elevation -30 would give 1.2 and is held at 1.
    const float x = std::clamp(1.0f - (elevation + presetDegrees) / halfFovDegrees, 0.0f, 1.0f);
    LinePoint_t point;
    circle.TexCoord(radius(x), -azimuth, &point.x, &point.y);
    return point;
}

std::vector<Vertex_t> BuildCylinderVertices(const LensCircle_t& circle, const LensRadiusFn& radius, float fraction) {
    std::vector<Vertex_t> vertices;
    vertices.reserve(CBaseExpander::kPanoramaVertices);
    for (int k = 0; k < kBands; ++k) {
        const float y[2] = {-0.5f + static_cast<float>(k) / 128.0f, -0.5f + static_cast<float>(k + 1) / 128.0f};
        // fraction sets how far towards the axis the wall reaches: 0.8 covers angular radii from 1
        // at the bottom to 0.2 at the top.
        const float r[2] = {radius(1.0f - static_cast<float>(k) * fraction / 128.0f),
                            radius(1.0f - static_cast<float>(k + 1) * fraction / 128.0f)};
        for (int j = 0; j < kColumns; ++j) {
            const float thetaDegrees = static_cast<float>(j) * 1.40625f;
            const float theta = Radians(thetaDegrees);
            for (int edge = 0; edge < 2; ++edge) {
                float u = 0, v = 0;
                // The texture azimuth runs with the angle here, whereas the cap uses its negative.
                circle.TexCoord(r[edge], thetaDegrees, &u, &v);
                vertices.push_back(MakeVertex(std::cos(theta), y[edge], std::sin(theta), u, v, 0.0f));
            }
        }
    }
    return vertices;
}

std::vector<Vertex_t> BuildStripVertices(const LensCircle_t& circle, const LensRadiusFn& radius,
                                         const StripLayout_t& layout) {
    std::vector<Vertex_t> vertices;
    vertices.reserve(CBaseExpander::kPanoramaVertices);
    const float step = 2.0f * layout.halfWidth / static_cast<float>(kColumns - 1);
    for (int k = 0; k < kBands; ++k) {
        const float y[2] = {layout.bottom + static_cast<float>(k) * layout.rowHeight,
                            layout.bottom + static_cast<float>(k + 1) * layout.rowHeight};
        const float x[2] = {1.0f - static_cast<float>(k) * layout.fraction / 128.0f,
                            1.0f - static_cast<float>(k + 1) * layout.fraction / 128.0f};
        const float r[2] = {radius(x[0]), radius(x[1])};
        // Each row starts at the side where the previous one ended, so the rows join without a
        // triangle stretched across the band. Odd rows wind the opposite way, so the mesh needs a
        // rasterizer state that culls neither side.
        const bool forward = k % 2 == 0;
        for (int j = 0; j < kColumns; ++j) {
            const float position = forward ? layout.halfWidth - static_cast<float>(j) * step
                                           : -layout.halfWidth + static_cast<float>(j) * step;
            // At x = -halfWidth an odd row starts with azimuthStart, while the even row ends there
            // with azimuthStart + 256 steps. They show the same picture only if 256 x azimuthStep
            // is a whole number of turns, as with 1.40625 (one) and 2.8125 (two).
            const float azimuth = forward ? layout.azimuthStart + static_cast<float>(j) * layout.azimuthStep
                                          : layout.azimuthStart - static_cast<float>(j) * layout.azimuthStep;
            for (int edge = 0; edge < 2; ++edge) {
                float u = 0, v = 0;
                circle.TexCoord(r[edge], azimuth, &u, &v);
                vertices.push_back(MakeVertex(position, y[edge], 0.0f, u, v, x[edge] * layout.angleScale));
            }
        }
    }
    return vertices;
}

StripLayout_t PanoramaBandLayout(float fraction) {
    const float halfHeight = fraction / std::numbers::pi_v<float>;
    StripLayout_t layout;
    layout.halfWidth = 2.0f;
    layout.bottom = -halfHeight;
    // 128 rows of this height add up to 2 x halfHeight, so the band is centred on y = 0. For a
    // fraction of 0.8 it reaches from -0.2546 to 0.2546.
    layout.rowHeight = halfHeight / 64.0f;
    layout.azimuthStart = 0.0f;
    layout.azimuthStep = 2.8125f;
    layout.fraction = fraction;
    return layout;
}

LinePoint_t StripTexCoord(const LensCircle_t& circle, const LensRadiusFn& radius, const StripLayout_t& layout, float x,
                          float y) {
    const float step = 2.0f * layout.halfWidth / static_cast<float>(kColumns - 1);
    // (halfWidth - x) / step is the fractional column of an even row. Odd rows agree with it to
    // within whole turns, so they need no case of their own.
    const float azimuth = layout.azimuthStart + (layout.halfWidth - x) / step * layout.azimuthStep;
    // The row is not limited, so callers must keep y within the band.
    const float row = (y - layout.bottom) / layout.rowHeight;
    LinePoint_t point;
    circle.TexCoord(radius(1.0f - row * layout.fraction / 128.0f), azimuth, &point.x, &point.y);
    return point;
}

HRESULT CreateMeshBuffer(platform::gfx::Device* device, const std::vector<Vertex_t>& vertices,
                         CBaseExpander::VertexBufferPtr* out) {
    // The old buffer is let go before the checks, so after a failure the caller does not keep a
    // stale mesh.
    out->reset();
    if (!device) return E_INVALIDARG;
    return device->CreateVertexBuffer(vertices.data(), static_cast<uint32_t>(vertices.size()), out);
}
