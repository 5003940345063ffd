#pragma once
#include <array>
#include <cstdint>

namespace platform {
class Profile;
}

// One shooting condition's adjustments of a two-lens source, as the profile keeps them.
struct LensAdjust_t {
    int32_t radiusA = 50;    // lens A (index 0), 0..100
    int32_t radiusB = 50;    // lens B (index 1), 0..100
    int32_t stitchPos = 10;  // 0..20
    bool operator==(const LensAdjust_t&) const = default;
};

// The lens-calibration values of the profile (key "Software\Corvane\OrvikaPCTool\LensAdjustment":
// "ImgTakenCondition" and, per condition section, "RadiusLensA", "RadiusLensB", "StitchPos") and
// how they reach the renderer. Missing values read as their defaults (condition 0; 50, 50, 10).
class CLensAdjustment {
public:
    static constexpr int32_t kConditions = 4;
    static constexpr const char* kKey = "Software\\Corvane\\OrvikaPCTool\\LensAdjustment";

    // Section of a condition 0..3 ("LensAdjustment\Normal", "\Bare", "\WPH_UnderWater",
    // "\WPH_InAir"); any other value gives Normal's.
    static const char* SectionOfCondition(int32_t condition);
    // Section chosen by a renderer lens type: 6 Bare, 7 WPH_UnderWater, 8 WPH_InAir, others Normal.
    static const char* SectionOfLensType(int32_t lensType);
    // Renderer lens type of a condition: 5 + condition (a condition outside 0..3 counts as 0).
    static int32_t LensTypeOfCondition(int32_t condition);
    // (v - 50) / 1000 + 1: 0.95 to 1.05.
    static float RadiusCoef(int32_t value);
    // (v - 10) / 3: -3.333 to 3.333.
    static float StitchAngle(int32_t value);

    // Reads "ImgTakenCondition" alone (outside 0..3 counts as 0).
    static int32_t ReadCondition(platform::Profile& profile);
    // Reads one condition section; values beyond their ranges are clamped into them.
    static LensAdjust_t ReadSet(platform::Profile& profile, const char* section);

    // Reads the condition and the four sets.
    void Load(platform::Profile& profile);
    // Writes all thirteen values. False when a write failed.
    bool Save(platform::Profile& profile) const;

    // Renderer side, for lens 0 (A) or 1 (B): sends RTM_GET_LENS_PARAM, replaces the radius
    // coefficient and posts RTM_SET_LENS_PARAM with the other fields unchanged.
    static void ApplyRadius(int32_t lens, int32_t value);
    // Posts RTM_SET_STITCH_ANGLE.
    static void ApplyStitchPos(int32_t value);

    int32_t condition = 0;
    std::array<LensAdjust_t, kConditions> sets{};
};
