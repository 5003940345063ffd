/*
 * Checks CCustomListCtrl from its owner's side: a real list sits in a top-level Host window, gets
 * synthetic mouse input or sent messages, and is judged by its getters, by what Host recorded and
 * by pixels of a snapshot. The fixture builds the window, the list and two columns before each
 * test, so tests start with no rows and no notices. Row records belong to the tests: the list
 * keeps the pointer it is given, and a record must stay in place while its row is drawn or read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/drop_files.h"
#include "platform/ui/testing/synthetic_input.h"
#include "tests/platform/ui/ui_test_environment.h"
#include "ui/custom_list_ctrl.h"

namespace synthetic = platform::ui::synthetic;
using orvika_test::Pump;
using platform::ui::Bgra;
using platform::ui::CreateParams;
using platform::ui::HDROP;
using platform::ui::Window;
using platform::ui::WindowKind;

namespace {

constexpr int kListId = 2200;

// An owner's record of a row: the list reads only its ItemRecord_t base.
struct FileRow_t : CCustomListCtrl::ItemRecord_t {
    // Nothing in these tests reads it. It stands for data an owner adds behind the base part,
    // which is all the list gets a pointer to.
    int64_t size = 0;
};

// A parent that reads dropped files and releases the drop, and records selection notices.
class Host : public Window {
public:
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_DROPFILES) {
            const auto drop = static_cast<HDROP>(wParam);
            drops.push_back(drop);
            // The paths are copied out before DragFinish releases the drop. The handle kept in
            // drops is only compared afterwards and must not be queried again.
            for (uint32_t i = 0; i < platform::ui::DragQueryFileCount(drop); ++i) dropped.push_back(platform::ui::DragQueryFile(drop, i));
            drop_lparams.push_back(lParam);
            platform::ui::DragFinish(drop);
            return 0;
        }
        // Only the code is kept, as the NMHDR belongs to the sender and need not outlive the
        // message.
        if (message == WM_NOTIFY) notices.push_back(reinterpret_cast<const NMHDR*>(lParam)->code);
        return DefWindowProc(message, wParam, lParam);
    }
    std::vector<HDROP> drops;
    std::vector<LPARAM> drop_lparams;
    std::vector<std::string> dropped;
    std::vector<uint32_t> notices;
};

class CustomListCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateParams params;
        params.kind = WindowKind::TopLevel;
        params.rect = Rect::FromSize(50, 50, 420, 200);
        ASSERT_TRUE(host_.CreateEx(params));
        // The list's origin (10, 10) in the host and its height of 180 are used again below, in
        // RedPixelsInRow and in the scroll test; change them together.
        ASSERT_TRUE(list_.Create(WS_CHILD | WS_VISIBLE, Rect::FromSize(10, 10, 400, 180), &host_, kListId));
        list_.InsertColumn(0, "File", 300);
        list_.InsertColumn(1, "Size", 100);
    }
    void TearDown() override {
        list_.DestroyWindow();
        host_.DestroyWindow();
        Pump();
    }
    // Appends a row, so the result is the old row count. The record may be null; otherwise the
    // list holds the caller's pointer and not a copy.
    int AddRow(const std::string& name, const CCustomListCtrl::ItemRecord_t* record) {
        const int item = list_.InsertItem(list_.GetItemCount(), name);
        list_.SetItemText(item, 1, "12 MB");
        list_.SetItemData(item, record);
        return item;
    }
    // Pixels of pure red inside a row, as the screen shows it.
    int RedPixelsInRow(const platform::ui::Bitmap& shot, int item) {
        // GetItemRect answers in the list's client coordinates, while the snapshot is of the host,
        // so the list's origin is added.
        const Rect r = list_.GetItemRect(item).Offset(10, 10);
        int red = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) red += shot.GetPixel(x, y) == Bgra{0, 0, 0xFF, 0xFF};
        return red;
    }
    Host host_;
    CCustomListCtrl list_;
};

}  // namespace

TEST_F(CustomListCtrlTest, DroppedFilesAreHandedToTheParentUnchanged) {
    const HDROP drop = platform::ui::MakeDrop({"/home/user/Videos/R0010012.MP4", "/home/user/Pictures/R0010013.JPG"}, {30, 40});
    // SendMessage returns after the host has handled the drop, so the results can be checked
    // without pumping. The host also releases the drop, so the test does not.
    list_.SendMessage(WM_DROPFILES, drop, 0);
    EXPECT_EQ(host_.drops, (std::vector<HDROP>{drop}));
    EXPECT_EQ(host_.drop_lparams, (std::vector<LPARAM>{0}));
    EXPECT_EQ(host_.dropped, (std::vector<std::string>{"/home/user/Videos/R0010012.MP4", "/home/user/Pictures/R0010013.JPG"}));
    // The list itself is unchanged: the parent decides what to add.
    EXPECT_EQ(list_.GetItemCount(), 0);
}

TEST_F(CustomListCtrlTest, RowsWithAProblemStateAreRed) {
    struct Case {
        const char* name;
        bool has_record;
        uint32_t state;
        bool red;
    };
    // The expected colours treat bit 3 (value 8) as harmless and the other bits tried as a
    // problem: 8 alone stays white, while 9 = 8 + 1 is red because of the 1. The high bit guards
    // against reading the state as a signed number and testing for greater than zero.
    const Case cases[] = {
        {"usable", true, 0, false},        {"bit 3 only", true, 8, false}, {"state 1", true, 1, true},
        {"state 9", true, 9, true},        {"no record", false, 0, false}, {"high bit", true, 0x80000000u, true},
    };
    // Sized once and never grown, because AddRow passes the addresses of its elements to the list.
    std::vector<FileRow_t> records(std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        records[i].path = std::string("/videos/") + cases[i].name + ".mp4";
        records[i].state = cases[i].state;
        AddRow(cases[i].name, cases[i].has_record ? &records[i] : nullptr);
    }
    Pump();
    const platform::ui::Bitmap shot = host_.Snapshot();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        // The list was empty and AddRow appends, so row i shows case i.
        const int item = static_cast<int>(i);
        EXPECT_EQ(list_.GetItemTextColor(item), cases[i].red ? CCustomListCtrl::kProblemTextColour : RGB(0xFF, 0xFF, 0xFF));
        if (cases[i].red)
            EXPECT_GT(RedPixelsInRow(shot, item), 10);
        else
            EXPECT_EQ(RedPixelsInRow(shot, item), 0);
    }
    const std::filesystem::path folder = std::filesystem::path(ORVIKA_TEST_BINARY_DIR) / "tests" / "output" / "ui";
    std::filesystem::create_directories(folder);
    // Selected only after the pixel counts, so that the selection's look cannot affect them; the
    // saved picture then shows a selected row too.
    list_.SetItemSelected(1, true);
    EXPECT_TRUE(host_.Snapshot().SavePng((folder / "custom_list_ctrl.png").string()));

    // A record whose state changes is drawn by its new state at the next paint.
    records[0].state = 2;
    // The state was changed directly in the record, which tells the list nothing, so the test asks
    // for the repaint itself. Row 0 had no red pixel before.
    list_.Invalidate(false);
    EXPECT_GT(RedPixelsInRow(host_.Snapshot(), 0), 10);
}

TEST_F(CustomListCtrlTest, ClicksSelectRowsAndNotifyTheParent) {
    for (int i = 0; i < 4; ++i) AddRow("clip " + std::to_string(i), nullptr);
    // The heading and each row are 20 pixels high, so y = 45 lies 5 pixels into row 1, which
    // covers 40 to 59.
    synthetic::Click(list_, {50, 20 + 20 + 5});  // row 1
    EXPECT_EQ(list_.GetSelectedItems(), (std::vector<int>{1}));
    EXPECT_EQ(host_.notices, (std::vector<uint32_t>{LVN_ITEMCHANGED}));
    synthetic::Click(list_, {50, 20 + 20 + 5});  // the same row: no change, no notice
    EXPECT_EQ(host_.notices.size(), 1u);
    // Sent by hand to carry the control key, which adds to the selection instead of replacing it.
    // y = 20 + 3 * 20 + 5 = 85 is in row 3.
    list_.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(50, 20 + 3 * 20 + 5));
    EXPECT_EQ(list_.GetSelectedItems(), (std::vector<int>{1, 3}));
    synthetic::Click(list_, {50, 5});  // the heading row selects nothing
    EXPECT_EQ(list_.GetSelectedItems(), (std::vector<int>{1, 3}));
    synthetic::Click(list_, {50, 170});  // below the last row: clears the selection
    EXPECT_TRUE(list_.GetSelectedItems().empty());
    // One notice each for the first click, the control press and the clearing; the repeated click
    // and the heading add none.
    EXPECT_EQ(host_.notices.size(), 3u);
}

TEST_F(CustomListCtrlTest, RowsTextsAndRecordsFollowInsertAndDelete) {
    FileRow_t a, b;
    a.path = "/a.mp4";
    b.path = "/b.mp4";
    AddRow("a.mp4", &a);
    // Inserting at 0 moves the first row to 1 with its texts and record. The new row has only its
    // first text, so its second column reads as empty.
    EXPECT_EQ(list_.InsertItem(0, "b.mp4"), 0);
    list_.SetItemData(0, &b);
    EXPECT_EQ(list_.GetItemText(1, 0), "a.mp4");
    EXPECT_EQ(list_.GetItemText(1, 1), "12 MB");
    EXPECT_EQ(list_.GetItemText(0, 1), "");
    EXPECT_EQ(list_.GetItemData(1)->path, "/a.mp4");
    EXPECT_EQ(list_.GetItemData(5), nullptr);
    // Bad indexes are refused by the return value: there are two columns, so 2 is one too far.
    EXPECT_FALSE(list_.SetItemText(0, 2, "no such column"));
    EXPECT_FALSE(list_.SetItemData(-1, &a));
    EXPECT_TRUE(list_.DeleteItem(0));
    EXPECT_FALSE(list_.DeleteItem(3));
    // Deleting row 0 moves the other row back up, still with its own record.
    EXPECT_EQ(list_.GetItemData(0), &a);
    list_.DeleteAllItems();
    EXPECT_EQ(list_.GetItemCount(), 0);
    // y = 30 would be row 0 if there were one.
    EXPECT_EQ(list_.HitTest({50, 30}), -1);

    // Long lists scroll with the wheel within their rows.
    for (int i = 0; i < 30; ++i) AddRow("clip " + std::to_string(i), nullptr);
    synthetic::Wheel(list_, {50, 50}, -120 * 20);
    // Whole rows below the heading: (180 - 20) / 20 = 8, so the last possible top row is 30 - 8 =
    // 22, however much further the wheel turns.
    const int visible = (180 - CCustomListCtrl::kHeaderHeight) / CCustomListCtrl::kRowHeight;
    EXPECT_EQ(list_.GetTopIndex(), 30 - visible);
    // One pixel below the heading is the top visible row, so HitTest has to count the scroll
    // position in.
    EXPECT_EQ(list_.HitTest({50, CCustomListCtrl::kHeaderHeight + 1}), 30 - visible);
    synthetic::Wheel(list_, {50, 50}, 120 * 20);
    EXPECT_EQ(list_.GetTopIndex(), 0);
}
