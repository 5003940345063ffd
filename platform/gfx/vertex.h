#pragma once
#include <cstddef>

// The one vertex format of the renderer; every vertex buffer of the graphics layer holds these.
struct Vertex_t {
    float position[3];  // "POSITION"
    float color[4];     // "COLOR": red, green, blue, alpha
    float texcoord[2];  // "TEXCOORD": u to the right, v down (v = 0 is the top row)
    float angle;        // "ANGLE"
};
static_assert(sizeof(Vertex_t) == 40);
static_assert(offsetof(Vertex_t, color) == 12);
static_assert(offsetof(Vertex_t, texcoord) == 28);
static_assert(offsetof(Vertex_t, angle) == 36);
