/*
 * Turns the sphere into a flat vertex list, band by band from the top pole down, each band a
 * zigzag of upper and lower points that a triangle strip can draw. The trigonometry fixes the
 * shape; the four arguments only scale and shift the texture coordinates.
 */
#include "app/projections/two_lens/sphere_mesh.h"

#include <cmath>

#include "app/projections/two_lens/rotation_matrices.h"

namespace two_lens {

std::vector<Vertex_t> BuildSphereVertices(float su, float sv, float du, float dv) {
    constexpr float kStep = 1.40625f;
    std::vector<Vertex_t> vertices;
    vertices.reserve(128 * 257 * 2);
    for (int j = 0; j < 128; ++j) {
        const float a0 = Radians(90.0f - kStep * static_cast<float>(j));
        const float a1 = Radians(90.0f - kStep * static_cast<float>(j + 1));
        // Step 256 repeats the position of step 0 but carries u = su + du instead of du, so the
        // last quad doesn't run the whole texture backwards.
        for (int k = 0; k <= 256; ++k) {
            const float o = Radians(kStep * static_cast<float>(k));
            const float u = static_cast<float>(k) / 256.0f * su + du;
            for (int e = 0; e < 2; ++e) {
                const float a = e == 0 ? a0 : a1;
                Vertex_t v{};
                v.position[0] = std::cos(o) * std::cos(a);
                v.position[1] = std::sin(a);
                v.position[2] = std::sin(o) * std::cos(a);
                for (float& c : v.color) c = 1.0f;
                v.texcoord[0] = u;
                v.texcoord[1] = static_cast<float>(j + e) / 128.0f * sv + dv;
                v.angle = 0.0f;
                vertices.push_back(v);
            }
        }
    }
    return vertices;
}

}  // namespace two_lens
