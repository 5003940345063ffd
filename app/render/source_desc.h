#pragma once
#include <cstddef>
#include <cstdint>

// Picture layout of a source.
enum SourceKind : int32_t {
    SourceKind_SingleGlobal = 0,     // one fisheye lens
    SourceKind_DualGlobal = 1,       // two fisheye pictures side by side (left lens 0, right lens 1)
    SourceKind_Equirectangular = 2,  // a stitched 360-degree picture
    SourceKind_Front = 3,            // a flat picture, shown unchanged
};

// Pixel layout of the frames of a source.
enum FrameKind : int32_t {
    FrameKind_RGBA = 0,      // packed 32-bit pixels (bytes blue, green, red, alpha)
    FrameKind_YUV420P = 1,
    FrameKind_YUVJ420P = 2,
    FrameKind_YUVJ422P = 3,
};

// Projections of a single-lens source.
enum SGExpMode : int32_t {
    SGExpMode_None = 0, SGExpMode_Adjust = 1, SGExpMode_Dome = 2, SGExpMode_Extract = 3,
    SGExpMode_Front43 = 4, SGExpMode_Front169 = 5, SGExpMode_MagicFlat = 6, SGExpMode_Panorama = 7,
    SGExpMode_Quad = 8, SGExpMode_Ring = 9, SGExpMode_Seg = 10, SGExpMode_ThrowOut = 11,
    SGExpMode_Mirror = 12, SGExpMode_SGEqRect = 13,
};

// Projections of a two-lens or equirectangular source.
enum VRExpMode : int32_t { VRExpMode_EqRect = 0, VRExpMode_MagicFlat = 1, VRExpMode_FishEye = 2, VRExpMode_LittlePlanet = 3 };

// Direction in which the camera looks; process-wide, kept across projection changes.
enum ViewDir : int32_t { ViewDir_Up = 0, ViewDir_Down = 1, ViewDir_LCDUp = 2, ViewDir_LCDDown = 3, ViewDir_LogoUp = 4, ViewDir_LogoDown = 5 };

// Source description of the set-source messages (28 bytes).
struct SourceDesc_t {
    int32_t lensType = -1;
    int32_t frameKind = -1;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch[3] = {0, 0, 0};  // bytes per row of each plane (only pitch[0] for packed frames)
};
static_assert(sizeof(SourceDesc_t) == 28);

// Optical-axis block of a two-lens source (24 bytes): angles in degrees, then the centre offset and
// the radius of the lens circle. Default: all zero with radius 1.0.
struct OpticalAxis_t {
    float Roll = 0.0f;
    float Yaw = 0.0f;
    float Pitch = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    float radius = 1.0f;
};
static_assert(sizeof(OpticalAxis_t) == 24);
static_assert(offsetof(OpticalAxis_t, Roll) == 0 && offsetof(OpticalAxis_t, Pitch) == 8 &&
              offsetof(OpticalAxis_t, radius) == 20);

// Width and height in pixels.
struct Size_t {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const Size_t&) const = default;
};
