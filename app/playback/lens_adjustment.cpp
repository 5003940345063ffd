/*
 * Keeps lens calibration values in the profile and converts them into what the renderer takes.
 * Loading replaces unusable stored numbers with ones in range, and saving writes back the
 * condition and all sets. The two apply functions are static and work on the value passed in, so
 * they neither read nor change the loaded sets.
 */
#include "app/playback/lens_adjustment.h"

#include <algorithm>
#include <string>

#include "app/playback/render_calls.h"
#include "app/render/render_messages.h"
#include "platform/profile/profile.h"

namespace {

// The index is the condition number, and 5 plus the index is the renderer's lens type.
// SectionOfLensType relies on this order, so the two must change together.
constexpr const char* kSections[CLensAdjustment::kConditions] = {
    "Software\\Corvane\\OrvikaPCTool\\LensAdjustment\\Normal",
    "Software\\Corvane\\OrvikaPCTool\\LensAdjustment\\Bare",
    "Software\\Corvane\\OrvikaPCTool\\LensAdjustment\\WPH_UnderWater",
    "Software\\Corvane\\OrvikaPCTool\\LensAdjustment\\WPH_InAir",
};

// GetProfileInt: the stored DWORD as a signed int, else the default.
int32_t ReadInt(platform::Profile& profile, const char* key, const char* name, int32_t fallback) {
    const std::optional<uint32_t> value = profile.GetDword(key, name);
    // A stored 0xFFFFFFFF comes back as -1, so callers have to check the lower bound too.
    return value ? static_cast<int32_t>(*value) : fallback;
}

}  // namespace

const char* CLensAdjustment::SectionOfCondition(int32_t condition) {
    return condition >= 0 && condition < kConditions ? kSections[condition] : kSections[0];
}

const char* CLensAdjustment::SectionOfLensType(int32_t lensType) {
    switch (lensType) {
    case 6: return kSections[1];
    case 7: return kSections[2];
    case 8: return kSections[3];
    // Lens type 5, which LensTypeOfCondition gives for condition 0, arrives here and gets Normal
    // as well.
    default: return kSections[0];
    }
}

int32_t CLensAdjustment::LensTypeOfCondition(int32_t condition) {
    return 5 + (condition >= 0 && condition < kConditions ? condition : 0);
}

// A value of 70 gives 20 / 1000 + 1 = 1.02, and the middle value 50 gives exactly 1.
float CLensAdjustment::RadiusCoef(int32_t value) { return static_cast<float>((value - 50) / 1000.0 + 1.0); }

// A value of 16 gives 6 / 3 = 2, and the middle value 10 gives 0.
float CLensAdjustment::StitchAngle(int32_t value) { return static_cast<float>((value - 10) / 3.0); }

int32_t CLensAdjustment::ReadCondition(platform::Profile& profile) {
    const int32_t condition = ReadInt(profile, kKey, "ImgTakenCondition", 0);
    return condition >= 0 && condition < kConditions ? condition : 0;
}

LensAdjust_t CLensAdjustment::ReadSet(platform::Profile& profile, const char* section) {
    // A stored value beyond its slider's range (edited by hand, or written by another program)
    // would turn the lenses far beyond anything the dialog can set or take back.
    LensAdjust_t set;
    set.radiusA = std::clamp(ReadInt(profile, section, "RadiusLensA", 50), 0, 100);
    set.radiusB = std::clamp(ReadInt(profile, section, "RadiusLensB", 50), 0, 100);
    set.stitchPos = std::clamp(ReadInt(profile, section, "StitchPos", 10), 0, 20);
    return set;
}

void CLensAdjustment::Load(platform::Profile& profile) {
    condition = ReadCondition(profile);
    for (int32_t c = 0; c < kConditions; ++c) sets[static_cast<size_t>(c)] = ReadSet(profile, kSections[c]);
}

bool CLensAdjustment::Save(platform::Profile& profile) const {
    bool ok = profile.SetDword(kKey, "ImgTakenCondition", static_cast<uint32_t>(condition));
    for (int32_t c = 0; c < kConditions; ++c) {
        const LensAdjust_t& set = sets[static_cast<size_t>(c)];
        // The write stands before "&& ok" so that an earlier failure does not skip it; the
        // remaining values are still written and the result stays false.
        ok = profile.SetDword(kSections[c], "RadiusLensA", static_cast<uint32_t>(set.radiusA)) && ok;
        ok = profile.SetDword(kSections[c], "RadiusLensB", static_cast<uint32_t>(set.radiusB)) && ok;
        ok = profile.SetDword(kSections[c], "StitchPos", static_cast<uint32_t>(set.stitchPos)) && ok;
    }
    return ok;
}

void CLensAdjustment::ApplyRadius(int32_t lens, int32_t value) {
    LensParamMsg_t current;
    current.lens = lens;
    // Sent and not posted, because the answer is written into this local record and read on the
    // next line.
    playback::SendRender(RTM_GET_LENS_PARAM, &current);
    auto* record = new LensParamMsg_t(current);
    // Names the requested lens again, whatever the answer left in that field.
    record->lens = lens;
    record->param.radiusCoef = RadiusCoef(value);
    playback::PostRenderRecord(RTM_SET_LENS_PARAM, record);
}

void CLensAdjustment::ApplyStitchPos(int32_t value) {
    playback::PostRenderRecord(RTM_SET_STITCH_ANGLE, new float(StitchAngle(value)));
}
