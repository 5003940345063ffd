/*
 * Finds the part of a view's mesh that its viewport shows and turns that part's border into points
 * on the source picture. PlanePointAt undoes a view's placement for one point, ShownPlaneRect
 * makes a rectangle of two such points, and ClipOnTarget and Intersect narrow rectangles. The
 * Trace functions walk a border in small steps through the caller's map. "Nothing shown" travels
 * between these stages as a rectangle whose right lies below its left. AsSampledForViewDir works
 * on finished texture coordinates, so it belongs after the tracing.
 */
#include "app/projections/source_outline.h"

#include <algorithm>
#include <cmath>
#include <numbers>

bool PlanePointAt(const qivexputil::CMatrix& placement, float x, float y, LinePoint_t* out) {
    // Row vectors: (px, py, 0, 1) x M = (px m00 + py m10 + m30, px m01 + py m11 + m31, ...).
    const float a = placement.m[0][0], b = placement.m[1][0], c = placement.m[0][1], d = placement.m[1][1];
    // Zero means the placement squashes the plane onto a line, so no single point answers and *out
    // stays unwritten. With a scale of 0.5 and a move of 0.25, x = 0.75 gives rx = 0.5 and 0.5 *
    // 0.5 / 0.25 = 1.
    const float determinant = a * d - b * c;
    if (std::fabs(determinant) < 1e-12f) return false;
    const float rx = x - placement.m[3][0];
    const float ry = y - placement.m[3][1];
    out->x = (d * rx - b * ry) / determinant;
    out->y = (a * ry - c * rx) / determinant;
    return true;
}

PlaneRect_t ShownPlaneRect(const qivexputil::CMatrix& placement, const PlaneRect_t& clip) {
    LinePoint_t corners[2];
    if (!PlanePointAt(placement, clip.left, clip.bottom, &corners[0]) ||
        !PlanePointAt(placement, clip.right, clip.top, &corners[1]))
        return {0.0f, 0.0f, -1.0f, -1.0f};
    // A half turn or a mirroring swaps the two corners, so the edges are sorted again here.
    return {std::min(corners[0].x, corners[1].x), std::min(corners[0].y, corners[1].y),
            std::max(corners[0].x, corners[1].x), std::max(corners[0].y, corners[1].y)};
}

PlaneRect_t ClipOnTarget(const platform::gfx::Viewport& viewport, const Size_t& target) {
    const float x = static_cast<float>(viewport.top_left_x), y = static_cast<float>(viewport.top_left_y);
    const float w = static_cast<float>(viewport.width), h = static_cast<float>(viewport.height);
    if (w <= 0.0f || h <= 0.0f) return {0.0f, 0.0f, -1.0f, -1.0f};
    const float left = std::max(x, 0.0f), right = std::min(x + w, static_cast<float>(target.width));
    const float top = std::max(y, 0.0f), bottom = std::min(y + h, static_cast<float>(target.height));
    // Pixel rows run down while clip space runs up, so bottom and top are subtracted from 1. A
    // viewport at x = -50, 200 wide, on a target 100 wide keeps pixels 0 to 100, which become -0.5
    // to 0.5.
    return {(left - x) / w * 2.0f - 1.0f, 1.0f - (bottom - y) / h * 2.0f, (right - x) / w * 2.0f - 1.0f,
            1.0f - (top - y) / h * 2.0f};
}

PlaneRect_t Intersect(const PlaneRect_t& a, const PlaneRect_t& b) {
    return {std::max(a.left, b.left), std::max(a.bottom, b.bottom), std::min(a.right, b.right), std::min(a.top, b.top)};
}

void ViewRayAt(const qivexputil::CMatrix& orientation, const qivexputil::CMatrix& projection, float x, float y,
               float d[3]) {
    // In the camera's space the point lies on (x / p00, y / p11, forward), forward being where w
    // grows with depth; the rotation's inverse is its transpose.
    const float forward = projection.m[2][3] < 0.0f ? -1.0f : 1.0f;
    // A zero scale yields 0 for its component instead of a division by zero. The ray is not
    // normalised: it grows longer towards the corners.
    const float camera[3] = {projection.m[0][0] != 0.0f ? x / projection.m[0][0] : 0.0f,
                             projection.m[1][1] != 0.0f ? y / projection.m[1][1] : 0.0f, forward};
    for (int j = 0; j < 3; ++j)
        d[j] = camera[0] * orientation.m[j][0] + camera[1] * orientation.m[j][1] + camera[2] * orientation.m[j][2];
}

OutlineStrip_t TracePolygon(const std::vector<LinePoint_t>& corners, int steps, const SourceMap_t& map) {
    OutlineStrip_t strip;
    if (corners.empty() || steps < 1) return strip;
    strip.reserve(corners.size() * static_cast<size_t>(steps) + 1);
    for (size_t i = 0; i < corners.size(); ++i) {
        const LinePoint_t& from = corners[i];
        const LinePoint_t& to = corners[(i + 1) % corners.size()];
        // Each side stops one step short of its end, which the next side adds as its own start;
        // the copy of the first point after the loops closes the strip. Four corners at 128 steps
        // give 513 points.
        for (int k = 0; k < steps; ++k) {
            const float t = static_cast<float>(k) / static_cast<float>(steps);
            strip.push_back(map(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
        }
    }
    strip.push_back(strip.front());
    return strip;
}

OutlineStrip_t TraceRect(const PlaneRect_t& rect, int steps, const SourceMap_t& map) {
    if (rect.IsEmpty()) return {};
    return TracePolygon(
        {{rect.left, rect.bottom}, {rect.right, rect.bottom}, {rect.right, rect.top}, {rect.left, rect.top}}, steps,
        map);
}

OutlineStrip_t TraceLensCircle(const LensCircle_t& circle, float r, int segments) {
    // At least one segment is kept, so the division by size - 1 below never meets zero.
    OutlineStrip_t strip(static_cast<size_t>(std::max(segments, 1)) + 1);
    for (size_t k = 0; k < strip.size(); ++k)
        circle.TexCoord(r, 360.0f * static_cast<float>(k) / static_cast<float>(strip.size() - 1), &strip[k].x,
                        &strip[k].y);
    return strip;
}

Outline_t TraceBandPart(const PlaneRect_t& part, float turn, const SourceMap_t& map) {
    if (part.IsEmpty()) return {};
    constexpr int kSteps = 128;
    // The small tolerance lets a full turn that rounding has shortened still count as one: for a
    // turn of 2 the limit is 1.9998. A wider part is traced for just one turn from its left edge.
    if (part.right - part.left < turn * (1.0f - 1e-4f)) return {TraceRect(part, kSteps, map)};
    Outline_t edges;
    for (const float y : {part.bottom, part.top}) {
        OutlineStrip_t strip;
        for (int k = 0; k <= 2 * kSteps; ++k)
            strip.push_back(map(part.left + turn * static_cast<float>(k) / (2.0f * kSteps), y));
        edges.push_back(std::move(strip));
    }
    return edges;
}

OutlineStrip_t AsSampledForViewDir(OutlineStrip_t strip) {
    if (g_nViewDir != ViewDir_LogoUp && g_nViewDir != ViewDir_LogoDown) return strip;
    for (LinePoint_t& point : strip) {
        // The effect's rotateAbout(uv, (0.5, 0.5), pi / 2).
        const float du = point.x - 0.5f;
        const float dv = point.y - 0.5f;
        point = {0.5f - dv, 0.5f + du};
    }
    return strip;
}
