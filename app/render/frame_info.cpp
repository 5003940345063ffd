/*
 * Gives each copy of a frame's information its own points array, freed by its destructor.
 */
#include "app/render/frame_info.h"

#include <cstddef>

namespace qivexputil {

// Assignment deletes the old points, which is sound here because the member initialisers have
// already made them null.
FrameInfo_t::FrameInfo_t(const FrameInfo_t& other) { *this = other; }

FrameInfo_t& FrameInfo_t::operator=(const FrameInfo_t& other) {
    if (this == &other) return *this;
    matrix = other.matrix;
    isFirstFrame = other.isFirstFrame;
    frameIndex = other.frameIndex;
    delete[] points;
    // Cleared before the allocation, so that a throwing new leaves no dangling pointer for the
    // destructor.
    points = nullptr;
    numPoints = 0;
    if (other.points && other.numPoints > 0) {
        points = new Vector3_t[static_cast<size_t>(other.numPoints)]();
        for (int64_t i = 0; i < other.numPoints; ++i) points[i] = other.points[i];
        numPoints = other.numPoints;
    }
    return *this;
}

FrameInfo_t::~FrameInfo_t() { delete[] points; }

}  // namespace qivexputil
