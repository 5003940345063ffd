/*
 * Turns lens mesh vertices into picture corners on the CPU, in two stages. Map first derives a
 * direction and a row index per vertex and keeps them until the meshes change, so a new mapping
 * over the same meshes costs no trigonometry there. It then splits the vertices of both lenses
 * into runs, and mapRange takes each through two matrices, the lens curve and a last matrix. Key
 * condenses a mapping into one number for comparing.
 */
#include "app/projections/two_lens/lens_sample_corners.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/render/fast_trig.h"

namespace two_lens {

namespace {

constexpr float kPi = 3.14159265358979f;

// Works on the bits of the floats, not their values, so 0.0 and -0.0 give different keys. The
// order of the calls matters too.
uint64_t Mixed(uint64_t key, const float* values, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &values[i], sizeof bits);
        key = (key ^ bits) * 1099511628211ull;
    }
    return key;
}

// p x m for the row vector p = (x, y, z, w).
inline void Times(const qivexputil::CMatrix& m, const float p[4], float out[4]) {
    for (int c = 0; c < 4; ++c) out[c] = p[0] * m.m[0][c] + p[1] * m.m[1][c] + p[2] * m.m[2][c] + p[3] * m.m[3][c];
}

}  // namespace

uint64_t LensSampleMapping_t::Key() const {
    uint64_t key = 14695981039346656037ull;
    for (int lens = 0; lens < 2; ++lens) {
        key = Mixed(key, &orientation[lens].m[0][0], 16);
        key = Mixed(key, &toPicture[lens].m[0][0], 16);
        key = Mixed(key, curve[lens], 6);
        key = Mixed(key, &curveMax[lens], 1);
    }
    for (const qivexputil::CMatrix& row : rows) key = Mixed(key, &row.m[0][0], 16);
    return key;
}

CLensSampleCorners::CLensSampleCorners(WorkerPool* helpers) : m_pPool(helpers) {}

CLensSampleCorners::~CLensSampleCorners() = default;

void CLensSampleCorners::Map(const std::vector<Vertex_t> (&meshes)[2], uint64_t meshGeneration,
                             const LensSampleMapping_t& mapping, std::vector<LensCorner_t> (&corners)[2]) {
    // The flag is needed because a first generation of 0 would equal the member's initial value.
    // Vertices edited without a new generation or size keep their old directions.
    if (!m_bDirections || m_nGeneration != meshGeneration || m_directions[0].size() != meshes[0].size() ||
        m_directions[1].size() != meshes[1].size()) {
        for (int lens = 0; lens < 2; ++lens) {
            m_directions[lens].resize(meshes[lens].size());
            for (size_t i = 0; i < meshes[lens].size(); ++i) {
                const Vertex_t& vertex = meshes[lens][i];
                const float lon = vertex.position[0] * -kPi;
                const float lat = vertex.position[1] * kPi * 0.5f;
                // int(clamp(v + 0.5, 0, 127)): the nearest row, v being the row the mesh was built for;
                // in this order of operands a row that is not a number (a lens axis gone wrong) is 0.
                const float row = std::min(127.0f, std::max(0.0f, vertex.texcoord[1] + 0.5f));
                m_directions[lens][i] = Direction{std::sin(lon) * std::cos(lat), std::sin(lat),
                                                  std::cos(lon) * std::cos(lat), static_cast<int32_t>(row)};
            }
        }
        m_nGeneration = meshGeneration;
        m_bDirections = true;
    }
    // Sized before the runs start, so that they can write to disjoint parts of the vectors without
    // locking.
    for (int lens = 0; lens < 2; ++lens) corners[lens].resize(m_directions[lens].size());
    // Runs of vertices over both lenses, taken one after another by whoever is free.
    constexpr size_t kRun = 4096;
    const size_t total = m_directions[0].size() + m_directions[1].size();
    ForEachRun(m_pPool, total, kRun, [&](size_t from, size_t to) {
        for (int lens = 0; lens < 2; ++lens) {
            const size_t base = lens == 0 ? 0 : m_directions[0].size();
            // With 5000 vertices per lens, the run 4096 to 8192 gives lens 0 its vertices 4096 to
            // 4999 and lens 1 its vertices 0 to 3191. A lens outside the run fails the test below.
            const size_t first = std::max(from, base) - base;
            const size_t end = std::min(to, base + m_directions[lens].size());
            if (end > base + first) mapRange(mapping, lens, first, end - base, corners[lens].data() + first);
        }
    });
}

void CLensSampleCorners::mapRange(const LensSampleMapping_t& mapping, int lens, size_t first, size_t end,
                                  LensCorner_t* out) const {
    const float* c = mapping.curve[lens];
    const float curveMax = mapping.curveMax[lens];
    const qivexputil::CMatrix& orientation = mapping.orientation[lens];
    const qivexputil::CMatrix& toPicture = mapping.toPicture[lens];
    for (size_t i = first; i < end; ++i) {
        const Direction& direction = m_directions[lens][i];
        // With w = 0 the matrices' fourth row adds nothing: directions turn but do not shift.
        const float d0[4] = {direction.x, direction.y, direction.z, 0.0f};
        float d1[4], d[4];
        Times(mapping.rows[direction.row], d0, d1);
        Times(orientation, d1, d);
        const float along = std::sqrt(d[0] * d[0] + d[1] * d[1]);
        const float t = FastAtan2(along, d[2]);
        // Without a constant term, the radius is 0 on the axis.
        float r = t * (c[0] + t * (c[1] + t * (c[2] + t * (c[3] + t * (c[4] + t * c[5])))));
        // Only the radius is limited; the corner's angle comes from the unlimited t.
        r = std::clamp(r, 0.0f, curveMax);
        // (cos az, -sin az) of az = atan2(y, -x), without the angle itself where it is defined.
        float cosAz = 1.0f, sinAz = 0.0f;
        if (along > 0.0f) {
            cosAz = -d[0] / along;
            sinAz = d[1] / along;
        } else {
            // Also reached when the squares underflow to 0, where atan2 still finds the azimuth.
            const float az = std::atan2(d[1], -d[0]);
            cosAz = std::cos(az);
            sinAz = std::sin(az);
        }
        // Here w = 1 lets the fourth row shift the point.
        const float plane[4] = {cosAz * r, -sinAz * r, 0.0f, 1.0f};
        float placed[4];
        Times(toPicture, plane, placed);
        *out++ = LensCorner_t{placed[0], placed[1], r, t * (180.0f / kPi)};
    }
}

}  // namespace two_lens
