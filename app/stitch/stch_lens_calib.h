#pragma once
#include <cstdint>

// One lens's calibration as the stitch page holds it and sends it to the renderer: four fractions
// {numerator, denominator}. Roll in degrees, centre offsets as fractions of the picture, radius
// as the factor of the lens circle.
struct StchLensCalib_t {
    int64_t roll[2] = {0, 1};
    int64_t centerX[2] = {0, 1};
    int64_t centerY[2] = {0, 1};
    int64_t radius[2] = {1, 1};
    bool operator==(const StchLensCalib_t&) const = default;
};
