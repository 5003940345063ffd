/*
 * Checks that CDxTimeLabel draws its time centred in its rectangle with glyphs cut from a strip of
 * eleven cells, and that missing inputs come back as error codes. A label needs its resource,
 * rectangle, time and visibility set before Draw puts anything on the view.
 */
#include <gtest/gtest.h>

#include "app/render/dx_time_label.h"
#include "tests/app/render/overlay_test_fixture.h"

namespace {

using namespace overlaytest;
using gfxtest::IsColour;

const float kBlack[4] = {0, 0, 0, 1};

using DxTimeLabelTest = OverlayFixture;

TEST_F(DxTimeLabelTest, TextStandsCentredInItsRectangle) {
    BeginView(200, 100, kBlack);
    auto digits = DigitPicture(10, 10);
    CDxTimeLabel label;
    ASSERT_EQ(label.SetResource(device.get(), TimeLabelImage_t{digits.data(), 110, 10}), S_OK);
    // The centre is x 95. Eight glyphs of 10 take up 80 pixels, from 55 to 134, which is why 54
    // and 135 are probed as black below.
    label.SetRect(RECT{40, 20, 150, 40});
    label.SetTime(3725);

    // Drawing a hidden label counts as success, so only the pixel shows that nothing was drawn.
    EXPECT_EQ(label.Draw(device.get(), effect.get(), renderSize), S_OK);
    EXPECT_TRUE(IsColour(At(ReadView(), view.width, 60, 30), 0, 0, 0)) << "hidden until shown";
    EXPECT_TRUE(label.SetVisible(true));

    ASSERT_EQ(label.Draw(device.get(), effect.get(), renderSize), S_OK);
    const auto pixels = ReadView();
    SaveView("time_label", pixels, view.width, view.height);
    // "01:02:05": eight glyphs, each 110 / 11 = 10 pixels wide, centred on x 95: glyph i at 60 + 10 i.
    const int glyphs[8] = {0, 1, 10, 0, 2, 10, 0, 5};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        // Rows 21 and 38 lie near the top and bottom of the rectangle: the glyphs, 10 high in the
        // picture, are stretched to its height of 20.
        EXPECT_TRUE(IsColour(At(pixels, view.width, 60 + 10 * i, 21), 200, GlyphGreen(glyphs[i]), 0));
        EXPECT_TRUE(IsColour(At(pixels, view.width, 60 + 10 * i, 38), 200, GlyphGreen(glyphs[i]), 0));
    }
    EXPECT_TRUE(IsColour(At(pixels, view.width, 54, 30), 0, 0, 0));
    EXPECT_TRUE(IsColour(At(pixels, view.width, 135, 30), 0, 0, 0));
    EXPECT_TRUE(IsColour(At(pixels, view.width, 60, 41), 0, 0, 0));
}

TEST_F(DxTimeLabelTest, MissingResourcesAreErrorsNotCrashes) {
    BeginView(64, 64, kBlack);
    CDxTimeLabel label;
    // Needed for the errors below, since a hidden label returns S_OK before its resources matter.
    label.SetVisible(true);
    EXPECT_EQ(label.Draw(device.get(), effect.get(), renderSize), E_INVALIDARG);
    EXPECT_EQ(label.SetResource(nullptr, TimeLabelImage_t{}), E_FAIL);
    // A null picture is a bad argument, whereas the null device above gives E_FAIL.
    EXPECT_EQ(label.SetResource(device.get(), TimeLabelImage_t{nullptr, 110, 10}), E_INVALIDARG);
    auto digits = DigitPicture(2, 4);
    ASSERT_EQ(label.SetResource(device.get(), TimeLabelImage_t{digits.data(), 22, 4}), S_OK);
    EXPECT_EQ(label.Draw(device.get(), nullptr, renderSize), E_INVALIDARG);
    // Device and effect are valid here, so the error comes from the 1 x 1 render size alone.
    EXPECT_EQ(label.Draw(device.get(), effect.get(), Size_t{1, 1}), E_INVALIDARG);
    label.releaseResources();
    EXPECT_EQ(label.Draw(device.get(), effect.get(), renderSize), E_INVALIDARG);
}

}  // namespace
