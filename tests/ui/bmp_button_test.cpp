#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/testing/synthetic_input.h"
#include "platform/ui/text_overflow.h"
#include "platform/ui/timer_clock.h"
#include "tests/platform/ui/ui_test_environment.h"
#include "ui/bmp_button.h"
#include "ui/bmp_repeat_button.h"
#include "ui/png_resource.h"
#include "ui/ui_text.h"

namespace synthetic = platform::ui::synthetic;
using orvika_test::Pump;
using platform::ui::Bgra;
using platform::ui::CreateParams;
using platform::ui::Window;
using platform::ui::WindowKind;

namespace {

// A parent that paints its background and counts the commands it gets.
class Host : public Window {
public:
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND) commands.push_back(LOWORD(wParam));
        if (message == WM_PAINT) {
            auto dc = BeginPaint();
            dc->FillSolidRect(GetClientRect(), RGB(0x18, 0x18, 0x18));
            return 0;
        }
        return DefWindowProc(message, wParam, lParam);
    }
    std::vector<int> commands;
};

class BmpButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::UseManualTimerClock(true);
        CreateParams params;
        params.kind = WindowKind::TopLevel;
        params.rect = Rect::FromSize(50, 50, 300, 100);
        ASSERT_TRUE(host_.CreateEx(params));
    }
    void TearDown() override {
        host_.DestroyWindow();
        platform::ui::UseManualTimerClock(false);
        Pump();
    }
    // The colour at the middle of the button as the screen shows it.
    Bgra ShownAt(const Window& button) {
        const Bitmap shot = host_.Snapshot();
        const Rect r = host_.ScreenToClient(button.GetWindowRect());
        return shot.GetPixel(r.left + 3, r.top + r.Height() / 2);
    }
    using Bitmap = platform::ui::Bitmap;
    Host host_;
};

CBmpButton::Param_t Pictures(const char* text = "") { return {text, 276, 277, 277}; }

}  // namespace

TEST_F(BmpButtonTest, CreateNeedsAllThreePictures) {
    CBmpButton button;
    EXPECT_FALSE(button.Create({"", 276, 277, 99999}, WS_CHILD | WS_VISIBLE, Rect::FromSize(10, 10, 66, 24), &host_, 2050));
    EXPECT_FALSE(button.IsWindow());
    ASSERT_TRUE(button.Create(Pictures(), WS_CHILD | WS_VISIBLE, Rect::FromSize(10, 10, 66, 24), &host_, 2050));
    EXPECT_EQ(button.GetImageSize(0), (Size{66, 24}));
    EXPECT_EQ(button.GetImageSize(3), (Size{0, 0}));
}

TEST_F(BmpButtonTest, PictureFollowsHoverAndDisabledState) {
    CBmpButton button;
    ASSERT_TRUE(button.Create(Pictures(), WS_CHILD | WS_VISIBLE, Rect::FromSize(10, 10, 66, 24), &host_, 2050));
    CImage normal, hover, disabled;
    ASSERT_TRUE(LoadPngResource(276, normal, true));
    ASSERT_TRUE(LoadPngResource(277, hover, true));
    const Bgra normal_fill = normal.GetPixel(3, 12), hover_fill = hover.GetPixel(3, 12);
    ASSERT_NE(normal_fill, hover_fill);

    EXPECT_EQ(ShownAt(button), normal_fill);
    synthetic::MouseMove(button, {5, 5});
    platform::ui::AdvanceManualTimerClock(1);  // hover time 1 ms
    EXPECT_TRUE(button.IsHovering());
    EXPECT_EQ(ShownAt(button), hover_fill);
    synthetic::MouseMove(host_, {200, 80});
    EXPECT_FALSE(button.IsHovering());
    EXPECT_EQ(ShownAt(button), normal_fill);

    // Disabled shows the disabled picture even under the pointer.
    button.SetDisabledImage(524, RGB(0x78, 0x78, 0x78));
    button.EnableWindow(false);
    synthetic::MouseMove(button, {5, 5});
    platform::ui::AdvanceManualTimerClock(5);
    ASSERT_TRUE(LoadPngResource(524, disabled, true));
    // The picture's size is laid over the button's: item (33, 12) shows picture pixel (10, 10).
    const Bitmap shot = host_.Snapshot();
    EXPECT_EQ(shot.GetPixel(10 + 33, 10 + 12), disabled.GetPixel(10, 10));
}

// A picture that does not exist replaces nothing: the button keeps its face and size and can
// still be clicked; the pictures that exist are taken.
TEST_F(BmpButtonTest, AMissingPictureLeavesTheButtonItsFaceAndSize) {
    CBmpButton button;
    ASSERT_TRUE(button.Create(Pictures(), WS_CHILD | WS_VISIBLE, Rect::FromSize(10, 10, 66, 24), &host_, 2050));
    const Bgra before = ShownAt(button);
    button.SetImages({"", 99999, 99998, 99997});
    button.SetDisabledImage(99996, RGB(0x28, 0x28, 0x28));
    EXPECT_EQ(button.GetImageSize(0), (Size{66, 24}));
    EXPECT_EQ(button.GetImageSize(1), (Size{66, 24}));
    EXPECT_EQ(ShownAt(button), before);
    synthetic::Click(button, {30, 12});
    EXPECT_EQ(host_.commands, (std::vector<int>{2050}));

    // Only the hover picture exists: it is taken, the normal one stays.
    button.SetImages({"", 99999, 593, 99997});
    EXPECT_EQ(button.GetImageSize(0), (Size{66, 24}));
    EXPECT_EQ(button.GetImageSize(1), (Size{32, 32}));
}

TEST_F(BmpButtonTest, UnderADisabledOwnerItKeepsItsPictureButTakesNoClick) {
    CBmpButton button;
    ASSERT_TRUE(button.Create(Pictures(), WS_CHILD | WS_VISIBLE, Rect::FromSize(10, 10, 66, 24), &host_, 2050));
    CImage normal;
    ASSERT_TRUE(LoadPngResource(276, normal, true));
    button.SetDisabledImage(524, RGB(0x78, 0x78, 0x78));
    // What a modal dialog does to its owner: the button's own flag stays set.
    host_.EnableWindow(false);
    EXPECT_TRUE(button.IsWindowEnabled());
    EXPECT_EQ(ShownAt(button), normal.GetPixel(3, 12));
    synthetic::Click(button, {5, 5});
    EXPECT_TRUE(host_.commands.empty());
    host_.EnableWindow(true);
    synthetic::Click(button, {5, 5});
    EXPECT_EQ(host_.commands, std::vector<int>{2050});
}

TEST_F(BmpButtonTest, ClickSendsACommandToTheParent) {
    CBmpButton button;
    ASSERT_TRUE(button.Create(Pictures("Close"), WS_CHILD | WS_VISIBLE, Rect::FromSize(10, 10, 66, 24), &host_, 2050));
    synthetic::Click(button, {30, 12});
    EXPECT_EQ(host_.commands, (std::vector<int>{2050}));
}

TEST_F(BmpButtonTest, RepeatButtonRepeatsWhileHeldAndClicksOnceWhenShort) {
    CBmpRepeatButton button;
    ASSERT_TRUE(button.Create(Pictures(), WS_CHILD | WS_VISIBLE, Rect::FromSize(10, 10, 66, 24), &host_, 2100));
    // Held 250 ms: commands at 100 and 200 ms, none at the release.
    synthetic::MouseDown(button, {5, 5});
    platform::ui::AdvanceManualTimerClock(250);
    synthetic::MouseUp(button, {5, 5});
    Pump();
    EXPECT_EQ(host_.commands, (std::vector<int>{2100, 2100}));
    // Shorter than 100 ms: exactly one, at the release.
    host_.commands.clear();
    synthetic::MouseDown(button, {5, 5});
    platform::ui::AdvanceManualTimerClock(60);
    synthetic::MouseUp(button, {5, 5});
    platform::ui::AdvanceManualTimerClock(500);
    Pump();
    EXPECT_EQ(host_.commands, (std::vector<int>{2100}));
    // A release without a press on the button (dragged in from elsewhere) gives nothing.
    host_.commands.clear();
    synthetic::MouseUp(button, {5, 5});
    Pump();
    EXPECT_TRUE(host_.commands.empty());
}

TEST_F(BmpButtonTest, RepeatStopsWhenTheCaptureIsTakenAway) {
    CBmpRepeatButton button;
    ASSERT_TRUE(button.Create(Pictures(), WS_CHILD | WS_VISIBLE, Rect::FromSize(10, 10, 66, 24), &host_, 2100));
    synthetic::MouseDown(button, {5, 5});
    platform::ui::AdvanceManualTimerClock(150);
    host_.SetCapture();  // something else takes the mouse
    platform::ui::AdvanceManualTimerClock(1000);
    Window::ReleaseCapture();
    Pump();
    EXPECT_EQ(host_.commands, (std::vector<int>{2100}));
}

TEST_F(BmpButtonTest, RepeatCommandsGoToTheOwnerWhenOneIsSet) {
    Host owner;
    CreateParams params;
    params.kind = WindowKind::TopLevel;
    params.rect = Rect::FromSize(0, 0, 10, 10);
    ASSERT_TRUE(owner.CreateEx(params));
    CBmpRepeatButton button;
    ASSERT_TRUE(button.Create(Pictures(), WS_CHILD | WS_VISIBLE, Rect::FromSize(10, 10, 66, 24), &host_, 2101));
    button.SetOwner(&owner);
    synthetic::Click(button, {5, 5});
    Pump();
    EXPECT_EQ(owner.commands, (std::vector<int>{2101}));
    EXPECT_TRUE(host_.commands.empty());
}

// A caption wider than the button in its style is drawn in a smaller size of the same weight;
// only what fits nowhere is elided. Texts that do not fit are reported by the drawing layer.
TEST_F(BmpButtonTest, ALongCaptionShrinksBeforeItIsElided) {
    std::vector<std::string> overflows;
    platform::ui::SetTextOverflowObserver([&](const platform::ui::TextOverflow& o) { overflows.push_back(o.text); });
    CBmpButton fits, shrinks, elided;
    ASSERT_TRUE(fits.Create(Pictures("OK"), WS_VISIBLE, Rect::FromSize(5, 5, 101, 29), &host_, 2001));
    ASSERT_TRUE(shrinks.Create(Pictures("Open Project Now"), WS_VISIBLE, Rect::FromSize(5, 40, 101, 29), &host_, 2002));
    ASSERT_TRUE(elided.Create(Pictures("An Open Project Caption Far Too Long"), WS_VISIBLE, Rect::FromSize(110, 5, 101, 29), &host_, 2003));
    for (CBmpButton* button : {&fits, &shrinks, &elided}) button->SetTextStyle(0);
    host_.Invalidate(false);
    Pump();
    host_.UpdateWindow();
    Pump();
    platform::ui::SetTextOverflowObserver(nullptr);
    auto dc = CDC::ForMeasuring();
    ASSERT_GT(GetUITextExtent(*dc, "Open Project Now", 0).cx, 101);  // too wide at 14 pixels
    ASSERT_FALSE(overflows.empty());
    for (const std::string& text : overflows) EXPECT_EQ(text, "An Open Project Caption Far Too Long");
}
