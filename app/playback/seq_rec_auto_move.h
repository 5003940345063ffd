#pragma once
#include <cstdint>
#include <memory>

#include "app/playback/seq_rec.h"
#include "app/render/quaternion.h"

// The view of one AutoMove point: the view the user fixed at a moment of the movie. Angles in
// percent of a turn, zoom in percent of the projection's zoom range; -1 until filled. The viewer
// fills it from the render thread; the sequence look-ups read only pan, tilt and zoom.
class CSeqRecAutoMove : public CSeqRec::PointBase {
public:
    std::unique_ptr<CSeqRec::PointBase> Clone() const override { return std::make_unique<CSeqRecAutoMove>(*this); }

    qivexputil::CQuaternion orientation{1.0f, 0.0f, 0.0f, 0.0f};
    float pan = -1.0f;
    float tilt = -1.0f;
    float zoom = -1.0f;
    int32_t viewKind = -1;
    int32_t expMode = -1;  // the render thread's projection, for the projections that keep it
};
