// The thumbnail grid: its layout numbers, the type and aspect filters, selection by click,
// Ctrl+click and rubber band, hover, double-clicks, scrolling, and the element operations.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/playback/thm_list_ctrl.h"
#include "platform/image/jpeg_encoder.h"
#include "platform/ui/testing/synthetic_input.h"
#include "tests/app/playback/playback_dialog_test_support.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace synthetic = platform::ui::synthetic;
using orvika_test::Pump;

namespace {

// Drives a real thumbnail list inside a parent window with synthetic mouse, wheel and scroll
// messages and compares cells, selection and element order with worked-out numbers. The parent
// records the double-click reports the list sends up and then passes each message on to its base
// class. The fixture creates the list at 650 by 250, and the expected coordinates depend on that
// size. Tests add files, let the list lay itself out, then aim at cells through their current
// rectangles, so a change of layout moves the clicks with it.
class ListParent : public playback_test::OwnerWindow {
public:
    std::vector<std::pair<WPARAM, LPARAM>> doubleClicks;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_THMLIST_DBLCLK) doubleClicks.emplace_back(wParam, lParam);
        return playback_test::OwnerWindow::WindowProc(message, wParam, lParam);
    }
};

// A plain JPEG of the given size in the test's scratch folder.
std::string Jpeg(const std::string& folder, const std::string& name, int width, int height) {
    const std::string path = folder + name;
    // Four bytes for each pixel, all of one grey. Widening to size_t before multiplying keeps the
    // product out of int.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0x80);
    std::vector<uint8_t> data;
    EXPECT_TRUE(platform::CJpegEncoder::Encode(pixels.data(), width, height, static_cast<size_t>(width) * 4, 80, {}, data));
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before the list reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return path;
}

// Holds one visible list in a parent window, plus a counter that the list's selection callback
// raises through its context pointer.
class ThmListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(parent_.Make());
        // The size is chosen before the window exists, and the tests then count on cells of 140 by
        // 70.
        list_.SetThumbSize(2);
        ASSERT_TRUE(list_.Create(WS_VISIBLE, Rect::FromSize(0, 0, 650, 250), &parent_, 2074));
        list_.SetSelChangeCallback([](void* context) { ++*static_cast<int*>(context); }, &selChanges_);
        parent_.ShowWindow(true);
        Pump();
    }
    void AddCameraFiles(int count) {
        // Names run from R00100.JPG upwards. Camera files are added without a picture size, which
        // matters to the aspect filter.
        for (int i = 0; i < count; ++i) list_.AddCameraFile("/DCIM/100/R00" + std::to_string(100 + i) + ".JPG", nullptr);
        list_.Refresh();
        Pump();
    }
    // Uses the scrolled rectangle, so the point is in client coordinates at the current scroll
    // position. A hidden element has an empty rectangle and gives no usable point.
    Point Centre(int index) const {
        const Rect r = list_.GetScrolledRect(index);
        return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    std::vector<unsigned> Selected() const {
        std::vector<unsigned> positions;
        list_.GetSelectedPositions(&positions);
        return positions;
    }

    // Declared before the list, so it is destroyed after it: the child must go while its parent
    // object still exists.
    ListParent parent_;
    CThmListCtrl list_;
    int selChanges_ = 0;
};

TEST_F(ThmListTest, CellsFollowTheClientWidthAndRowsScrollInHalfRows) {
    // Nine files in four columns make three rows, enough to overflow the 250 pixel height and
    // bring up the scroll bar.
    AddCameraFiles(9);
    EXPECT_EQ(list_.GetCellSize().cx, 140);
    EXPECT_EQ(list_.GetCellSize().cy, 70);
    EXPECT_EQ(list_.GetColumns(), 4);
    // The scroll bar's strip is not the cells': gap (650 - 12 - 560) / 5 = 15.
    EXPECT_EQ(list_.GetScrolledRect(0), Rect(15, 10, 155, 80));
    EXPECT_EQ(list_.GetScrolledRect(1).left, 15 + 140 + 15);
    // Element 4 opens the second row, and rows are 98 pixels apart: 70 for the cell and 28 below
    // it.
    EXPECT_EQ(list_.GetScrolledRect(4).top, 10 + 98);
    EXPECT_EQ(list_.GetRows(), 3);
    // Three rows of 98.
    EXPECT_EQ(list_.GetContentHeight(), 294);
    EXPECT_TRUE(list_.IsScrollBarShown());
    // A position is half a row, 98 / 2 = 49 pixels. The limit is not set by the 44 pixels that
    // overflow but lets the last row reach the top: its top at 10 + 2 * 98 = 206 less 4 * 49 = 196
    // gives 10.
    EXPECT_EQ(list_.GetScrollMax(), 4);
    EXPECT_EQ(list_.GetScrollUnit(), 49);

    // The scroll bar's menu ends and the wheel, one half row per message whatever the delta.
    list_.SendMessage(WM_VSCROLL, SB_BOTTOM);
    EXPECT_EQ(list_.GetScrollPos(), 4);
    EXPECT_EQ(list_.GetScrolledRect(0).top, 10 - 4 * 49);
    list_.SendMessage(WM_VSCROLL, SB_TOP);
    EXPECT_EQ(list_.GetScrollPos(), 0);
    synthetic::Wheel(list_, Point{100, 100}, -120);
    EXPECT_EQ(list_.GetScrollPos(), 1);
    synthetic::Wheel(list_, Point{100, 100}, -1200);
    EXPECT_EQ(list_.GetScrollPos(), 2);
    synthetic::Wheel(list_, Point{100, 100}, 120);
    EXPECT_EQ(list_.GetScrollPos(), 1);
    list_.SendMessage(WM_VSCROLL, SB_PAGEDOWN);
    // A page is two positions, one whole row, so this goes from 1 to 3.
    EXPECT_EQ(list_.GetScrollPos(), 3);

    // The drawn bar: along the right edge, its thumb following the position; a press below the
    // thumb pages down, dragging the thumb to the end scrolls to the last position.
    CVScrollBar& bar = list_.GetScrollBar();
    ASSERT_TRUE(bar.IsWindowVisible());
    EXPECT_EQ(list_.ScreenToClient(bar.GetWindowRect()), Rect(650 - CVScrollBar::kWidth, 0, 650, 250));
    EXPECT_EQ(bar.GetPos(), 3);
    EXPECT_EQ(bar.GetMax(), 4);
    list_.SendMessage(WM_VSCROLL, SB_TOP);
    EXPECT_EQ(bar.GetThumbRect().top, 0);
    // With the thumb at the top, a press at 245 of 250 lies below it and pages from 0 to 2.
    synthetic::Click(bar, Point{5, 245});
    EXPECT_EQ(list_.GetScrollPos(), 2);
    const Rect thumb = bar.GetThumbRect();
    EXPECT_GT(thumb.top, 0);
    synthetic::MouseDown(bar, Point{5, thumb.top + 2});
    // 400 is far outside the 250 pixel bar, so the drag must stop at the last position and not run
    // past it.
    synthetic::MouseMove(bar, Point{5, 400}, true);
    EXPECT_EQ(list_.GetScrollPos(), 4) << "tracked while dragged";
    synthetic::MouseUp(bar, Point{5, 400});
    EXPECT_EQ(list_.GetScrollPos(), 4);
    EXPECT_EQ(bar.GetThumbRect().bottom, 250);
    // Fewer files: no bar, and the cells have the whole width again.
    list_.RemoveAll();
    // Two files fill one row of 98 pixels, which fits into 250.
    AddCameraFiles(2);
    EXPECT_FALSE(bar.IsWindowVisible());
    EXPECT_EQ(list_.GetScrolledRect(0).left, 18);  // (650 - 560) / 5

    // Too small a window keeps the last layout.
    list_.MoveWindow(Rect::FromSize(0, 0, 145, 250));
    // At 145 pixels a single 140 cell would leave only 5 for the gaps. Relayout refuses and the
    // four columns worked out for 650 remain.
    EXPECT_FALSE(list_.Relayout(true));
    EXPECT_EQ(list_.GetColumns(), 4);
}

TEST_F(ThmListTest, FiltersHideByTypeAndAspectAndKeepFilesWithoutASize) {
    const std::string folder = playback_test::ScratchFolder("thm_filters");
    list_.AddLocalFile(Jpeg(folder, "wide.jpg", 3840, 1920), nullptr);    // ratio 200
    list_.AddLocalFile(Jpeg(folder, "four3.JPG", 1440, 1080), nullptr);   // ratio 133
    list_.AddLocalFile(Jpeg(folder, "square.jpg", 1000, 1000), nullptr);  // ratio 100
    list_.AddCameraFile("/DCIM/100/R0010001.MP4", nullptr);              // no size
    // The local file's size was read from the JPEG itself. Without it the aspect cases below would
    // prove nothing, so the test stops here if it is missing.
    ASSERT_EQ(list_.GetElement(0)->width, 3840);
    struct Case {
        int type, aspect;
        std::vector<int> hidden;
    };
    // One flag per file in the order added, 1 meaning hidden. Aspect 1 keeps ratio 200, 5 keeps
    // 133 and 4 keeps 100. The movie has no size and passes every aspect, so in the last case it
    // is type 2 that hides it.
    const Case cases[] = {
        {0, 0, {0, 0, 0, 0}}, {0, 1, {0, 1, 1, 0}}, {0, 5, {1, 0, 1, 0}}, {0, 4, {1, 1, 0, 0}},
        {1, 0, {1, 1, 1, 0}}, {2, 0, {0, 0, 0, 1}}, {2, 4, {1, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        // The trace packs both filters into one number: 24 is type 2 with aspect 4.
        SCOPED_TRACE(c.type * 10 + c.aspect);
        list_.SetTypeFilter(c.type);
        list_.SetAspectFilter(c.aspect);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(list_.GetElement(i)->hidden, c.hidden[static_cast<size_t>(i)]) << i;
            // A hidden element must lose its rectangle too, since a stale one would still describe
            // a place in the grid.
            EXPECT_EQ(list_.GetElement(i)->rect.IsEmpty(), c.hidden[static_cast<size_t>(i)] != 0) << i;
        }
    }
    list_.SetTypeFilter(0);
    list_.SetAspectFilter(0);
    // A null thumbnail also counts as an answer: with element 1 filled below, only elements 2 and
    // 3 are still pending.
    list_.SetThumbnail(0, nullptr);
    auto* picture = new CImage;
    ASSERT_TRUE(picture->Create(140, 70, 32));
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 140; ++x) picture->SetPixel(x, y, platform::ui::Bgra{0x40, static_cast<uint8_t>(x), 0xC0, 0xFF});
    EXPECT_TRUE(list_.SetThumbnail(1, picture));
    // Four elements end at index 3, so index 4 is refused.
    EXPECT_FALSE(list_.SetThumbnail(4, new CImage));
    EXPECT_EQ(list_.GetPendingIndexes(nullptr), 2);
    // Puts the mouse over element 2 so that the saved picture is taken with a hovered cell.
    synthetic::MouseMove(list_, Centre(2));
    list_.Invalidate();
    Pump();
    list_.Snapshot().SavePng(playback_test::OutputDir() + "/thumbnail_list.png");
}

TEST_F(ThmListTest, ClicksCtrlClicksAndRubberBandsSelect) {
    AddCameraFiles(6);
    synthetic::Click(list_, Centre(1));
    EXPECT_EQ(Selected(), std::vector<unsigned>{1});
    synthetic::Click(list_, Centre(3));
    EXPECT_EQ(Selected(), std::vector<unsigned>{3});

    const WPARAM ctrl = MK_LBUTTON | MK_CONTROL;
    auto ctrlClick = [&](Point at) {
        list_.SendMessage(WM_LBUTTONDOWN, ctrl, MAKELPARAM(static_cast<uint32_t>(at.x), static_cast<uint32_t>(at.y)));
        // The button is already up in this message, so only the Ctrl flag remains.
        list_.SendMessage(WM_LBUTTONUP, MK_CONTROL, MAKELPARAM(static_cast<uint32_t>(at.x), static_cast<uint32_t>(at.y)));
    };
    ctrlClick(Centre(0));
    EXPECT_EQ(Selected(), (std::vector<unsigned>{0, 3}));
    ctrlClick(Centre(3));
    EXPECT_EQ(Selected(), std::vector<unsigned>{0}) << "Ctrl+click on a selected element unselects only it";

    // A band from the first cell's middle to the second row's second cell.
    synthetic::MouseDown(list_, Centre(0));
    // The band touches two columns in two rows, elements 0, 1, 4 and 5. The selection is checked
    // before the button is released, so it must follow the drag.
    synthetic::MouseMove(list_, Centre(5), true);
    EXPECT_TRUE(list_.IsSelecting());
    EXPECT_EQ(Selected(), (std::vector<unsigned>{0, 1, 4, 5}));
    synthetic::MouseUp(list_, Centre(5));
    EXPECT_FALSE(list_.IsSelecting());

    // Over empty space without Ctrl: nothing stays selected.
    synthetic::MouseDown(list_, Point{5, 200});
    synthetic::MouseMove(list_, Point{12, 240}, true);
    synthetic::MouseUp(list_, Point{12, 240});
    EXPECT_TRUE(Selected().empty());
    // Two plain clicks, two Ctrl+clicks and two bands make six. The band counts once, not once for
    // each mouse move.
    EXPECT_EQ(selChanges_, 6) << "every left-button selection ends with the callback";
}

TEST_F(ThmListTest, HoverFollowsTheMouseAndDoubleClicksReportTheKnownFlag) {
    AddCameraFiles(3);
    synthetic::MouseMove(list_, Centre(2));
    EXPECT_EQ(list_.GetHoverIndex(), 2);
    // This point is above and to the left of the first cell, which starts at 18, 10, so hovering
    // ends with -1.
    synthetic::MouseMove(list_, Point{3, 3});
    EXPECT_EQ(list_.GetHoverIndex(), -1);

    synthetic::DoubleClick(list_, Centre(1));
    EXPECT_EQ(Selected(), std::vector<unsigned>{1}) << "the press before the double-click selected it";
    // A double-click below the only row hits no element and must not reach the parent, which is
    // why just one report is expected.
    synthetic::DoubleClick(list_, Point{3, 200});
    Pump();
    ASSERT_EQ(parent_.doubleClicks.size(), 1u);
    // The first message parameter carries the element's position, the second the known flag.
    EXPECT_EQ(parent_.doubleClicks[0].first, 1u);
    EXPECT_EQ(parent_.doubleClicks[0].second, 1) << "camera files always carry the known flag";
}

TEST_F(ThmListTest, SelectionQueriesAnswerInArrayOrderAndEmptyTheirArrayFirst) {
    for (const char* name : {"c", "a", "d", "b"}) list_.AddCameraFile(std::string("/DCIM/") + name + ".JPG", nullptr);
    ASSERT_TRUE(list_.Sort(1, true));  // d c b a, renumbered: the index field is the position again
    Pump();
    EXPECT_EQ(list_.GetSelectedCount(), 0);
    // A band over the last two cells selects "b" and "a".
    synthetic::MouseDown(list_, Centre(3));
    synthetic::MouseMove(list_, Centre(2), true);
    synthetic::MouseUp(list_, Centre(2));
    EXPECT_EQ(list_.GetSelectedCount(), 2);
    // The arrays start with leftovers, so a query that only appended would return 99 or "stale" in
    // front.
    std::vector<unsigned> indexes{99}, positions{99};
    std::vector<std::string> paths{"stale"};
    EXPECT_EQ(list_.GetSelectedIndexes(&indexes), 2);
    EXPECT_EQ(indexes, (std::vector<unsigned>{2, 3}));
    EXPECT_EQ(list_.GetSelectedPositions(&positions), 2);
    EXPECT_EQ(positions, indexes);
    EXPECT_EQ(list_.GetSelectedPaths(&paths), 2);
    EXPECT_EQ(paths, (std::vector<std::string>{"/DCIM/b.JPG", "/DCIM/a.JPG"}));
    // A null array is allowed and just returns the count.
    EXPECT_EQ(list_.GetSelectedIndexes(nullptr), 2);
}

TEST_F(ThmListTest, ElementsAreRenumberedAfterRemovalsAndSorting) {
    // Only the addresses matter: each one marks its element, so the test can tell whether the
    // attached pointer moves along with it.
    int data[4] = {0, 1, 2, 3};
    list_.AddCameraFile("/DCIM/c.JPG", &data[0]);
    list_.AddCameraFile("/DCIM/a.JPG", &data[1]);
    list_.AddCameraFile("/DCIM/d.MP4", &data[2]);
    list_.AddCameraFile("/DCIM/b.JPG", &data[3]);
    // The lookup ignores case and returns the position, here that of the third file added.
    EXPECT_EQ(list_.FindPath("/dcim/D.mp4"), 2);
    EXPECT_EQ(list_.FindPath("/DCIM/e.JPG"), -1);
    // With four elements, 4 is the first index past the end. Refusing it and -1 must leave the
    // list as it was, as the sorted names below confirm.
    EXPECT_FALSE(list_.RemoveAt(4));
    EXPECT_FALSE(list_.RemoveAt(-1));
    EXPECT_FALSE(list_.GetItemData(4, nullptr));

    ASSERT_TRUE(list_.Sort(1, false));
    std::vector<std::string> names;
    for (int i = 0; i < list_.GetCount(); ++i) names.push_back(list_.GetElement(i)->name);
    // Ascending by name, and the stored names carry no extension.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d"}));
    ASSERT_TRUE(list_.Sort(1, true));
    EXPECT_EQ(list_.GetElement(0)->name, "d");

    ASSERT_TRUE(list_.RemoveAt(1));  // "c"
    // Removing "c" from d, c, b, a leaves d, b, a. The index fields must close the gap and equal
    // the positions again.
    for (int i = 0; i < list_.GetCount(); ++i) EXPECT_EQ(list_.GetElement(i)->index, i);
    void* item = nullptr;
    ASSERT_TRUE(list_.GetItemData(1, &item));
    // "b" is now at position 1 and was added with the fourth address, so its pointer survived two
    // sorts and a removal.
    EXPECT_EQ(item, &data[3]);
    synthetic::Click(list_, Centre(0));
    std::vector<std::string> paths;
    EXPECT_EQ(list_.GetSelectedPaths(&paths), 1);
    EXPECT_EQ(paths, std::vector<std::string>{"/DCIM/d.MP4"});
    // Takes out the clicked "d" and leaves "b" and "a".
    EXPECT_TRUE(list_.RemoveSelected());
    EXPECT_EQ(list_.GetCount(), 2);
    list_.RemoveAll();
    EXPECT_EQ(list_.GetCount(), 0);
}

}  // namespace
