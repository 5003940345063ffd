// The two-lens test movie read back by the program's own reader: recognised as a two-lens movie of
// a known camera, with one pose per frame that follows the camera's turn and the gyro samples the
// rolling-shutter correction takes for each frame.
#include "tools/two_lens_movie/two_lens_movie.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "common/media/image_info.h"
#include "fixture_writers.h"

namespace {

two_lens_movie::Spec_t SmallSpec(bool pose) {
    two_lens_movie::Spec_t spec;
    spec.width = 320;
    spec.height = 160;
    spec.seconds = 2;
    spec.pose = pose;
    return spec;
}

// Made once per build folder; a second process finding it made uses it as it is.
std::string SmallMovie(bool pose) {
    const std::string path = fixture::MediaDir() + (pose ? "/two_lens_pose_320x160.mp4" : "/two_lens_320x160.mp4");
    if (!std::filesystem::exists(path)) {
        const std::string error = two_lens_movie::WriteMovie(SmallSpec(pose), path);
        EXPECT_TRUE(error.empty() || std::filesystem::exists(path)) << error;
    }
    return path;
}

// The camera's turn a pose matrix holds: it takes the reader's down (0, -1, 0) to the measured
// gravity (sin phi, -cos phi, 0), that is row 1 is (-sin phi, cos phi, 0).
float RollOfMatrix(const qivutil::PoseMatrix_t& m) {
    return static_cast<float>(std::atan2(-m.m[1][0], m.m[1][1]) * 180.0 / std::numbers::pi);
}

TEST(TwoLensMovie, ReaderRecognisesItWithAndWithoutPose) {
    for (bool pose : {true, false}) {
        SCOPED_TRACE(pose ? "with pose" : "without pose");
        qivutil::ImageInfo_t info;
        ASSERT_TRUE(qivutil::GetImageInfo(SmallMovie(pose).c_str(), &info, true));
        EXPECT_EQ(info.viewKind, qivutil::kViewDualLens);
        EXPECT_EQ(info.product, qivutil::kProductQV330);
        EXPECT_EQ(info.codecKind, 2);
        EXPECT_EQ(info.width, 320);
        EXPECT_EQ(info.height, 160);
        EXPECT_EQ(info.frameCount, 60u);
        EXPECT_FLOAT_EQ(info.frameRate, 30.0f);
        // The viewer offers the horizon correction only for a movie with sound.
        EXPECT_GT(info.audioChannels, 0);
        EXPECT_EQ(info.pose.count, pose ? 60u : 0u);
        EXPECT_EQ(info.pose.highRateDual, pose ? 1 : 0);
    }
}

TEST(TwoLensMovie, EachFrameHasItsGyroSamplesAndThoseSumToItsTurn) {
    const two_lens_movie::Spec_t spec = SmallSpec(true);
    qivutil::ImageInfo_t info;
    ASSERT_TRUE(qivutil::GetImageInfo(SmallMovie(true).c_str(), &info, true));
    ASSERT_EQ(info.pose.count, 60u);
    for (int axis = 0; axis < 2; ++axis) {
        const auto& table = info.pose.axes[axis];
        EXPECT_EQ(table.perFrameNum, 20);
        EXPECT_EQ(table.perFrameDen, 1);
        EXPECT_EQ(table.samples.size(), 60u * 20u);
    }
    // The renderer hands frame n the rate samples n x 20 .. n x 20 + 19: summed over their
    // periods they give the camera's turn over that frame (the reader's z is the sensor's -z).
    const auto& rates = info.pose.axes[0].samples;
    const double period = 1.0 / (30.0 * 20.0);
    for (int frame = 0; frame < 60; frame += 7) {
        double turn = 0;
        for (int k = 0; k < 20; ++k) turn += -rates[static_cast<size_t>(frame * 20 + k)].z * period;
        const double expected = two_lens_movie::RollDegrees(spec, (frame + 1) / 30.0) -
                                two_lens_movie::RollDegrees(spec, frame / 30.0);
        EXPECT_NEAR(turn, expected, 0.01) << "frame " << frame;
    }
}

TEST(TwoLensMovie, PoseTrackFollowsTheCameraTurn) {
    const two_lens_movie::Spec_t spec = SmallSpec(true);
    qivutil::ImageInfo_t info;
    ASSERT_TRUE(qivutil::GetImageInfo(SmallMovie(true).c_str(), &info, true));
    ASSERT_EQ(info.pose.matrices.size(), 60u);
    float lowest = 180, highest = -180;
    for (size_t i = 0; i < info.pose.matrices.size(); ++i) {
        // Matrix i holds the turn at the end of frame i.
        const float roll = RollOfMatrix(info.pose.matrices[i]);
        EXPECT_NEAR(roll, two_lens_movie::RollDegrees(spec, (i + 1) / 30.0), 1.0) << "frame " << i;
        lowest = std::min(lowest, roll);
        highest = std::max(highest, roll);
    }
    // Two seconds of a four-second rock of +-10 degrees about a lean of 15.
    EXPECT_GT(highest, 24.0f);
    EXPECT_LT(lowest, 16.0f);
}

TEST(TwoLensMovie, NeverOverwritesAFileAndLeavesNothingOnBadSizes) {
    const std::string dir = fixture::ScratchDir("two_lens_movie");
    const std::string taken = dir + "/taken.mp4";
    fixture::WriteFile(taken, {'k', 'e', 'e', 'p'});
    EXPECT_FALSE(two_lens_movie::WriteMovie(SmallSpec(true), taken).empty());
    EXPECT_EQ(fixture::ReadFile(taken), (fixture::Bytes{'k', 'e', 'e', 'p'}));

    two_lens_movie::Spec_t bad = SmallSpec(true);
    bad.width = 300;
    EXPECT_FALSE(two_lens_movie::WriteMovie(bad, dir + "/bad.mp4").empty());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

}  // namespace
