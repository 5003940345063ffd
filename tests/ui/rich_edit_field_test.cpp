#include "ui/rich_edit_field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/testing/synthetic_input.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace synthetic = platform::ui::synthetic;
using orvika_test::Pump;

namespace {

// Records the fields' notifications.
class Host : public platform::ui::Window {
public:
    std::vector<WPARAM> commands;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND) commands.push_back(wParam);
        return DefWindowProc(message, wParam, lParam);
    }
};

class RichEditFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::CreateParams params;
        params.kind = platform::ui::WindowKind::TopLevel;
        params.rect = Rect::FromSize(50, 50, 300, 100);
        ASSERT_TRUE(host_.CreateEx(params));
        ASSERT_TRUE(edit_.Create(WS_VISIBLE, Rect{10, 10, 200, 34}, &host_, 2067));
        Pump();
    }
    void TearDown() override {
        edit_.DestroyWindow();
        host_.DestroyWindow();
        Pump();
    }
    Host host_;
    CRichEditField edit_;
};

TEST_F(RichEditFieldTest, TypingAndEditingKeysNotifyOnlyUserChanges) {
    edit_.SetEventMask(CRichEditField::ENM_UPDATE);
    edit_.SetText("set by program");
    EXPECT_TRUE(host_.commands.empty());
    edit_.SetText("");

    synthetic::TypeText(edit_, "Añb");
    edit_.SendMessage(WM_CHAR, 0x1F600, 0);  // a code point outside the basic plane
    edit_.SendMessage(WM_CHAR, '\r', 0);     // control characters are not text
    EXPECT_EQ(edit_.GetText(), "Añb\xF0\x9F\x98\x80");
    EXPECT_EQ(edit_.GetTextLength(), 5);
    ASSERT_EQ(host_.commands.size(), 4u);
    EXPECT_EQ(host_.commands[0], MAKEWPARAM(2067, CRichEditField::EN_UPDATE));

    // Editing keys: through the window layer where its synthetic input has them.
    edit_.SendMessage(WM_KEYDOWN, VK_BACK, 0);  // removes the whole pair
    EXPECT_EQ(edit_.GetText(), "Añb");
    synthetic::KeyPress(edit_, VK_LEFT);
    synthetic::KeyPress(edit_, VK_LEFT);
    synthetic::KeyPress(edit_, VK_DELETE);
    EXPECT_EQ(edit_.GetText(), "Ab");
    synthetic::TypeText(edit_, "x");
    EXPECT_EQ(edit_.GetText(), "Axb");
    edit_.SendMessage(WM_KEYDOWN, VK_HOME, 0);
    edit_.SendMessage(WM_KEYDOWN, VK_BACK, 0);  // nothing before the caret
    EXPECT_EQ(edit_.GetText(), "Axb");
    EXPECT_EQ(host_.commands.size(), 7u);

    // Without the event mask nothing is reported; a disabled field takes no input.
    edit_.SetEventMask(0);
    synthetic::TypeText(edit_, "y");
    EXPECT_EQ(host_.commands.size(), 7u);
    edit_.EnableWindow(false);
    synthetic::TypeText(edit_, "z");
    EXPECT_EQ(edit_.GetText(), "yAxb");
}

TEST_F(RichEditFieldTest, LongTextIsCutAndScrolledIntoView) {
    edit_.SetText(std::string(CRichEditField::kMaxChars + 10, 'w'));
    EXPECT_EQ(edit_.GetTextLength(), static_cast<int>(CRichEditField::kMaxChars));
    synthetic::TypeText(edit_, "q");
    EXPECT_EQ(edit_.GetTextLength(), static_cast<int>(CRichEditField::kMaxChars));

    edit_.SetText("");
    edit_.SetTextColor(RGB(0xFF, 0, 0));
    edit_.SetBackgroundColour(RGB(0xFF, 0xFF, 0xFF));
    synthetic::TypeText(edit_, std::string(60, 'M') + "END");
    Pump();
    // The caret is at the end, so the text's end is what shows: red ink at the right edge.
    const platform::ui::Bitmap shot = edit_.Snapshot();
    int redAtRight = 0;
    for (int x = shot.Width() - 40; x < shot.Width() - 3; ++x)
        for (int y = 0; y < shot.Height(); ++y) redAtRight += shot.GetPixel(x, y).r > 0xC0 && shot.GetPixel(x, y).g < 0x80;
    EXPECT_GT(redAtRight, 10);
}

}  // namespace
