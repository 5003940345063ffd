#pragma once
#include "app/render/source_desc.h"

// What the renderer hands to a two-lens stitching projection besides the base operations: the
// optical-axis block of the source and the colour gains of every drawn frame. A two-lens projection
// derives from CBaseExpander and from this; the renderer finds it with dynamic_cast, so the renderer
// needs no projection header. Render thread only.
class CDualLensStitchHooks {
public:
    virtual ~CDualLensStitchHooks() = default;
    // Once when a two-lens source is set. axis: Roll, Yaw, Pitch in degrees, x, y, radius.
    virtual void SetOpticalAxisCompensation(const OpticalAxis_t& axis) = 0;
    // For every drawn frame: red, green and blue gains of lens 0 and lens 1.
    virtual void SetLensGains(const float gains[2][3]) = 0;
};
