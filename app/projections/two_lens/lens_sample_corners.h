#pragma once
// The lens meshes' corners for frames with gyro samples, computed on the CPU as the lens passes'
// vertex stage computes them then (the effect's calcLatLngToUVInShader): each vertex's direction
// (from its position: longitude = x (-pi), latitude = y pi / 2) goes through the rolling-shutter
// row of its texture v ("RSCompLUT"), then the lens's orientation ("calcPosMat1"); its angle from
// the lens axis gives the radius by the lens curve ("ldcCoef", "ldcMax"), and "calcPosMat2" maps the
// lens plane to the lens's picture. The matrices act on row vectors, as the effect is handed them.
#include <cstdint>
#include <vector>

#include "app/projections/two_lens/lens_pass_map.h"
#include "app/render/base_expander.h"
#include "app/render/matrix.h"
#include "app/render/render_workers.h"

namespace two_lens {

// What the lens passes hand the vertex stage for a frame with samples.
struct LensSampleMapping_t {
    static constexpr int kRows = 128;
    qivexputil::CMatrix orientation[2];  // "calcPosMat1" of lens 0 and lens 1
    qivexputil::CMatrix toPicture[2];    // "calcPosMat2"
    float curve[2][6] = {};              // "ldcCoef"
    float curveMax[2] = {1.0f, 1.0f};    // "ldcMax"
    qivexputil::CMatrix rows[kRows];     // "RSCompLUT"

    // Of every value above (the rows carry the frame's samples).
    uint64_t Key() const;
};

// Each vertex of the lens meshes as the vertex stage hands it on for the mapping. The directions
// of the vertices are kept for the meshes of one generation.
class CLensSampleCorners {
public:
    // helpers: the threads the corners are spread over besides the caller's (null: the caller alone).
    explicit CLensSampleCorners(WorkerPool* helpers = &RenderWorkers());
    ~CLensSampleCorners();
    CLensSampleCorners(const CLensSampleCorners&) = delete;
    CLensSampleCorners& operator=(const CLensSampleCorners&) = delete;

    // corners: resized to the meshes' sizes, in their order.
    void Map(const std::vector<Vertex_t> (&meshes)[2], uint64_t meshGeneration, const LensSampleMapping_t& mapping,
             std::vector<LensCorner_t> (&corners)[2]);

private:
    struct Direction {
        float x, y, z;
        int32_t row;  // of the rolling-shutter table
    };
    // Vertices first .. end - 1 of a lens.
    void mapRange(const LensSampleMapping_t& mapping, int lens, size_t first, size_t end, LensCorner_t* out) const;

    WorkerPool* m_pPool;
    std::vector<Direction> m_directions[2];
    uint64_t m_nGeneration = 0;
    bool m_bDirections = false;
};

}  // namespace two_lens
