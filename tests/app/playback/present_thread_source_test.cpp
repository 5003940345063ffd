// What the presentation thread tells the renderer and the viewer when the engine answered the
// source: a two-lens source gets the lens values of the profile's shooting condition.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/playback/present_thread.h"
#include "platform/profile/profile.h"
#include "tests/app/playback/calib_render_stand.h"

namespace {

// What one notice carried, copied out because its payload does not outlive the callback. viewKind
// stays -1 when there was no payload.
struct Opened {
    int32_t code = -1;
    bool withInfo = false;
    int32_t viewKind = -1;
};
// Shared by all tests, since the callback is a plain function; SetUp empties it.
std::vector<Opened> g_notices;

// Owns the payload it gets: it reads viewKind, then deletes the object through its real type. A
// null payload leaves withInfo false.
void Record(int32_t code, void* payload, void*) {
    Opened notice;
    notice.code = code;
    if (auto* info = static_cast<qivutil::ImageInfo_t*>(payload)) {
        notice.withInfo = true;
        notice.viewKind = info->viewKind;
        delete info;
    }
    g_notices.push_back(notice);
}

class PresentThreadSource : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's settings.
        configHome_ = std::filesystem::temp_directory_path() / ("present_source_" + std::to_string(getpid()));
        std::filesystem::remove_all(configHome_);
        // Must be set before a test opens a Profile, so that settings are looked up in the scratch
        // folder.
        setenv("XDG_CONFIG_HOME", configHome_.c_str(), 1);
        g_notices.clear();
        info_.viewKind = 1;
        info_.product = 2;
        info_.codecKind = 2;
        info_.frameRate = 25.0f;
        // Points at the fixture's member, so a test's later change to info_ is seen through
        // param_. The payload must be a separate heap object, because Record deletes it.
        param_.info = &info_;
        param_.callback = &Record;
        source_.kind = 1;
        source_.width = 128;
        source_.height = 64;
        source_.pitch[0] = 128;
        source_.pitch[1] = source_.pitch[2] = 64;
        source_.frameCount = 10;
    }
    void TearDown() override { std::filesystem::remove_all(configHome_); }

    std::filesystem::path configHome_;
    qivutil::ImageInfo_t info_;
    PresentParam_t param_;
    SourceInfo_t source_{};
};

TEST_F(PresentThreadSource, ATwoLensSourceGetsTheLensValuesOfItsShootingCondition) {
    {
        platform::Profile profile;
        profile.SetDword("Software\\Corvane\\OrvikaPCTool\\LensAdjustment", "ImgTakenCondition", 1);
        profile.SetDword("Software\\Corvane\\OrvikaPCTool\\LensAdjustment\\Bare", "RadiusLensA", 40);
        profile.SetDword("Software\\Corvane\\OrvikaPCTool\\LensAdjustment\\Bare", "StitchPos", 16);
        // Another condition's values must not be used.
        profile.SetDword("Software\\Corvane\\OrvikaPCTool\\LensAdjustment\\Normal", "RadiusLensB", 0);
    }
    playback_test::CalibRenderStand stand;
    ASSERT_TRUE(stand.ready());
    CPresentThread thread(nullptr);
    // Called directly, so the notice is already recorded when the call returns.
    thread.OnSourceSet(source_, param_);

    const LensParam_t a = playback_test::CalibRenderStand::Lens(0);
    // The 40 stored under Bare arrives as 0.99. Lens 1 has no value there and stays at 1.0; the 0
    // under Normal must not reach it.
    EXPECT_FLOAT_EQ(a.radiusCoef, 0.99f);
    EXPECT_FLOAT_EQ(playback_test::CalibRenderStand::Lens(1).radiusCoef, 1.0f);
    EXPECT_NEAR(playback_test::CalibRenderStand::StitchAngle(), 2.0f, 1e-6);
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].code, MCN_OPENED);
    EXPECT_TRUE(g_notices[0].withInfo);
    EXPECT_EQ(g_notices[0].viewKind, 1);
}

TEST_F(PresentThreadSource, AFailedSourceSetsNothingAndReportsNoInformation) {
    playback_test::CalibRenderStand stand;
    ASSERT_TRUE(stand.ready());
    {
        platform::Profile profile;
        profile.SetDword("Software\\Corvane\\OrvikaPCTool\\LensAdjustment\\Normal", "RadiusLensA", 0);
    }
    CPresentThread thread(nullptr);
    info_.product = 0;
    // The list is emptied for each kind, so the count of one holds per source.
    for (const int32_t kind : {-1, 4}) {
        SCOPED_TRACE(kind);
        g_notices.clear();
        source_.kind = kind;
        thread.OnSourceSet(source_, param_);
        ASSERT_EQ(g_notices.size(), 1u);
        // A failed source reports the same code as an opened one; only the null payload tells them
        // apart.
        EXPECT_EQ(g_notices[0].code, MCN_OPENED);
        EXPECT_FALSE(g_notices[0].withInfo);
        EXPECT_FLOAT_EQ(playback_test::CalibRenderStand::Lens(0).radiusCoef, 1.0f) << "no source, no lens values";
    }
    // Both start at 0, so the -1 and 1 expected below must be written by the call.
    int64_t frames[2] = {0, 0};
    thread.GetPosition(nullptr, nullptr, frames, nullptr);
    EXPECT_EQ(frames[0], -1);
    EXPECT_EQ(frames[1], 1);
}

}  // namespace
