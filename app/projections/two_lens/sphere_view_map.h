#pragma once
// The view maps (app/render/view_map.h) of the two-lens and equirectangular views: where each
// window pixel of the flat panorama or of a sphere view samples the picture, as these views draw it.
#include "app/render/matrix.h"
#include "app/render/source_desc.h"
#include "app/render/view_map.h"

namespace two_lens {

// Where the sphere mesh (sphere_mesh.h) is textured: u = longitude / 360 degrees x uScale + uAdd
// and v = (90 - latitude) / 180 degrees x vScale + vAdd.
struct MeshTexture {
    float uScale = 1.0f, uAdd = 0.0f;
    float vScale = 1.0f, vAdd = 0.0f;
};

// The pose pass (a frame's pose): the turn it applies (a texel of direction d shows the picture at
// d x pose; null: no pass) and how it addresses the texels its picture is sampled at: (u uvScale[0] +
// uvAdd[0], v uvScale[1] + uvAdd[1]) for texture coordinates (u, v) of that picture.
struct PoseTurn {
    const qivexputil::CMatrix* pose = nullptr;
    float uvScale[2] = {1.0f, 1.0f};
    float uvAdd[2] = {0.0f, 0.0f};
};

// A sphere view drawn with matWVP = rotation x view (the world and view matrices of row vectors)
// and then, for ViewMapDesc_t::Perspective, x Diagonal(zoom, zoom, 1, 1) x DomeProjection(aspect);
// for ViewMapDesc_t::Equisolid and ::Stereographic through the effect's projection of focal value
// `focal` ("ptFocalLen2x") instead. The picture sampled is the sphere mesh's texture, or, through a
// pose pass, the picture that pass turns into it.
ViewMapDesc_t SphereViewMap(int32_t kind, const Size_t& window, const qivexputil::CMatrix& rotation,
                            const qivexputil::CMatrix& view, float zoom, float focal, const MeshTexture& texture,
                            const PoseTurn& turn);

// A flat view of quads whose texture coordinates run from (uMin, vMin) at the top left to
// (uMax, vMax) at the bottom right, placed by `halfWidth`, `halfHeight` (their size in half the
// window), the offsets of the two copies and, for a view turned round (sign -1), a half turn; the
// quads show the picture, or the one a pose pass turns it into.
struct FlatQuads {
    float uMin = 0.0f, vMin = 0.0f, uMax = 1.0f, vMax = 1.0f;
    float halfWidth = 1.0f, halfHeight = 1.0f;
    float offsets[2] = {0.0f, 0.0f};
    float sign = 1.0f;
};
ViewMapDesc_t FlatViewMap(const Size_t& window, const FlatQuads& quads, const PoseTurn& turn);

}  // namespace two_lens
