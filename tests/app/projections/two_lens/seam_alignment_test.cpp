#include "app/projections/two_lens/seam_alignment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "app/projections/two_lens/texture_mat_copy.h"
#include "common/base/qiv_exception.h"
#include "tests/app/projections/two_lens/render_fixture.h"

namespace {

// A picture with detail at several scales, the same on every run.
cv::Mat TexturedPicture(int width, int height) {
    cv::Mat noise(height, width, CV_8UC3);
    cv::RNG rng(20261214);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::Mat smooth;
    cv::GaussianBlur(noise, smooth, cv::Size(0, 0), 2.0);
    cv::Mat stretched;
    cv::normalize(smooth, stretched, 0, 255, cv::NORM_MINMAX);
    return stretched;
}

// The picture moved right by shift columns, wrapping round.
cv::Mat Shifted(const cv::Mat& picture, int shift) {
    cv::Mat out(picture.size(), picture.type());
    const int w = picture.cols;
    for (int x = 0; x < w; ++x) picture.col(((x - shift) % w + w) % w).copyTo(out.col(x));
    return out;
}

double RowError(const cv::Mat& a, const cv::Mat& b, int row) {
    return cv::norm(a.row(row), b.row(row), cv::NORM_L1) / (a.cols * 3.0);
}

TEST(SeamAlignmentTest, KnownShiftMeetsHalfWayAtTheSeamAndKeepsBothPicturesOutsideTheBand) {
    const int W = 320, H = 160;
    const cv::Mat base = TexturedPicture(W, H);
    const cv::Mat lens0 = base;
    const cv::Mat lens1 = Shifted(base, 4);
    cv::Mat result(H, W, CV_8UC3, cv::Scalar::all(7));
    // Band rows 40 .. 119, seam row 80, transition +-3.5 rows.
    alignStitchSeam(lens0, lens1, result, 45.0f, 135.0f, 90.0f, 4.0f);

    EXPECT_EQ(cv::norm(result.rowRange(0, 40), lens0.rowRange(0, 40), cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(result.rowRange(120, H), lens1.rowRange(120, H), cv::NORM_INF), 0.0);
    // The band's first row is lens 0 unmoved, its last row lens 1 unmoved.
    EXPECT_LE(cv::norm(result.row(40), lens0.row(40), cv::NORM_INF), 1.0);
    EXPECT_LE(cv::norm(result.row(119), lens1.row(119), cv::NORM_INF), 1.0);

    const cv::Mat halfWay = Shifted(base, 2);
    for (int row = 78; row <= 82; ++row) {
        SCOPED_TRACE(row);
        const double toHalf = RowError(result, halfWay, row);
        EXPECT_LT(toHalf, 3.0);
        EXPECT_GT(RowError(result, lens0, row), toHalf * 2.0);
        EXPECT_GT(RowError(result, lens1, row), toHalf * 2.0);
        // Across the wrap: the first and the last column follow the same half-way picture.
        for (int column : {0, 1, W - 2, W - 1})
            EXPECT_LE(cv::norm(result.row(row).col(column), halfWay.row(row).col(column), cv::NORM_L1) / 3.0, 12.0)
                << "column " << column;
    }
}

TEST(SeamAlignmentTest, SeamAtTheBandStartTakesTheWholeBandFromWarpedLens1) {
    const int W = 320, H = 160;
    const cv::Mat base = TexturedPicture(W, H);
    const cv::Mat lens1 = Shifted(base, 4);
    cv::Mat result(H, W, CV_8UC3);
    // g = 0 and t below 1: both limits 0, no transition.
    alignStitchSeam(base, lens1, result, 45.0f, 135.0f, 45.0f, 0.5f);
    // At the band's top lens 1 is moved all the way onto lens 0.
    EXPECT_LT(RowError(result, base, 40), 3.0);
    EXPECT_GT(RowError(result, lens1, 40), 6.0);
    EXPECT_LE(cv::norm(result.row(119), lens1.row(119), cv::NORM_INF), 1.0);
}

TEST(SeamAlignmentTest, UnusualAnglesStayInsideThePictureAndKeepTheRowsOutsideTheBand) {
    const int W = 200, H = 100;
    const cv::Mat lens0(H, W, CV_8UC3, cv::Scalar(10, 20, 30));
    const cv::Mat lens1(H, W, CV_8UC3, cv::Scalar(200, 150, 100));
    struct Case {
        const char* name;
        float a1, a2, a3, half;
        int bandStart, bandEnd;  // rows [bandStart, bandEnd) that may mix
    };
    const Case cases[] = {
        {"transition reaches above the band", 62.5f, 77.25f, 63.0f, 4.0f, 34, 42},
        {"transition reaches below the band", 62.5f, 77.25f, 77.0f, 4.0f, 34, 42},
        {"band past the bottom", 150.0f, 200.0f, 170.0f, 1.0f, 83, 100},
        {"band above the top", -20.0f, 10.0f, 0.0f, 1.0f, 0, 5},
        {"no band", 73.0f, 73.0f, 73.0f, 1.0f, 40, 40},
        {"one-row band", 90.0f, 91.8f, 90.5f, 1.0f, 50, 51},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat result;  // allocated by the call
        ASSERT_NO_THROW(alignStitchSeam(lens0, lens1, result, c.a1, c.a2, c.a3, c.half));
        ASSERT_EQ(result.size(), lens0.size());
        ASSERT_EQ(result.type(), CV_8UC3);
        for (int row = 0; row < H; ++row) {
            if (row >= c.bandStart && row < c.bandEnd) continue;
            const cv::Mat& expected = row < c.bandStart ? lens0 : lens1;
            ASSERT_EQ(cv::norm(result.row(row), expected.row(row), cv::NORM_INF), 0.0) << "row " << row;
        }
    }
}

TEST(SeamAlignmentTest, RampsRunFromZeroToOneAndLeaveOtherRowsAlone) {
    cv::Mat m(6, 3, CV_32FC2, cv::Scalar::all(-1));
    fillVerticalRamp(4, 1, m);  // 0 at row 4 .. 1 at row 1
    const float expected[6] = {-1, 1, 2.0f / 3, 1.0f / 3, 0, -1};
    for (int row = 0; row < 6; ++row)
        for (int col = 0; col < 3; ++col)
            for (int ch = 0; ch < 2; ++ch) EXPECT_FLOAT_EQ(m.at<cv::Vec2f>(row, col)[ch], expected[row]);

    cv::Mat h(2, 5, CV_32FC3, cv::Scalar::all(-1));
    fillHorizontalRamp(0, 4, h);
    for (int col = 0; col < 5; ++col) EXPECT_FLOAT_EQ(h.at<cv::Vec3f>(1, col)[2], col / 4.0f);

    cv::Mat one(3, 2, CV_32FC2, cv::Scalar::all(-1));
    fillVerticalRamp(1, 1, one);
    EXPECT_FLOAT_EQ(one.at<cv::Vec2f>(1, 0)[0], 0.5f);
    EXPECT_FLOAT_EQ(one.at<cv::Vec2f>(0, 0)[0], -1.0f);

    cv::Mat identity;
    makeIdentityMap(4, 3, identity);
    EXPECT_EQ(identity.at<cv::Vec2f>(2, 3), cv::Vec2f(3, 2));
}

TEST(SeamAlignmentTest, BandCarriesTheWrapMarginsAndFlowIsBlendedAcrossTheWrap) {
    const int W = 10, m = 3;
    cv::Mat picture(4, W, CV_8UC3);
    for (int x = 0; x < W; ++x) picture.col(x).setTo(cv::Scalar(x, 100 + x, 0));
    cv::Mat band;
    extractSeamBand(picture, band, W, m, 1, 2);
    ASSERT_EQ(band.size(), cv::Size(W + 2 * m, 2));
    const int columns[W + 2 * m] = {7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2};
    for (int j = 0; j < W + 2 * m; ++j) EXPECT_EQ(band.at<cv::Vec3b>(1, j)[0], columns[j]) << j;

    const int c = 2;
    cv::Mat flow(2, W + 2 * m, CV_32FC2, cv::Scalar(1.0f, -1.0f));
    flow.colRange(W, W + 2 * m).setTo(cv::Scalar(5.0f, 3.0f));  // the right end's own estimate
    blendFlowAcrossWrap(flow, W + 2 * m, m, c);
    for (int k = 0; k < 2 * c; ++k) {
        const cv::Vec2f left = flow.at<cv::Vec2f>(0, m - c + k);
        EXPECT_EQ(left, flow.at<cv::Vec2f>(0, W + m - c + k)) << k;
        const float w = k / 3.0f;
        EXPECT_NEAR(left[0], 1.0f * w + 5.0f * (1 - w), 1e-5) << k;
    }
}

// The seam band's flow is OpenCV's Farneback flow with pyramid scale 0.5, 3 levels, window 50, 3
// iterations, neighbourhood 5 and sigma 1.2 over the whole band at its own size; spread over the
// cores, it stays that flow.
TEST(SeamAlignmentTest, BandFlowIsTheFarnebackFlowOfTheWholeBandWithTheSeamsParameters) {
    // A seam band of a 3840-wide picture with its wrap margins, lens 1 moved by up to 8 pixels along
    // the band. Between its ends the band is flat but for thin slanting lines (wires against a
    // sky): the flow there comes from far away, so that any cut of the band into pieces shows.
    const int width = 4224, height = 157;
    cv::Mat grey0;
    cv::cvtColor(TexturedPicture(width, height), grey0, cv::COLOR_BGR2GRAY);
    for (int join = 528; join < width; join += 528) {
        grey0(cv::Rect(join - 350, 0, 700, height)).setTo(100);
        cv::line(grey0, cv::Point(join - 350, 40), cv::Point(join + 170, height), cv::Scalar(40), 4);
    }
    cv::Mat mapX(height, width, CV_32F), mapY(height, width, CV_32F);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            mapX.at<float>(y, x) = static_cast<float>(x + 8.0 * std::sin(x / 600.0));
            mapY.at<float>(y, x) = static_cast<float>(y + 2.4 * std::cos(x / 900.0) * y / height);
        }
    cv::Mat grey1;
    cv::remap(grey0, grey1, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REFLECT);
    cv::Mat expected;
    cv::calcOpticalFlowFarneback(grey0, grey1, expected, 0.5, 3, 50, 3, 5, 1.2, 0);
    EXPECT_GT(cv::norm(expected, cv::NORM_INF), 6.0) << "the lens moves";
    cv::Mat first;
    bandFlow(grey0, grey1, first, 4);
    for (const unsigned runs : {1u, 2u, 4u, 8u, 0u}) {
        SCOPED_TRACE(testing::Message() << runs << " runs of rows");
        cv::Mat flow;
        bandFlow(grey0, grey1, flow, runs);
        ASSERT_EQ(flow.type(), CV_32FC2);
        ASSERT_EQ(flow.size(), expected.size());
        const double apart = cv::norm(flow, expected, cv::NORM_INF);
        std::printf("band flow in %u runs of rows: at most %.5f px from one call\n", runs, apart);
        EXPECT_LE(apart, 0.01);
    }
    // Sizes whose pyramid levels round (4222 / 4 = 1055.5), a band too short for a third level
    // and a band of a few rows, each in more runs than some levels have rows.
    for (const cv::Size size : {cv::Size(4222, 157), cv::Size(700, 100), cv::Size(640, 12)}) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        const cv::Rect part(0, 0, size.width, size.height);
        cv::Mat ours, direct;
        bandFlow(grey0(part), grey1(part), ours, 16);
        cv::calcOpticalFlowFarneback(grey0(part), grey1(part), direct, 0.5, 3, 50, 3, 5, 1.2, 0);
        ASSERT_EQ(ours.size(), direct.size());
        EXPECT_LE(cv::norm(ours, direct, cv::NORM_INF), 0.01);
    }
    // The whole band again after the others: what the calls before left behind changes nothing.
    cv::Mat again;
    bandFlow(grey0, grey1, again, 4);
    EXPECT_EQ(cv::norm(again, first, cv::NORM_INF), 0.0);
}

class TextureMatCopyTest : public two_lens_test::RenderFixture {};

TEST_F(TextureMatCopyTest, RoundTripKeepsTheBytesAndWrongSizesAreRefused) {
    const cv::Mat picture = TexturedPicture(40, 24);
    std::shared_ptr<platform::gfx::Texture2D> texture;
    ASSERT_EQ(device->CreateTexture2D({40, 24, platform::gfx::Format::R8G8B8A8_UNORM, platform::gfx::Usage::Default,
                                       platform::gfx::BIND_SHADER_RESOURCE | platform::gfx::BIND_RENDER_TARGET},
                                      nullptr, &texture),
              S_OK);
    cvmat_to_texture(device.get(), picture, texture);
    cv::Mat back;
    texture_to_cvmat(device.get(), texture, back);
    ASSERT_EQ(back.size(), picture.size());
    EXPECT_EQ(cv::norm(back, picture, cv::NORM_INF), 0.0);

    const cv::Mat wrong(24, 41, CV_8UC3);
    try {
        cvmat_to_texture(device.get(), wrong, texture);
        FAIL() << "a picture of another size was copied";
    } catch (const CQivException& e) {
        EXPECT_STREQ(e.function, "cvmat_to_texture");
    }
    try {
        texture_to_cvmat(device.get(), nullptr, back);
        FAIL() << "no texture was copied";
    } catch (const CQivException& e) {
        EXPECT_STREQ(e.function, "texture_to_cvmat");
    }
}

}  // namespace
