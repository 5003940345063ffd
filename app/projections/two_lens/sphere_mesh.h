#pragma once
// The sphere of the two-lens and equirectangular sphere views: 128 bands from latitude +90 degrees
// down to -90 in steps of 1.40625 degrees, each one triangle strip of 257 vertex pairs at
// longitudes 0 .. 360 degrees; 65,792 vertices. Position (cos o cos a, sin a, sin o cos a); texture
// coordinate (k / 256 x su + du, j / 128 x sv + dv) for band j and step k.
#include <vector>

#include "platform/gfx/vertex.h"

namespace two_lens {

std::vector<Vertex_t> BuildSphereVertices(float su, float sv, float du, float dv);

}  // namespace two_lens
