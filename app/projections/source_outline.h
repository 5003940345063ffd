#pragma once
// Outlines, on the source picture, of what a view shows (renderPreviewLine): line strips in the
// source's texture coordinates. Each closed strip ends where it starts. A view finds the part of
// its mesh that its viewport shows (through its own matrices) and traces that part's border through
// the mapping from the mesh to the picture.
#include <functional>
#include <vector>

#include "app/projections/lens_mesh.h"
#include "app/render/base_expander.h"

using OutlineStrip_t = std::vector<LinePoint_t>;
using Outline_t = std::vector<OutlineStrip_t>;
// Where the picture shows at a point (x, y) of a mesh's plane or of a viewport: texture coordinates.
using SourceMap_t = std::function<LinePoint_t(float x, float y)>;

// The whole of a viewport in clip space.
inline constexpr PlaneRect_t kWholeViewport{-1.0f, -1.0f, 1.0f, 1.0f};

// The point of a flat mesh (z = 0) that `placement` (the view's matrices before any orthographic
// projection, which keeps x and y) puts at (x, y) of clip space; false when it flattens the plane.
bool PlanePointAt(const qivexputil::CMatrix& placement, float x, float y, LinePoint_t* out);
// The rectangle of a flat mesh's plane that the clip rectangle `clip` shows through `placement`,
// which keeps the plane's axes parallel to the viewport's (scales, moves, half and quarter turns);
// empty when it flattens the plane.
PlaneRect_t ShownPlaneRect(const qivexputil::CMatrix& placement, const PlaneRect_t& clip = kWholeViewport);
// The part of a viewport (pixels, from the top left) that lies on a target of `target` pixels, in
// the viewport's clip space.
PlaneRect_t ClipOnTarget(const platform::gfx::Viewport& viewport, const Size_t& target);
// The common part of two rectangles; empty when there is none.
PlaneRect_t Intersect(const PlaneRect_t& a, const PlaneRect_t& b);

// The direction from the camera, in the space of the mesh, of the point (x, y) of clip space:
// `orientation` is the view's rotation (direction x view matrix, no translation), `projection` its
// perspective (the sign of [2][3] tells where the camera looks: -z for -1, +z for 1).
void ViewRayAt(const qivexputil::CMatrix& orientation, const qivexputil::CMatrix& projection, float x, float y,
               float d[3]);

// The closed polygon through `corners`, each side cut into `steps` pieces whose ends are mapped one
// by one (a side bends where the mapping does).
OutlineStrip_t TracePolygon(const std::vector<LinePoint_t>& corners, int steps, const SourceMap_t& map);
OutlineStrip_t TraceRect(const PlaneRect_t& rect, int steps, const SourceMap_t& map);
// The lens circle at lens radius r (0 on the axis, 1 on the circle), closed, of `segments` pieces.
OutlineStrip_t TraceLensCircle(const LensCircle_t& circle, float r, int segments);
// A part of a band whose horizontal axis goes round the lens, `turn` units a turn: the part's
// border, or, when the part spans a whole turn, its lower and upper edges only (two circles: its
// two ends meet, so they are no border of what shows). Nothing for an empty part.
Outline_t TraceBandPart(const PlaneRect_t& part, float turn, const SourceMap_t& map);

// The strip as the effect samples it for the current ViewDir: the views that face the logo side
// (LogoUp, LogoDown) set "uvRotateRadius" to pi/2, which turns every texture coordinate a quarter
// turn about the picture's centre.
OutlineStrip_t AsSampledForViewDir(OutlineStrip_t strip);
