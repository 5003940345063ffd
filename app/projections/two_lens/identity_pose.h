#pragma once
#include <cmath>

#include "app/render/matrix.h"

namespace two_lens {

// A frame pose this close to the identity turns the picture by far less than a texel of any
// source: such a frame is held level already and needs no pose pass.
inline bool IsIdentityPose(const qivexputil::CMatrix& matrix) {
    constexpr float kTolerance = 1e-6f;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(matrix.m[r][c] - (r == c ? 1.0f : 0.0f)) > kTolerance) return false;
    return true;
}

}  // namespace two_lens
