// The lens-calibration values of the profile and the renderer values they give.
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/playback/lens_adjustment.h"
#include "platform/profile/profile.h"

namespace {

// Checks the path of a calibration value from the profile to the renderer: the conversion
// formulas, the section chosen for a condition, the defaults, and the clamping of stored numbers.
// The conversions are pure functions, while the other tests use a real profile file below a
// temporary directory named after the process id, so parallel runs do not collide. Load and Save
// handle the condition and its four sets together, and the index of a set is the condition it
// belongs to.
std::string ProfilePath(const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() / ("lens_adjust_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

TEST(LensAdjustment, RendererValuesOfTheProfileValues) {
    struct Case { int32_t value; float radius; float angle; };
    // The radius is 0.95 + value / 1000, so 40 gives 0.99. The angle is (value - 10) / 3, so 40
    // gives 10 and a stitch value of 10 means no correction.
    for (const Case& c : {Case{0, 0.95f, -3.3333333f}, Case{50, 1.0f, 13.333333f}, Case{100, 1.05f, 30.0f},
                          Case{10, 0.96f, 0.0f}, Case{20, 0.97f, 3.3333333f}, Case{40, 0.99f, 10.0f}}) {
        SCOPED_TRACE(c.value);
        EXPECT_NEAR(CLensAdjustment::RadiusCoef(c.value), c.radius, 1e-6);
        EXPECT_NEAR(CLensAdjustment::StitchAngle(c.value), c.angle, 1e-5);
    }
    // Conditions give lens types 5 to 8; anything else counts as condition 0.
    for (const auto& [condition, type] : {std::pair{0, 5}, {1, 6}, {2, 7}, {3, 8}, {4, 5}, {-1, 5}})
        EXPECT_EQ(CLensAdjustment::LensTypeOfCondition(condition), type) << condition;
    EXPECT_STREQ(CLensAdjustment::SectionOfLensType(6), "Software\\Corvane\\OrvikaPCTool\\LensAdjustment\\Bare");
    EXPECT_STREQ(CLensAdjustment::SectionOfLensType(8), "Software\\Corvane\\OrvikaPCTool\\LensAdjustment\\WPH_InAir");
    // Type 2 lies outside 5 to 8 and falls back to the Normal section.
    EXPECT_STREQ(CLensAdjustment::SectionOfLensType(2), "Software\\Corvane\\OrvikaPCTool\\LensAdjustment\\Normal");
}

TEST(LensAdjustment, AProfileWithoutTheSectionsGivesTheDefaults) {
    platform::Profile profile(ProfilePath("empty.reg"));
    CLensAdjustment values;
    // Dirty values are set first, to show that Load overwrites them with defaults when the profile
    // has no entry.
    values.condition = 3;
    values.sets[2] = {1, 2, 3};
    values.Load(profile);
    EXPECT_EQ(values.condition, 0);
    // These defaults are neutral for the renderer: 50 gives a radius factor of 1.0 and 10 gives an
    // angle of 0.
    for (const LensAdjust_t& set : values.sets) EXPECT_EQ(set, (LensAdjust_t{50, 50, 10}));
}

TEST(LensAdjustment, SavedValuesReadBackAndABadConditionCountsAsZero) {
    const std::string path = ProfilePath("saved.reg");
    std::filesystem::remove(path);
    {
        // The inner scope ends this profile object before the file is opened again, so the values
        // below come from disk.
        platform::Profile profile(path);
        CLensAdjustment values;
        values.Load(profile);
        values.condition = 2;
        values.sets[2] = {40, 100, 0};
        values.sets[3] = {0, 60, 20};
        ASSERT_TRUE(values.Save(profile));
    }
    platform::Profile profile(path);
    EXPECT_EQ(profile.GetDword(CLensAdjustment::kKey, "ImgTakenCondition"), 2u);
    // Set 2 is stored under the section of lens type 7, the under-water case.
    EXPECT_EQ(profile.GetDword("Software\\Corvane\\OrvikaPCTool\\LensAdjustment\\WPH_UnderWater", "RadiusLensA"), 40u);
    CLensAdjustment read;
    read.Load(profile);
    EXPECT_EQ(read.condition, 2);
    EXPECT_EQ(read.sets[0], (LensAdjust_t{50, 50, 10}));
    EXPECT_EQ(read.sets[2], (LensAdjust_t{40, 100, 0}));
    EXPECT_EQ(read.sets[3], (LensAdjust_t{0, 60, 20}));

    // Valid conditions are 0 to 3, so 7 cannot index a set and is read as 0.
    ASSERT_TRUE(profile.SetDword(CLensAdjustment::kKey, "ImgTakenCondition", 7));
    EXPECT_EQ(CLensAdjustment::ReadCondition(profile), 0);

    // Values beyond the sliders' ranges (a hand-edited profile) are clamped into them: DWORDs read
    // as signed, so 0xFFFFFFFF is -1.
    const char* section = "Software\\Corvane\\OrvikaPCTool\\LensAdjustment\\Bare";
    struct Case { uint32_t stored; int32_t radius, stitch; };
    for (const Case& c : {Case{101, 100, 20}, Case{0xFFFFFFFFu, 0, 0}, Case{5000, 100, 20}, Case{15, 15, 15}}) {
        SCOPED_TRACE(c.stored);
        // The same number goes into all three values, because the limits differ: 101 becomes 100
        // for the radii but 20 for the stitch position.
        for (const char* name : {"RadiusLensA", "RadiusLensB", "StitchPos"}) ASSERT_TRUE(profile.SetDword(section, name, c.stored));
        EXPECT_EQ(CLensAdjustment::ReadSet(profile, section), (LensAdjust_t{c.radius, c.radius, c.stitch}));
    }
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

}  // namespace
