#pragma once
#include <cstdint>

#include "app/render/matrix.h"

namespace qivexputil {

// One sensor sample of a frame: three floats, zero by default.
struct Vector3_t {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Render information of one frame, passed by value from its producer through the texture ring to
// the render thread. Copies never share the points array.
struct FrameInfo_t {
    FrameInfo_t() = default;
    FrameInfo_t(const FrameInfo_t& other);
    FrameInfo_t& operator=(const FrameInfo_t& other);
    virtual ~FrameInfo_t();

    CMatrix matrix;            // pose of the frame; identity without a pose track
    int32_t isFirstFrame = 0;  // non-zero: starts a new run, not smoothed with the frame before
    int64_t frameIndex = -1;   // the frame header's frame number; -1 when there is none
    Vector3_t* points = nullptr;  // owned; null when there are none
    int64_t numPoints = 0;
};

}  // namespace qivexputil
