/*
 * Draws a CDxProgressBar into a small view, reads the pixels back and compares single points with
 * places worked out by hand from the bar's rectangle. CreateBar loads seven plain-coloured
 * pictures, so the colour found at a point tells which part was drawn there. Positions, marks,
 * bookmarks and times are set on the bar before Draw, and ReadView comes after it. Further tests
 * check state that needs no drawing: clamped ratios, bookmark ids and the time text, which must
 * match the one of CDxTimeLabel.
 */
#include <gtest/gtest.h>

#include "app/render/dx_progress_bar.h"
#include "app/render/dx_time_label.h"
#include "tests/app/render/overlay_test_fixture.h"

namespace {

using namespace overlaytest;
using gfxtest::IsColour;

// Background of the views: a probe that reads 0, 0, 0 found a place where nothing was drawn.
const float kBlack[4] = {0, 0, 0, 1};

// Packs a position into the low 32 bits and its total into the high 32, so Pair(1, 2) is
// 0x0000000200000001. The position goes through uint32_t first because a negative one would
// otherwise be sign-extended and overwrite the total with ones.
int64_t Pair(int32_t position, int32_t total) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(total)) << 32) |
                                static_cast<uint32_t>(position));
}

class DxProgressBarTest : public OverlayFixture {
protected:
    // Knob 8 x 8 green, start mark 6 x 6 blue, end mark 6 x 6 cyan, digits 11 cells of 10 x 10,
    // point bookmark 4 x 12 yellow, range 8 x 20 magenta, second-style range 8 x 20 orange.
    void CreateBar(CDxProgressBar& bar, int32_t layout) {
        // SolidPicture takes blue, green, red in that order: 255, 0, 0 in the next line is the
        // blue start mark.
        pictures[0] = SolidPicture(8, 8, 0, 255, 0);
        pictures[1] = SolidPicture(6, 6, 255, 0, 0);
        pictures[2] = SolidPicture(6, 6, 255, 255, 0);
        pictures[3] = DigitPicture(10, 10);
        pictures[4] = SolidPicture(4, 12, 0, 255, 255);
        pictures[5] = SolidPicture(8, 20, 255, 0, 255);
        pictures[6] = SolidPicture(8, 20, 0, 128, 255);
        // Must agree with the pictures built above; the digit strip is 11 cells x 10 = 110 wide,
        // ten digits and the colon.
        const int sizes[7][2] = {{8, 8}, {6, 6}, {6, 6}, {110, 10}, {4, 12}, {8, 20}, {8, 20}};
        ProgressBarImages_t images;
        images.layout = layout;
        for (int i = 0; i < 7; ++i) images.images[i] = {pictures[i].data(), sizes[i][0], sizes[i][1]};
        // A failed ASSERT leaves only this helper, which has to return void for it; the calling
        // test runs on.
        ASSERT_EQ(bar.Create(device.get(), images), S_OK);
        // The bar is 160 wide from x 20, so a ratio r lies at x = 20 + 160 r. The probes below are
        // derived from this.
        bar.SetRect(RECT{20, 60, 180, 70});
    }

    std::vector<uint8_t> pictures[7];
};

TEST_F(DxProgressBarTest, EveryPartLandsWhereTheBarPlacesIt) {
    BeginView(200, 100, kBlack);
    CDxProgressBar bar;
    CreateBar(bar, 0);
    // 50/100 puts the knob's centre at x 100. The 7 is the current time in seconds and is
    // independent of the position.
    bar.SetPos(ProgressPos_t{50, 100}, 7);
    bar.SetTotalTime(3725);
    bar.SetStartMark(ProgressPos_t{25, 100});
    EXPECT_EQ(bar.AddBookmark(Pair(75, 100)), 0);
    // Markers draw their ids from the same counter as bookmarks, hence 1 after the bookmark's 0.
    // The marker stays an open range until UpdateBookmark gives it both ends.
    const int32_t range = bar.AddMarker();
    EXPECT_EQ(range, 1);
    // The ends lie at x 36 and x 68. The false selects the first range style, the magenta picture;
    // true would select the second.
    ASSERT_TRUE(bar.UpdateBookmark(range, Pair(10, 100), Pair(30, 100), false));
    bar.AddMarker();  // a range being made is not drawn

    ASSERT_EQ(bar.Draw(device.get(), effect.get(), renderSize), S_OK);
    const auto pixels = ReadView();
    SaveView("progress_bar_scene", pixels, view.width, view.height);

    struct Probe {
        const char* what;
        int x, y;
        int r, g, b;
    };
    // Several points sit right beside an edge. The knob, 8 wide around x 100, begins at 96, so 95
    // must still show the played part; the range ends at x 68, so 67 is magenta and 69 is black.
    const Probe probes[] = {
        {"bar", 150, 65, 255, 255, 255},
        {"played part", 60, 65, 0, 0x9B, 0xFF},
        {"played part ends at the knob", 95, 62, 0, 0x9B, 0xFF},
        {"knob at pos 0.5", 100, 65, 0, 255, 0},
        {"point bookmark at 0.75", 139, 65, 255, 255, 0},
        {"point bookmark reaches above the bar", 139, 59, 255, 255, 0},
        {"range 0.1..0.3 above the bar", 40, 57, 255, 0, 255},
        {"range ends at 0.3", 67, 57, 255, 0, 255},
        {"start mark at 0.25 above the bar", 58, 52, 0, 0, 255},
        {"end mark at 1.0", 183, 52, 0, 255, 255},
        {"above the bar", 100, 40, 0, 0, 0},
        {"right of the range", 69, 57, 0, 0, 0},
        // Current time "00:00:07" below the bar: anchor 60, glyph i centred at 60 + (i - 5) x 10.
        {"current time '0'", 10, 75, 200, GlyphGreen(0), 0},
        {"current time ':'", 30, 75, 200, GlyphGreen(10), 0},
        {"current time '7'", 80, 75, 200, GlyphGreen(7), 0},
        // Total time "01:02:05": anchor 180 - 20 = 160.
        {"total time '1'", 120, 75, 200, GlyphGreen(1), 0},
        {"total time '2'", 150, 75, 200, GlyphGreen(2), 0},
        {"total time '5'", 180, 75, 200, GlyphGreen(5), 0},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.what);
        // EXPECT rather than ASSERT, so one misplaced part does not hide the results of the
        // remaining probes.
        EXPECT_TRUE(IsColour(At(pixels, view.width, p.x, p.y), p.r, p.g, p.b, 1));
    }
}

TEST_F(DxProgressBarTest, AtPositionZeroOnlyTheKnobMarksTheStart) {
    BeginView(200, 100, kBlack);
    CDxProgressBar bar;
    CreateBar(bar, 1);
    // Replaces the rectangle from CreateBar: layout 1 needs room on both sides of the bar for a
    // text 80 wide.
    bar.SetRect(RECT{100, 60, 140, 70});
    bar.SetPos(ProgressPos_t{0, 100}, 0);
    ASSERT_EQ(bar.Draw(device.get(), effect.get(), renderSize), S_OK);
    const auto pixels = ReadView();
    // The knob covers x 96 to 103 around the left end at 100, so half of it lies outside the bar.
    EXPECT_TRUE(IsColour(At(pixels, view.width, 101, 65), 0, 255, 0)) << "knob centred on the left end";
    EXPECT_TRUE(IsColour(At(pixels, view.width, 110, 65), 255, 255, 255)) << "no played part";
    // Layout 1: both times beside the bar on its middle row. "00:00:00" (n = 8, gw = 10): the
    // current time's anchor is 100 - 40 = 60 and the total's 140 + 80 = 220; glyph i is centred at
    // anchor + (i - 5) x 10.
    EXPECT_TRUE(IsColour(At(pixels, view.width, 60, 65), 200, GlyphGreen(10), 0));
    // Glyph 4 is centred at 60 - 10 = 50 and is a zero; glyph 5, at the anchor itself, is the
    // second colon.
    EXPECT_TRUE(IsColour(At(pixels, view.width, 50, 65), 200, GlyphGreen(0), 0));
    // Glyph 2, the first colon, is at 220 - 30 = 190. The total time was never set here and so
    // reads as zero.
    EXPECT_TRUE(IsColour(At(pixels, view.width, 190, 65), 200, GlyphGreen(10), 0));
    EXPECT_TRUE(IsColour(At(pixels, view.width, 180, 65), 200, GlyphGreen(0), 0));
    EXPECT_TRUE(IsColour(At(pixels, view.width, 60, 75), 0, 0, 0)) << "nothing below the bar";

    // A hidden bar reports success but draws nothing. The point at x 30 would otherwise show the
    // first colon of the current time.
    bar.SetVisible(false);
    BeginView(200, 100, kBlack);
    EXPECT_EQ(bar.Draw(device.get(), effect.get(), renderSize), S_OK);
    EXPECT_TRUE(IsColour(At(ReadView(), view.width, 30, 65), 0, 0, 0));
    CDxProgressBar empty;
    // This bar is visible but was never created, so Draw reports an error instead of the quiet
    // S_OK of a hidden one.
    EXPECT_EQ(empty.Draw(device.get(), effect.get(), renderSize), E_INVALIDARG);
}

TEST_F(DxProgressBarTest, PositionsAreClampedRatios) {
    struct Case {
        ProgressPos_t pos;
        float ratio;
    };
    // 150/100 is cut to 1 and -5/100 to 0. A total of 0 gives ratio 0 whatever the position, so no
    // division by zero reaches the result.
    const Case cases[] = {{{150, 100}, 1.0f}, {{-5, 100}, 0.0f}, {{25, 100}, 0.25f}, {{7, 0}, 0.0f}, {{0, 0}, 0.0f}};
    CDxProgressBar bar;
    // Before it is set, the end mark stands at the right end of the bar.
    EXPECT_FLOAT_EQ(bar.GetEndMark(), 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pos.position << "/" << c.pos.total);
        bar.SetPos(c.pos, 42);
        bar.SetStartMark(c.pos);
        bar.SetEndMark(c.pos);
        EXPECT_FLOAT_EQ(bar.GetPos(), c.ratio);
        EXPECT_FLOAT_EQ(bar.GetStartMark(), c.ratio);
        EXPECT_FLOAT_EQ(bar.GetEndMark(), c.ratio);
        EXPECT_EQ(bar.GetCurTime(), 42);
    }
}

TEST_F(DxProgressBarTest, BookmarksAndHitBand) {
    CDxProgressBar bar;
    EXPECT_EQ(bar.AddBookmark(Pair(1, 2)), 0);
    EXPECT_EQ(bar.AddBookmark(Pair(3, 4)), 1);
    const int32_t marker = bar.AddMarker();
    EXPECT_EQ(marker, 2);
    // Kind 3 is a range still being made; the update below turns it into kind 2, a finished range
    // of the second style.
    EXPECT_EQ(bar.GetBookmarks().at(marker).kind, 3);
    EXPECT_EQ(bar.GetBookmarks().at(0).first.position, 1);
    EXPECT_EQ(bar.GetBookmarks().at(0).first.total, 2);

    EXPECT_FALSE(bar.UpdateBookmark(-1, 0, 0, false));
    EXPECT_FALSE(bar.UpdateBookmark(99, 0, 0, false));
    // The negative second position is stored as given, not clamped, and its sign must not spill
    // into the total of 100.
    ASSERT_TRUE(bar.UpdateBookmark(marker, Pair(10, 100), Pair(-20, 100), true));
    const auto& updated = bar.GetBookmarks().at(marker);
    EXPECT_EQ(updated.kind, 2);
    EXPECT_EQ(updated.second.position, -20);
    EXPECT_EQ(updated.second.total, 100);

    EXPECT_TRUE(bar.RemoveBookmark(1));
    EXPECT_FALSE(bar.RemoveBookmark(1));
    // Ids 0, 1 and 2 were given out; removing 1 does not free it for reuse, so an id held by a
    // caller cannot come to mean another bookmark.
    EXPECT_EQ(bar.AddBookmark(0), 3) << "ids keep counting";
    bar.ClearBookmarks();
    EXPECT_TRUE(bar.GetBookmarks().empty());

    // SetVisible returns whether the state changed, not the state itself.
    EXPECT_FALSE(bar.SetVisible(true)) << "visible from construction";
    BeginView(64, 64, kBlack);
    CreateBar(bar, 0);
    // The band reaches 6 pixels, the width of a mark, past both ends of the bar (20 - 6 and 180 +
    // 6) and covers the 6 pixels directly above its top edge at 60.
    const RECT hit = bar.GetHitRect();
    EXPECT_EQ(hit.left, 14);
    EXPECT_EQ(hit.top, 54);
    EXPECT_EQ(hit.right, 186);
    EXPECT_EQ(hit.bottom, 60);
    bar.releaseResources();
    EXPECT_EQ(bar.Draw(device.get(), effect.get(), renderSize), E_INVALIDARG);
    EXPECT_EQ(bar.GetRect().right, 180) << "the rectangle survives a release";
}

TEST(DxOverlayFormatTest, TimesAreHoursMinutesSeconds) {
    // 86399 is the last second of a day. Hours do not wrap there: 360000 / 3600 = 100 simply takes
    // a third digit.
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "00:00:00"}, {7, "00:00:07"}, {3725, "01:02:05"}, {360000, "100:00:00"}, {86399, "23:59:59"}};
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(CDxProgressBar::formatTime(seconds), text);
        EXPECT_EQ(CDxTimeLabel::formatTime(seconds), text);
    }
}

}  // namespace
