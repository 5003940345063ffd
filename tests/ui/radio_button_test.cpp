/*
 * Tests a check box control drawn from two pictures, where a click merely notifies the parent and
 * the parent sets the state. The host window plays that parent: it records command ids and, once
 * given a box to toggle, flips it. What the user would see is read from snapshots of the host and
 * compared with pixels of the pictures loaded separately. The fixture runs timers on a manual
 * clock, so tests advance it by hand after moving the mouse onto the box.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/ui/testing/synthetic_input.h"
#include "platform/ui/timer_clock.h"
#include "tests/platform/ui/ui_test_environment.h"
#include "ui/png_resource.h"
#include "ui/radio_button.h"

namespace synthetic = platform::ui::synthetic;
using orvika_test::Pump;
using platform::ui::Bgra;
using platform::ui::Bitmap;
using platform::ui::CreateParams;
using platform::ui::Window;
using platform::ui::WindowKind;

namespace {

constexpr int kChecked = 522;    // 20 x 20
constexpr int kUnchecked = 524;  // 20 x 20
constexpr int kBoxId = 2179;

// A parent that toggles its check box on every click, as the warning dialog does.
class Host : public Window {
public:
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND) {
            // The low word of wParam is the id of the control that sent the command. It is
            // recorded whether or not a box is set to be toggled.
            commands.push_back(LOWORD(wParam));
            if (toggle && LOWORD(wParam) == kBoxId) toggle->SetCheck(!toggle->GetCheck());
        }
        return DefWindowProc(message, wParam, lParam);
    }
    std::vector<int> commands;
    // Null means that the host just records, which lets a test see what a click does without a
    // parent that reacts. Not owned.
    CRadioButton* toggle = nullptr;
};

class RadioButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::UseManualTimerClock(true);
        CreateParams params;
        params.kind = WindowKind::TopLevel;
        params.rect = Rect::FromSize(60, 60, 240, 100);
        ASSERT_TRUE(host_.CreateEx(params));
    }
    void TearDown() override {
        host_.DestroyWindow();
        platform::ui::UseManualTimerClock(false);
        Pump();
    }
    // The colour of a point of the button as the screen shows it.
    Bgra ShownAt(const Window& button, Point client) {
        // The host is captured rather than the button, so the pixel includes what the button is
        // drawn over.
        const Bitmap shot = host_.Snapshot();
        // The snapshot is indexed in the host's client coordinates, so the button's screen
        // rectangle is converted before the point is added.
        const Rect r = host_.ScreenToClient(button.GetWindowRect());
        return shot.GetPixel(r.left + client.x, r.top + client.y);
    }
    // The brightest channel value inside a client rectangle of the button.
    int Brightest(const Window& button, const Rect& area) {
        const Bitmap shot = host_.Snapshot();
        const Rect r = host_.ScreenToClient(button.GetWindowRect());
        int brightest = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) {
                const Bgra p = shot.GetPixel(r.left + x, r.top + y);
                // The largest of the three channels counts, so this measures how bright text is
                // whatever its tint. The casts give std::max a list of one type.
                brightest = std::max({brightest, int(p.r), int(p.g), int(p.b)});
            }
        return brightest;
    }
    // Snapshot pixels are compared with alpha 0xFF, so a picture's pixel gets the same alpha
    // before the two are compared.
    static Bgra Opaque(Bgra p) { return {p.b, p.g, p.r, 0xFF}; }

    Host host_;
};

// A point inside the box's fill (the pictures are opaque there).
constexpr Point kBoxFill{5 + 4, 5 + 4};

}  // namespace

TEST_F(RadioButtonTest, CreateNeedsBothPictures) {
    CRadioButton box;
    // One picture id that cannot be loaded is enough to fail, tried for each of the two in turn. A
    // failed Create leaves no window behind, so the same object can be created again below.
    EXPECT_FALSE(box.Create({"", RGB(0x18, 0x18, 0x18), kChecked, 99999}, WS_CHILD | WS_VISIBLE, Rect::FromSize(10, 10, 150, 30), &host_, kBoxId));
    EXPECT_FALSE(box.IsWindow());
    EXPECT_FALSE(box.Create({"", RGB(0x18, 0x18, 0x18), 99999, kUnchecked}, WS_CHILD | WS_VISIBLE, Rect::FromSize(10, 10, 150, 30), &host_, kBoxId));
    ASSERT_TRUE(box.Create({"", RGB(0x18, 0x18, 0x18), kChecked, kUnchecked}, WS_CHILD | WS_VISIBLE, Rect::FromSize(10, 10, 150, 30), &host_, kBoxId));
    // The width is the 20 of the picture plus 5 to its left; the height is the picture's own.
    EXPECT_EQ(box.GetBoxSize(), (Size{25, 20}));
}

TEST_F(RadioButtonTest, ClickNotifiesTheParentWhichDecidesTheState) {
    CRadioButton box;
    ASSERT_TRUE(box.Create({"Don't Show Again", RGB(0x18, 0x18, 0x18), kChecked, kUnchecked}, WS_CHILD | WS_VISIBLE,
                           Rect::FromSize(10, 10, 200, 30), &host_, kBoxId));
    CImage checked, unchecked;
    ASSERT_TRUE(LoadPngResource(kChecked, checked, true));
    ASSERT_TRUE(LoadPngResource(kUnchecked, unchecked, true));
    // If both pictures had the same colour at this point, the comparisons below could not tell
    // them apart.
    ASSERT_NE(checked.GetPixel(4, 4), unchecked.GetPixel(4, 4));

    // Alone, a click changes nothing.
    synthetic::Click(box, {10, 15});
    EXPECT_EQ(host_.commands, (std::vector<int>{kBoxId}));
    EXPECT_EQ(box.GetCheck(), 0);
    // Client point 9, 9 shows picture pixel 4, 4, as the picture is drawn 5 in from the left and,
    // in a control 30 high, 5 from the top: (30 - 20) / 2.
    EXPECT_EQ(ShownAt(box, kBoxFill), Opaque(unchecked.GetPixel(4, 4)));

    // A parent that toggles: every click flips the state and the picture.
    host_.toggle = &box;
    synthetic::Click(box, {10, 15});
    EXPECT_EQ(box.GetCheck(), 1);
    EXPECT_EQ(ShownAt(box, kBoxFill), Opaque(checked.GetPixel(4, 4)));
    synthetic::Click(box, {150, 15});  // on the caption
    EXPECT_EQ(box.GetCheck(), 0);
    // One click without the toggling parent and two with it, the last on the caption: the whole
    // control is clickable, not just the box.
    EXPECT_EQ(host_.commands.size(), 3u);

    // SetCheck returns the state before the call, so three calls give 0, 1 and 1.
    EXPECT_EQ(box.SetCheck(1), 0);
    EXPECT_EQ(box.SetCheck(1), 1);
    EXPECT_EQ(box.SetCheck(0), 1);
}

TEST_F(RadioButtonTest, HoverPicturesReplaceTheStatePictureOnlyWhenLoaded) {
    CRadioButton box;
    ASSERT_TRUE(box.Create({"", RGB(0x18, 0x18, 0x18), kChecked, kUnchecked}, WS_CHILD | WS_VISIBLE, Rect::FromSize(10, 10, 150, 30), &host_, kBoxId));
    CImage unchecked, checked;
    ASSERT_TRUE(LoadPngResource(kUnchecked, unchecked, true));
    ASSERT_TRUE(LoadPngResource(kChecked, checked, true));

    synthetic::MouseMove(box, {8, 8});
    platform::ui::AdvanceManualTimerClock(1);
    ASSERT_TRUE(box.IsHovering());
    EXPECT_EQ(ShownAt(box, kBoxFill), Opaque(unchecked.GetPixel(4, 4)));  // no hover pictures: same look

    // The box is unchecked, so the second picture applies, here the checked one. Hovering then
    // looks different from the plain state.
    box.SetHoverImages(kUnchecked, kChecked);  // swapped, so that hovering shows
    box.Invalidate(false);
    EXPECT_EQ(ShownAt(box, kBoxFill), Opaque(checked.GetPixel(4, 4)));
    // The box covers 10 to 160 across and 10 to 40 down in the host, so this point is off it and
    // the hover ends.
    synthetic::MouseMove(host_, {220, 90});
    EXPECT_FALSE(box.IsHovering());
    EXPECT_EQ(ShownAt(box, kBoxFill), Opaque(unchecked.GetPixel(4, 4)));
    // Zero for both takes the hover pictures away again, and hovering falls back to the state
    // picture.
    box.SetHoverImages(0, 0);
    synthetic::MouseMove(box, {8, 8});
    platform::ui::AdvanceManualTimerClock(1);
    EXPECT_EQ(ShownAt(box, kBoxFill), Opaque(unchecked.GetPixel(4, 4)));
}

TEST_F(RadioButtonTest, DisabledCaptionIsGreyAndKeepsItsPicture) {
    CRadioButton box;
    ASSERT_TRUE(box.Create({"Don't Show Again", RGB(0x18, 0x18, 0x18), kChecked, kUnchecked}, WS_CHILD | WS_VISIBLE,
                           Rect::FromSize(10, 10, 200, 30), &host_, kBoxId));
    // Checked, so that the picture compared at the end is not the one a new box starts with.
    box.SetCheck(1);
    // Starts at 30, to the right of the 25 wide box area, so the picture's own bright pixels do
    // not count as caption.
    const Rect caption{30, 0, 200, 30};
    EXPECT_GT(Brightest(box, caption), 0xC0);  // white caption
    box.EnableWindow(false);
    box.Invalidate(false);
    const int grey = Brightest(box, caption);
    // The lower bound shows that the caption is still drawn: the background is just 0x18. The
    // upper one shows that it is no longer white.
    EXPECT_GT(grey, 0x40);
    EXPECT_LE(grey, 0x78);
    CImage checked;
    ASSERT_TRUE(LoadPngResource(kChecked, checked, true));
    // Disabling greys the text alone; the picture keeps its colours.
    EXPECT_EQ(ShownAt(box, kBoxFill), Opaque(checked.GetPixel(4, 4)));

    const std::filesystem::path folder = std::filesystem::path(ORVIKA_TEST_BINARY_DIR) / "tests" / "output" / "ui";
    std::filesystem::create_directories(folder);
    CRadioButton second;
    // Placed below the first box, at 50 to 80 down, so that the saved image shows a disabled
    // checked box and an enabled unchecked one together.
    ASSERT_TRUE(second.Create({"Sound on", RGB(0x18, 0x18, 0x18), kChecked, kUnchecked}, WS_CHILD | WS_VISIBLE,
                              Rect::FromSize(10, 50, 200, 30), &host_, kBoxId + 1));
    Pump();
    EXPECT_TRUE(host_.Snapshot().SavePng((folder / "radio_button.png").string()));
}
