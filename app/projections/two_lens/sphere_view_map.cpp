#include "app/projections/two_lens/sphere_view_map.h"

#include <cmath>

namespace two_lens {

namespace {

using qivexputil::CMatrix;

// The 3 x 3 product a x b of row-vector matrices.
void Product(const float a[3][3], const float b[3][3], float out[3][3]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
}

void Upper(const CMatrix& m, float out[3][3], bool transposed) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r][c] = transposed ? m.m[c][r] : m.m[r][c];
}

void SetTurn(ViewMapDesc_t& map, const PoseTurn& turn) {
    if (!turn.pose) return;
    map.turned = 1;
    for (int i = 0; i < 2; ++i) {
        map.turnScale[i] = turn.uvScale[i];
        map.turnAdd[i] = turn.uvAdd[i];
    }
    Upper(*turn.pose, map.turn, false);
}

}  // namespace

ViewMapDesc_t SphereViewMap(int32_t kind, const Size_t& window, const CMatrix& rotation, const CMatrix& view,
                            float zoom, float focal, const MeshTexture& texture, const PoseTurn& turn) {
    ViewMapDesc_t map;
    map.kind = kind;
    map.width = window.width;
    map.height = window.height;
    const float aspect = window.height > 0 ? static_cast<float>(window.width) / window.height : 1.0f;
    map.aspect = aspect;
    if (kind == ViewMapDesc_t::Perspective) {
        // DomeProjection: clip x = c / aspect x zoom x, clip y = c x zoom y, w = -z.
        const float c = 1.0f / std::tan(0.567232f);
        map.rayScale[0] = aspect / (c * zoom);
        map.rayScale[1] = 1.0f / (c * zoom);
    } else {
        map.focal = focal;
        // The effect keeps the little planet's angle below 3.12 radians.
        map.maxTheta = kind == ViewMapDesc_t::Stereographic ? 3.12f : 3.14159265f;
    }
    // A view-space ray r is the sphere point p with p x rotation x view = r: p = r x view^T x rotation^T.
    // The mesh's point (cos lon cos lat, sin lat, sin lon cos lat) has its longitude at atan2(z, x):
    // the map's direction is (z, y, x).
    float viewT[3][3], rotationT[3][3], toPoint[3][3];
    Upper(view, viewT, true);
    Upper(rotation, rotationT, true);
    Product(viewT, rotationT, toPoint);
    const float order[3][3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    Product(toPoint, order, map.toSphere);
    map.uScale = texture.uScale;
    map.uAdd = texture.uAdd;
    map.vScale = texture.vScale;
    map.vAdd = texture.vAdd;
    SetTurn(map, turn);
    return map;
}

ViewMapDesc_t FlatViewMap(const Size_t& window, const FlatQuads& quads, const PoseTurn& turn) {
    ViewMapDesc_t map;
    map.kind = ViewMapDesc_t::Flat;
    map.width = window.width;
    map.height = window.height;
    map.sign = quads.sign;
    map.halfWidth = quads.halfWidth;
    map.halfHeight = quads.halfHeight;
    map.offset[0] = quads.offsets[0];
    map.offset[1] = quads.offsets[1];
    map.uMid = 0.5f * (quads.uMin + quads.uMax);
    map.uHalf = 0.5f * (quads.uMax - quads.uMin);
    map.vMid = 0.5f * (quads.vMin + quads.vMax);
    map.vHalf = 0.5f * (quads.vMax - quads.vMin);
    SetTurn(map, turn);
    return map;
}

}  // namespace two_lens
