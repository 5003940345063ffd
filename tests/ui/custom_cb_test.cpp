#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/testing/synthetic_input.h"
#include "tests/platform/ui/ui_test_environment.h"
#include "ui/custom_cb.h"

namespace synthetic = platform::ui::synthetic;
using orvika_test::Pump;
using platform::ui::Bgra;
using platform::ui::CreateParams;
using platform::ui::Window;
using platform::ui::WindowKind;

namespace {

constexpr int kComboId = 2058;

struct Notice {
    int id;
    uint32_t code;
    friend bool operator==(const Notice&, const Notice&) = default;
};

// A parent that records the combo box's notifications.
class Host : public Window {
public:
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND) {
            notices.push_back({LOWORD(wParam), HIWORD(wParam)});
            if (HIWORD(wParam) == CBN_SELCHANGE && sender) selection_at_change = sender->GetCurSel();
        }
        return DefWindowProc(message, wParam, lParam);
    }
    std::vector<Notice> notices;
    CCustomCB* sender = nullptr;
    int selection_at_change = -2;
};

class CustomCBTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateParams params;
        params.kind = WindowKind::TopLevel;
        params.rect = Rect::FromSize(100, 100, 300, 200);
        ASSERT_TRUE(host_.CreateEx(params));
        ASSERT_TRUE(combo_.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, Rect::FromSize(20, 20, 150, 20), &host_, kComboId));
        host_.sender = &combo_;
        for (const char* text : {"All", "1:1", "2:1", "16:9 / 4:3"}) combo_.AddString(text);
    }
    void TearDown() override {
        combo_.DestroyWindow();
        host_.DestroyWindow();
        Pump();
    }
    Host host_;
    CCustomCB combo_;
};

// Where an item of the open list lies, in the list's client coordinates.
Point ItemPoint(int row) { return {40, 1 + row * 20 + 10}; }

}  // namespace

TEST_F(CustomCBTest, OpensChoosesAndReportsTheChoice) {
    combo_.SetCurSel(0);
    EXPECT_TRUE(host_.notices.empty());  // the program's own choice is silent

    synthetic::Click(combo_, {70, 10});
    ASSERT_TRUE(combo_.GetDroppedState());
    Window* list = combo_.GetDropList();
    ASSERT_NE(list, nullptr);
    // Right below the box, as wide as it, one 20-pixel row per item inside a 1-pixel frame.
    EXPECT_EQ(list->GetWindowRect(), Rect::FromSize(combo_.GetWindowRect().left, combo_.GetWindowRect().bottom, 150, 82));
    EXPECT_EQ(host_.notices, (std::vector<Notice>{{kComboId, CBN_DROPDOWN}}));

    synthetic::MouseMove(*list, ItemPoint(2));
    synthetic::Click(*list, ItemPoint(2));
    EXPECT_FALSE(combo_.GetDroppedState());
    EXPECT_EQ(combo_.GetCurSel(), 2);
    EXPECT_EQ(host_.notices, (std::vector<Notice>{{kComboId, CBN_DROPDOWN}, {kComboId, CBN_CLOSEUP}, {kComboId, CBN_SELCHANGE}}));
    EXPECT_EQ(host_.selection_at_change, 2);  // the new selection is in place when the parent hears
    EXPECT_EQ(combo_.SendMessage(CB_GETCURSEL), 2);
    EXPECT_EQ(combo_.GetLBText(2), "2:1");

    // Choosing the selected item again closes the list without a change notice.
    host_.notices.clear();
    synthetic::Click(combo_, {70, 10});
    synthetic::Click(*combo_.GetDropList(), ItemPoint(2));
    EXPECT_EQ(host_.notices, (std::vector<Notice>{{kComboId, CBN_DROPDOWN}, {kComboId, CBN_CLOSEUP}}));
}

TEST_F(CustomCBTest, PressOutsideTheOpenListClosesItWithoutAChoice) {
    combo_.SetCurSel(1);
    synthetic::Click(combo_, {70, 10});
    ASSERT_TRUE(combo_.GetDroppedState());
    // The list holds the mouse: a press on the box itself only closes it.
    synthetic::Click(combo_, {70, 10});
    EXPECT_FALSE(combo_.GetDroppedState());
    synthetic::Click(combo_, {70, 10});
    ASSERT_TRUE(combo_.GetDroppedState());
    synthetic::Click(host_, {280, 180});
    EXPECT_FALSE(combo_.GetDroppedState());
    // Escape and the loss of focus close it too.
    combo_.ShowDropDown(true);
    synthetic::KeyPress(*combo_.GetDropList(), VK_ESCAPE);
    EXPECT_FALSE(combo_.GetDroppedState());
    combo_.ShowDropDown(true);
    combo_.GetDropList()->SendMessage(WM_KILLFOCUS);
    EXPECT_FALSE(combo_.GetDroppedState());
    EXPECT_EQ(combo_.GetCurSel(), 1);
    for (const Notice& n : host_.notices) EXPECT_NE(n.code, CBN_SELCHANGE);
    // A disabled box does not open.
    combo_.EnableWindow(false);
    synthetic::Click(combo_, {70, 10});
    EXPECT_FALSE(combo_.GetDroppedState());
}

TEST_F(CustomCBTest, KeysMoveTheSelection) {
    combo_.SetCurSel(0);
    combo_.SetFocus();
    synthetic::KeyPress(combo_, VK_DOWN);
    synthetic::KeyPress(combo_, VK_DOWN);
    EXPECT_EQ(combo_.GetCurSel(), 2);
    synthetic::KeyPress(combo_, VK_UP);
    EXPECT_EQ(combo_.GetCurSel(), 1);
    EXPECT_EQ(host_.notices.size(), 3u);
    // In the open list the keys move the highlight and Return chooses it.
    combo_.ShowDropDown(true);
    synthetic::KeyPress(*combo_.GetDropList(), VK_DOWN);
    synthetic::KeyPress(*combo_.GetDropList(), VK_DOWN);
    synthetic::KeyPress(*combo_.GetDropList(), VK_DOWN);  // stops at the last item
    synthetic::KeyPress(*combo_.GetDropList(), VK_RETURN);
    EXPECT_FALSE(combo_.GetDroppedState());
    EXPECT_EQ(combo_.GetCurSel(), 3);
}

TEST_F(CustomCBTest, FilledAndReadLikeAStandardComboBox) {
    combo_.SendMessage(CB_RESETCONTENT);
    EXPECT_EQ(combo_.SendMessage(CB_GETCOUNT), 0);
    EXPECT_EQ(combo_.SendMessage(CB_GETCURSEL), CB_ERR);
    const char* texts[] = {"Video/Photo", "Video", "Photo"};
    for (int i = 0; i < 3; ++i) {
        const LRESULT index = combo_.SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(texts[i]));
        EXPECT_EQ(index, i);
        combo_.SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(index), LPARAM{1} << i);
    }
    EXPECT_EQ(combo_.SendMessage(CB_GETITEMDATA, 2), 4);
    EXPECT_EQ(combo_.SendMessage(CB_GETITEMDATA, 7), CB_ERR);
    EXPECT_EQ(combo_.SendMessage(CB_SETCURSEL, 1), 1);
    EXPECT_EQ(combo_.SendMessage(CB_SETCURSEL, 9), CB_ERR);
    EXPECT_EQ(combo_.GetCurSel(), -1);
    combo_.SetCurSel(2);
    // Inserting before and deleting the selection keep the selection on the same item or clear it.
    EXPECT_EQ(combo_.InsertString(0, "First"), 0);
    EXPECT_EQ(combo_.GetCurSel(), 3);
    EXPECT_EQ(combo_.GetItemData(3), 4u);
    EXPECT_EQ(combo_.DeleteString(3), 3);
    EXPECT_EQ(combo_.GetCurSel(), -1);
    EXPECT_EQ(combo_.DeleteString(3), CB_ERR);
    EXPECT_EQ(combo_.GetLBText(99), "");
    // Texts may be null.
    EXPECT_EQ(combo_.SendMessage(CB_ADDSTRING, 0, 0), 3);
    EXPECT_EQ(combo_.GetLBText(3), "");
}

TEST_F(CustomCBTest, LongListsScrollAndKeepTheSelectionInView) {
    combo_.ResetContent();
    for (int i = 0; i < 30; ++i) combo_.AddString("Item " + std::to_string(i));
    combo_.SetCurSel(25);
    combo_.ShowDropDown(true);
    Window* list = combo_.GetDropList();
    EXPECT_EQ(list->GetClientRect().Height(), CCustomCB::kMaxVisibleRows * 20 + 2);
    EXPECT_LE(combo_.GetTopIndex(), 25);
    EXPECT_GT(combo_.GetTopIndex() + CCustomCB::kMaxVisibleRows, 25);
    synthetic::Wheel(*list, {40, 40}, 120 * 40);  // far up: stops at the first item
    EXPECT_EQ(combo_.GetTopIndex(), 0);
    synthetic::Wheel(*list, {40, 40}, -120 * 40);  // far down: stops with the last item in view
    EXPECT_EQ(combo_.GetTopIndex(), 30 - CCustomCB::kMaxVisibleRows);
    synthetic::Click(*list, ItemPoint(0));
    EXPECT_EQ(combo_.GetCurSel(), 30 - CCustomCB::kMaxVisibleRows);
}

TEST_F(CustomCBTest, DrawsDarkRowsWithTheHighlightedRowGrey) {
    combo_.SetCurSel(1);
    combo_.ShowDropDown(true);
    Window* list = combo_.GetDropList();
    synthetic::MouseMove(*list, ItemPoint(3));
    Pump();
    const platform::ui::Bitmap box = host_.Snapshot();
    const platform::ui::Bitmap open = list->Snapshot();
    EXPECT_EQ(box.GetPixel(20 + 140 - 12, 20 + 3), (Bgra{0x28, 0x28, 0x28, 0xFF}));
    EXPECT_EQ(open.GetPixel(140, ItemPoint(3).y), (Bgra{0x78, 0x78, 0x78, 0xFF}));  // under the pointer
    EXPECT_EQ(open.GetPixel(140, ItemPoint(1).y), (Bgra{0x28, 0x28, 0x28, 0xFF}));
    // The box shows the selected item's text in white.
    int white = 0;
    for (int y = 22; y < 38; ++y)
        for (int x = 25; x < 60; ++x) white += box.GetPixel(x, y).r > 0xE0;
    EXPECT_GT(white, 5);

    const std::filesystem::path folder = std::filesystem::path(ORVIKA_TEST_BINARY_DIR) / "tests" / "output" / "ui";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(box.SavePng((folder / "custom_cb.png").string()));
    EXPECT_TRUE(open.SavePng((folder / "custom_cb_open.png").string()));
}

TEST_F(CustomCBTest, ParentDestroyedWhileTheListIsOpen) {
    combo_.ShowDropDown(true);
    ASSERT_TRUE(combo_.GetDroppedState());
    host_.DestroyWindow();
    EXPECT_FALSE(combo_.IsWindow());
    EXPECT_FALSE(combo_.GetDroppedState());
    EXPECT_EQ(Window::GetCapture(), nullptr);
    Pump();
}
