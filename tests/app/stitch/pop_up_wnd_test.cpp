// The hover preview: fading by its timers, the delayed hide, clicks on its slots and on its
// transparent outside, and the wheel passed back.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/stitch/pop_up_wnd.h"
#include "platform/ui/testing/synthetic_input.h"
#include "platform/ui/timer_clock.h"
#include "resources/string_table.h"
#include "tests/app/stitch/stitch_test_support.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace {

namespace synthetic = platform::ui::synthetic;
using platform::ui::CreateParams;
using platform::ui::WindowKind;

class TestPopUp : public CPopUpWnd {
public:
    uint32_t now = 1000;
    Point cursor{0, 0};

protected:
    uint32_t NowMs() const override { return now; }
    bool CursorPos(Point* screen) const override {
        *screen = cursor;
        return true;
    }
};

struct Calls {
    std::vector<int64_t> clicks;
    std::vector<std::pair<WPARAM, LPARAM>> wheels;
};

class PopUpWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        resources::SetStringLanguage("en");
        platform::ui::UseManualTimerClock(true);
        CreateParams params;
        params.kind = WindowKind::TopLevel;
        params.rect = Rect::FromSize(100, 400, 400, 40);
        ASSERT_TRUE(owner_.CreateEx(params));
        ASSERT_TRUE(popUp_.Create(&owner_));
        popUp_.SetCallbacks([](int64_t frame, void* c) { static_cast<Calls*>(c)->clicks.push_back(frame); },
                            [](WPARAM w, LPARAM l, void* c) { static_cast<Calls*>(c)->wheels.emplace_back(w, l); }, &calls_);
    }
    void TearDown() override {
        popUp_.DestroyWindow();
        owner_.DestroyWindow();
        platform::ui::UseManualTimerClock(false);
        orvika_test::Pump();
    }
    // Moves both the timers' clock and the preview's own clock.
    void Advance(uint32_t ms) {
        for (uint32_t step = 0; step < ms; step += 11) {
            popUp_.now += 11;
            platform::ui::AdvanceManualTimerClock(11);
        }
    }
    void Fill(int64_t first) {
        for (int i = 0; i < CPopUpWnd::kSlots; ++i) {
            int64_t* frame = nullptr;
            CImage* slot = popUp_.GetSlot(i, &frame);
            ASSERT_NE(slot, nullptr);
            ASSERT_FALSE(slot->IsNull());
            *frame = first < 0 && i == 0 ? -1 : first + i;
            for (int y = 0; y < 120; ++y)
                for (int x = 0; x < 120; ++x) slot->SetPixel(x, y, {static_cast<uint8_t>(60 * i), 90, 200, 255});
        }
    }
    LRESULT Mouse(uint32_t message, Point p) { return popUp_.SendMessage(message, 0, MAKELPARAM(p.x, p.y)); }

    platform::ui::Window owner_;
    TestPopUp popUp_;
    Calls calls_;
};

TEST_F(PopUpWndTest, FadesInOverAboutTwoHundredMillisecondsAndOutAgain) {
    EXPECT_TRUE(popUp_.Create(&owner_));  // a second Create changes nothing
    Fill(4);
    popUp_.Show({300, 200});
    EXPECT_TRUE(popUp_.IsWindowVisible());
    EXPECT_EQ(popUp_.GetWindowRect().TopLeft(), (Point{300, 200}));
    EXPECT_EQ(popUp_.GetFadeState(), CPopUpWnd::kFadingIn);
    EXPECT_EQ(popUp_.GetAlpha(), 0);
    Advance(99);
    EXPECT_GT(popUp_.GetAlpha(), 90);
    EXPECT_LT(popUp_.GetAlpha(), 255);
    Advance(132);
    EXPECT_EQ(popUp_.GetAlpha(), 255);
    EXPECT_EQ(popUp_.GetFadeState(), CPopUpWnd::kSteady);

    popUp_.Hide(true);
    EXPECT_EQ(popUp_.GetFadeState(), CPopUpWnd::kFadingOut);
    Advance(132);
    EXPECT_TRUE(popUp_.IsWindowVisible());  // still fading
    Advance(110);
    EXPECT_EQ(popUp_.GetAlpha(), 0);
    EXPECT_EQ(popUp_.GetFadeState(), CPopUpWnd::kSteady);
    // Hidden at the end of the fade: a transparent bubble would still take clicks (and, without
    // a compositor, stay in sight).
    EXPECT_FALSE(popUp_.IsWindowVisible());

    // The next show brings it back.
    popUp_.Show({320, 210});
    EXPECT_TRUE(popUp_.IsWindowVisible());
    EXPECT_EQ(popUp_.GetFadeState(), CPopUpWnd::kFadingIn);
}

TEST_F(PopUpWndTest, APreviewThePointerLeftIsHiddenAfterItsFade) {
    Fill(4);
    popUp_.Show({300, 200});
    Advance(231);
    // The pointer comes onto the bubble and goes back to the window beneath.
    synthetic::MouseMove(popUp_, {60, 60});
    EXPECT_TRUE(popUp_.IsTrackingLeave());
    synthetic::MouseMove(owner_, {10, 10});
    EXPECT_EQ(popUp_.GetFadeState(), CPopUpWnd::kFadingOut);
    EXPECT_TRUE(popUp_.IsWindowVisible());
    Advance(264);
    EXPECT_FALSE(popUp_.IsWindowVisible());
    EXPECT_EQ(popUp_.GetFadeState(), CPopUpWnd::kSteady);
    // Nothing of it is left running.
    Advance(500);
    EXPECT_FALSE(popUp_.IsWindowVisible());
}

TEST_F(PopUpWndTest, MovingOnThePreviewRevivesOrSettlesTheFade) {
    Fill(4);
    popUp_.Show({300, 200});
    Advance(33);
    Mouse(WM_MOUSEMOVE, {60, 60});  // fading in: opaque at once
    EXPECT_EQ(popUp_.GetFadeState(), CPopUpWnd::kSteady);
    EXPECT_EQ(popUp_.GetAlpha(), 255);
    EXPECT_TRUE(popUp_.IsTrackingLeave());
    popUp_.Hide(true);
    Advance(66);
    Mouse(WM_MOUSEMOVE, {60, 60});  // fading out: the fade-in starts over
    EXPECT_EQ(popUp_.GetFadeState(), CPopUpWnd::kFadingIn);
    EXPECT_EQ(popUp_.GetAlpha(), 0);
    Mouse(WM_MOUSELEAVE, {0, 0});
    EXPECT_EQ(popUp_.GetFadeState(), CPopUpWnd::kFadingOut);
    EXPECT_FALSE(popUp_.IsTrackingLeave());
}

TEST_F(PopUpWndTest, TheDelayedHideWaitsWhileThePointerIsOnThePreview) {
    Fill(4);
    popUp_.Show({300, 200});
    Advance(231);
    popUp_.cursor = {350, 250};  // on the preview
    popUp_.Hide(false);
    Advance(264);
    EXPECT_EQ(popUp_.GetFadeState(), CPopUpWnd::kSteady);
    EXPECT_EQ(popUp_.GetAlpha(), 255);
    EXPECT_TRUE(popUp_.IsTrackingLeave());
    popUp_.cursor = {10, 10};  // elsewhere
    popUp_.Hide(false);
    Advance(253);
    EXPECT_EQ(popUp_.GetFadeState(), CPopUpWnd::kFadingOut);
}

TEST_F(PopUpWndTest, ClicksPickHeldFramesAndTheOutsideTakesNoInput) {
    Fill(-1);  // slot 0 empty, as left of frame 0
    popUp_.Show({300, 200});
    Advance(231);
    popUp_.cursor = {10, 10};
    Mouse(WM_LBUTTONDOWN, {13 + 60, 60});  // the empty slot
    EXPECT_TRUE(calls_.clicks.empty());
    Advance(253);
    EXPECT_EQ(popUp_.GetFadeState(), CPopUpWnd::kFadingOut);  // the delayed hide ran

    popUp_.Show({300, 200});
    Advance(231);
    Mouse(WM_LBUTTONDOWN, {13 + 125 + 60, 60});
    Mouse(WM_LBUTTONDOWN, {13 + 250 + 119, 124});
    ASSERT_EQ(calls_.clicks.size(), 2u);
    EXPECT_EQ(calls_.clicks[0], 0);
    EXPECT_EQ(calls_.clicks[1], 1);

    // Beside the pointer under the bubble nothing is hit: no click, no hide started.
    calls_.clicks.clear();
    popUp_.Show({300, 200});
    Advance(231);
    EXPECT_FALSE(popUp_.HitBubble({5, 158}));
    EXPECT_TRUE(popUp_.HitBubble({198, 156}));
    Mouse(WM_LBUTTONDOWN, {5, 158});
    Advance(300);
    EXPECT_EQ(popUp_.GetFadeState(), CPopUpWnd::kSteady);
    EXPECT_EQ(popUp_.GetAlpha(), 255);

    popUp_.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<uint32_t>(-120)), MAKELPARAM(320, 240));
    ASSERT_EQ(calls_.wheels.size(), 1u);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(calls_.wheels[0].first), -120);
}

TEST_F(PopUpWndTest, DrawsTheBubbleWithCaptionedSlots) {
    Fill(-1);
    popUp_.Show({300, 200});
    const CImage& surface = popUp_.GetSurface();
    ASSERT_EQ(surface.Width(), 396);
    ASSERT_EQ(surface.Height(), 163);
    EXPECT_EQ(surface.GetPixel(0, 160).a, 0);                 // outside the bubble
    EXPECT_EQ(surface.GetPixel(13 + 60, 60).r, 255);          // empty slot: the bubble shows
    EXPECT_EQ(surface.GetPixel(13 + 60, 60).b, 128);
    EXPECT_EQ(surface.GetPixel(13 + 125 + 60, 60).r, 200);    // slot 1's picture
    EXPECT_EQ(surface.GetPixel(13 + 125 + 60, 60).g, 90);
    EXPECT_EQ(surface.GetPixel(13 + 125 + 1, 127).r, 203);    // its caption strip, opaque
    EXPECT_EQ(surface.GetPixel(13 + 125 + 1, 127).a, 255);
    int dark = 0;
    for (int x = 13 + 125; x < 13 + 245; ++x)
        for (int y = 126; y < 139; ++y) dark += surface.GetPixel(x, y).r < 100;
    EXPECT_GT(dark, 10);  // "1 Frame" in black
    EXPECT_TRUE(surface.SavePng((stitch_test::ScreenshotFolder() / "hover_preview.png").string()));
}

}  // namespace
