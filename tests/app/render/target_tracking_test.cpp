#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "app/render/target_tracking.h"
#include "tests/platform/gfx/png_test_writer.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// A BGRA picture of smooth random texture, shifted by (dx, dy) pixels; the same seed gives the
// same texture, so shifted pictures show one scene moved.
cv::Mat TexturedPicture(int dx, int dy) {
    cv::Mat noise(kHeight + 200, kWidth + 200, CV_8UC1);
    cv::RNG rng(1234);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(noise, noise, cv::Size(0, 0), 3.0);
    cv::normalize(noise, noise, 0, 255, cv::NORM_MINMAX);
    cv::Mat window = noise(cv::Rect(100 - dx, 100 - dy, kWidth, kHeight));
    cv::Mat bgra;
    cv::cvtColor(window, bgra, cv::COLOR_GRAY2BGRA);
    return bgra;
}

void SetPicture(CTargetTracking& tracking, int current, const cv::Mat& bgra) {
    tracking.SetFrame(current, bgra.cols, bgra.rows, static_cast<int>(bgra.step), bgra.data, 0);
}

TEST(TargetTrackingTest, TenPixelsTurnTheViewByThePredictedAmount) {
    CTargetTracking tracking;
    const cv::Mat start = TexturedPicture(0, 0);
    SetPicture(tracking, 0, start);
    ASSERT_TRUE(tracking.Init());
    EXPECT_EQ(tracking.StartBox(), (CTargetTracking::Box_t{630, 350, 20, 20}));

    const cv::Mat moved = TexturedPicture(10, 0);
    WriteBgraPng(TestOutputFolder("render") + "/tracking_moved.png", moved.data, moved.cols, moved.rows,
                 static_cast<int>(moved.step));
    SetPicture(tracking, 1, moved);
    float pan = 50.0f, tilt = 50.0f;
    ASSERT_TRUE(tracking.Update(&pan, &tilt));
    // One pixel is 80 / 720 / 3.6 hundredths of a turn (1/9 of a degree).
    EXPECT_NEAR(pan, 50.0f + 10 * 80.0 / 720 / 3.6, 0.02);
    EXPECT_NEAR(tilt, 50.0f, 0.02);

    SetPicture(tracking, 1, TexturedPicture(0, -10));
    pan = tilt = 50.0f;
    ASSERT_TRUE(tracking.Update(&pan, &tilt));
    EXPECT_NEAR(pan, 50.0f, 0.02);
    EXPECT_NEAR(tilt, 50.0f - 10 * 80.0 / 720 / 3.6, 0.02);
}

// Both angles lie on a whole turn: a view at level (tilt 0) that follows a subject downwards goes
// just under 100, and one past 100 comes round to just over 0, as the pan does.
TEST(TargetTrackingTest, TiltWrapsAsPanDoes) {
    CTargetTracking tracking;
    SetPicture(tracking, 0, TexturedPicture(0, 0));
    ASSERT_TRUE(tracking.Init());
    const float step = 10 * 80.0f / 720 / 3.6f;  // ten pixels
    struct Case {
        int dx, dy;
        float pan, tilt;            // before
        float panAfter, tiltAfter;  // after
    };
    const Case cases[] = {
        {10, 10, 99.9f, 99.9f, 99.9f + step - 100.0f, 99.9f + step - 100.0f},
        {-10, -10, 0.1f, 0.1f, 100.1f - step, 100.1f - step},
        {0, -10, 50.0f, 0.0f, 50.0f, 100.0f - step},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shift " << c.dx << ", " << c.dy);
        SetPicture(tracking, 1, TexturedPicture(c.dx, c.dy));
        float pan = c.pan, tilt = c.tilt;
        ASSERT_TRUE(tracking.Update(&pan, &tilt));
        EXPECT_NEAR(pan, c.panAfter, 0.02);
        EXPECT_NEAR(tilt, c.tiltAfter, 0.02);
    }
}

TEST(TargetTrackingTest, JumpsAndMissingPicturesLeaveTheViewAlone) {
    CTargetTracking tracking;
    float pan = 10.0f, tilt = 20.0f;
    EXPECT_FALSE(tracking.Update(&pan, &tilt));  // no tracker yet
    SetPicture(tracking, 0, TexturedPicture(0, 0));
    ASSERT_TRUE(tracking.Init());
    SetPicture(tracking, 1, TexturedPicture(60, 0));  // beyond 40 pixels
    EXPECT_FALSE(tracking.Update(&pan, &tilt));
    EXPECT_EQ(pan, 10.0f);
    EXPECT_EQ(tilt, 20.0f);

    // Pictures of different sizes fail the step (logged, no message box).
    const cv::Mat small = TexturedPicture(0, 0)(cv::Rect(0, 0, 640, 360)).clone();
    SetPicture(tracking, 1, small);
    EXPECT_FALSE(tracking.Update(&pan, &tilt));

    tracking.Release();
    EXPECT_FALSE(tracking.Update(&pan, &tilt));  // empty pictures until the next SetFrame
    EXPECT_EQ(pan, 10.0f);

    tracking.SetFrame(1, kWidth, kHeight, kWidth * 4, nullptr, 0);  // bad input leaves it empty
    EXPECT_FALSE(tracking.Update(&pan, &tilt));
}

TEST(TargetTrackingTest, StartBoxOfAnOddWidth) {
    CTargetTracking tracking;
    const cv::Mat odd = TexturedPicture(0, 0)(cv::Rect(0, 0, 1279, 720)).clone();
    SetPicture(tracking, 0, odd);
    ASSERT_TRUE(tracking.Init());
    EXPECT_EQ(tracking.StartBox().x, 629);
    EXPECT_EQ(tracking.StartBox().width, 20);
    CTargetTracking empty;
    EXPECT_FALSE(empty.Init());
}

TEST(TargetTrackingTest, WrapTable) {
    CTargetTracking tracking;
    struct Case {
        float in, out;
    };
    const Case cases[] = {{100.5f, 0.5f}, {-0.25f, 99.75f}, {100.0f, 100.0f}, {0.0f, 0.0f}, {250.0f, 50.0f}};
    for (const Case& c : cases) {
        float value = c.in;
        EXPECT_FLOAT_EQ(tracking.Wrap(&value), c.out) << c.in;
        EXPECT_FLOAT_EQ(value, c.out) << c.in;
    }
    float huge = 1e30f;  // must not spin for ever
    tracking.Wrap(&huge);
    EXPECT_GE(huge, 0.0f);
    EXPECT_LE(huge, 100.0f);
    EXPECT_EQ(tracking.Wrap(nullptr), 0.0f);
}

}  // namespace
