/*
 * Shows notices through one toast window and checks its pixels, its lifetime and its tie to the
 * owner. The fixture puts the timers on a manual clock, so time passes only when a test advances
 * it and the lifetime checks are exact to the millisecond. A single toast object serves each test
 * and is reused for notice after notice, so the tests also cover replacing a notice and showing
 * one after the last has ended.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ui/timer_clock.h"
#include "tests/platform/ui/ui_test_environment.h"
#include "ui/toast_wnd.h"

using orvika_test::Pump;
using platform::ui::Bgra;
using platform::ui::CreateParams;
using platform::ui::Window;
using platform::ui::WindowKind;

namespace {

class ToastWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The manual clock must be on before a notice is shown, or its lifetime would run in real
        // time.
        platform::ui::UseManualTimerClock(true);
        CreateParams params;
        params.kind = WindowKind::TopLevel;
        params.rect = Rect::FromSize(100, 100, 640, 360);
        ASSERT_TRUE(owner_.CreateEx(params));
    }
    void TearDown() override {
        // Some tests get here with the toast or the owner already ended, so these calls must cope
        // with a window that is gone.
        toast_.DestroyWindow();
        owner_.DestroyWindow();
        platform::ui::UseManualTimerClock(false);
        Pump();
    }
    Window owner_;
    CToastWnd toast_;
};

const Rect kToastRect = Rect::FromSize(300, 300, 180, 40);

}  // namespace

TEST_F(ToastWndTest, PictureIsHalfTransparentWithClearCornersAndWhiteText) {
    ASSERT_TRUE(toast_.ShowNotice(&owner_, "Recording started", kToastRect, 2000));
    EXPECT_TRUE(toast_.IsWindowVisible());
    EXPECT_EQ(toast_.GetWindowRect(), kToastRect);
    const platform::ui::Bitmap shot = toast_.Snapshot();
    ASSERT_EQ(shot.GetSize(), kToastRect.GetSize());

    // The four corners outside the rounded body are fully transparent.
    const int w = shot.Width(), h = shot.Height();
    for (const Point corner : {Point{0, 0}, Point{w - 1, 0}, Point{0, h - 1}, Point{w - 1, h - 1}})
        EXPECT_EQ(shot.GetPixel(corner.x, corner.y), (Bgra{0, 0, 0, 0})) << corner.x << "," << corner.y;
    // The black body lets the view through at about half strength.
    EXPECT_EQ(shot.GetPixel(3, h / 2), (Bgra{0, 0, 0, 0x80}));
    EXPECT_EQ(shot.GetPixel(w / 2, 2), (Bgra{0, 0, 0, 0x80}));
    // White glyphs, at least as opaque as the body; no pixel is more transparent than the body.
    int glyph = 0;
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            // The outermost ring of pixels is left out because the corners there are fully
            // transparent and would fail the opacity check.
            const Bgra p = shot.GetPixel(x, y);
            EXPECT_GE(p.a, 0x80);
            if (p.r > 0xC0 && p.r == p.g && p.g == p.b) ++glyph;
        }
    EXPECT_GT(glyph, 30);

    platform::ui::Bitmap view;  // over the dark background, as the user sees it
    ASSERT_TRUE(view.Create(w + 20, h + 20, 32));
    {
        CDC dc(view);
        dc.FillSolidRect(Rect{0, 0, w + 20, h + 20}, RGB(0x60, 0x80, 0xA0));
        // The toast lands at (10, 10), so view pixel (13, 10 + h / 2) shows toast pixel (3, h /
        // 2), found above to be black at 0x80.
        dc.AlphaBlend(Rect{10, 10, w + 10, h + 10}, shot, Rect{0, 0, w, h});
    }
    // Half strength: the view's colour shows through the body halved.
    const Bgra through = view.GetPixel(13, 10 + h / 2);
    // Alpha 0x80 leaves 127/255 of the background: 96 becomes about 47.8 and 160 about 79.7, hence
    // the tolerance of 2.
    EXPECT_NEAR(through.r, 0x60 / 2, 2);
    EXPECT_NEAR(through.b, 0xA0 / 2, 2);
    const std::filesystem::path folder = std::filesystem::path(ORVIKA_TEST_BINARY_DIR) / "tests" / "output" / "ui";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(view.SavePng((folder / "toast.png").string()));
}

TEST_F(ToastWndTest, EndsAfterItsLifetimeOnly) {
    struct Case {
        int lifetime_ms;
        bool ends;
    };
    // Zero and negative lifetimes mean that the notice stays until something else ends it.
    for (const Case c : {Case{2000, true}, Case{-1, false}, Case{0, false}}) {
        SCOPED_TRACE(c.lifetime_ms);
        ASSERT_TRUE(toast_.ShowNotice(&owner_, "Saved", kToastRect, c.lifetime_ms));
        platform::ui::AdvanceManualTimerClock(1999);
        EXPECT_TRUE(toast_.IsWindow());
        platform::ui::AdvanceManualTimerClock(1);
        EXPECT_EQ(toast_.IsWindow(), !c.ends);
        platform::ui::AdvanceManualTimerClock(60000);
        EXPECT_EQ(toast_.IsWindow(), !c.ends);
        toast_.DestroyWindow();
    }
}

TEST_F(ToastWndTest, NextNoticeReplacesTheLastAndEmptyTextShowsNothing) {
    ASSERT_TRUE(toast_.ShowNotice(&owner_, "First", kToastRect, 2000));
    // The second notice starts at 1500. At 3000 the first one's end (2000) is long past, so a
    // leftover timer would show; at 3500 the second ends.
    platform::ui::AdvanceManualTimerClock(1500);
    // The new notice gets its own full lifetime.
    const Rect moved = kToastRect.Offset(0, 50);
    ASSERT_TRUE(toast_.ShowNotice(&owner_, "Second, a longer notice", moved, 2000));
    EXPECT_EQ(toast_.GetText(), "Second, a longer notice");
    EXPECT_EQ(toast_.GetWindowRect(), moved);
    platform::ui::AdvanceManualTimerClock(1500);
    EXPECT_TRUE(toast_.IsWindow());
    platform::ui::AdvanceManualTimerClock(500);
    EXPECT_FALSE(toast_.IsWindow());

    // This notice has no lifetime, so only the empty text that follows can have removed it.
    ASSERT_TRUE(toast_.ShowNotice(&owner_, "Third", kToastRect, -1));
    EXPECT_FALSE(toast_.ShowNotice(&owner_, "", kToastRect, 2000));
    EXPECT_FALSE(toast_.IsWindow());
}

TEST_F(ToastWndTest, EndsWithItsOwner) {
    ASSERT_TRUE(toast_.ShowNotice(&owner_, "Owned", kToastRect, -1));
    owner_.DestroyWindow();
    EXPECT_FALSE(toast_.IsWindow());
    platform::ui::AdvanceManualTimerClock(5000);  // no timer reaches the gone window
}
