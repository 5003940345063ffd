/*
 * Drives a popup menu with synthetic mouse input and checks where its rows lie, which row a click
 * reports, which row is lit, and what happens without rows or row pictures. The fixture gives each
 * test an owner window and a hidden five-row menu whose pictures are loaded before it is created.
 * Choices come back through a static callback that appends the row to a list in the fixture, so a
 * test can check both the row and how often it was reported. Colours are read from snapshots of
 * the menu at a spot clear of the text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/base/debug_log.h"
#include "platform/ui/testing/synthetic_input.h"
#include "platform/ui/timer_clock.h"
#include "tests/platform/ui/ui_test_environment.h"
#include "ui/flat_popup_menu.h"
#include "ui/png_resource.h"

namespace synthetic = platform::ui::synthetic;
using orvika_test::Pump;
using platform::ui::Bgra;
using platform::ui::CreateParams;
using platform::ui::Window;
using platform::ui::WindowKind;

namespace {

// The picture size sets the geometry used throughout: five rows of 180 x 26 make a menu of 180 x
// 130, and row n starts at y = n * 26.
constexpr int kRow = 531;       // 180 x 26
constexpr int kRowHover = 532;  // 180 x 26
const char* const kTexts[] = {"Auto", "Lens 1 front", "Lens 2 front", "Side by side", "Top and bottom"};

class FlatPopupMenuTest : public ::testing::Test {
protected:
    // The manual clock is switched on before any window exists. A failed ASSERT here skips the
    // test body, but TearDown still runs.
    void SetUp() override {
        platform::ui::UseManualTimerClock(true);
        CreateParams params;
        params.kind = WindowKind::TopLevel;
        params.rect = Rect::FromSize(0, 0, 400, 300);
        ASSERT_TRUE(owner_.CreateEx(params));
        ASSERT_TRUE(LoadPngResource(kRow, menu_.m_imgRow, true));
        ASSERT_TRUE(LoadPngResource(kRowHover, menu_.m_imgRowHover, true));
        ASSERT_TRUE(menu_.Create(kTexts, 5, &owner_));
    }
    // The menu goes before the window that owns it, and the clock setting is put back because it
    // is global.
    void TearDown() override {
        menu_.DestroyWindow();
        owner_.DestroyWindow();
        platform::ui::UseManualTimerClock(false);
        Pump();
    }
    // The context is the fixture's own pointer, handed to the menu's constructor; a static
    // function has no other way to reach chosen_.
    static void Chosen(int row, void* context) { static_cast<FlatPopupMenuTest*>(context)->chosen_.push_back(row); }
    // Row colour at the right end of a row (away from its text).
    Bgra RowColour(int row) { return menu_.Snapshot().GetPixel(170, row * 26 + 13); }

    Window owner_;
    std::vector<int> chosen_;
    // Declared last and so destroyed first, while the owner and the list its callback writes to
    // still exist.
    CFlatPopupMenu menu_{&FlatPopupMenuTest::Chosen, this};
};

}  // namespace

TEST_F(FlatPopupMenuTest, ClickReportsTheRowUnderThePointerAndHides) {
    EXPECT_FALSE(menu_.ShowAt({100, 100}));  // was hidden
    EXPECT_TRUE(menu_.IsWindowVisible());
    // 100 + 180 = 280 across and 100 + 5 * 26 = 230 down.
    EXPECT_EQ(menu_.GetWindowRect(), (Rect{100, 100, 280, 230}));
    Rect rect;
    EXPECT_TRUE(menu_.GetItemRect(2, &rect));
    EXPECT_EQ(rect, (Rect{0, 52, 180, 78}));
    EXPECT_FALSE(menu_.GetItemRect(5, &rect));
    // The rectangle is optional: with a null pointer the call only tells whether the row exists.
    EXPECT_FALSE(menu_.GetItemRect(-1, nullptr));
    EXPECT_TRUE(menu_.GetItemRect(4, nullptr));

    // Row boundaries: y = 52 is row 2, y = 51 still row 1.
    struct Case {
        int y;
        int row;
    };
    // 129 is the last line of the 130 high menu: 129 / 26 gives row 4.
    for (const Case& c : {Case{52, 2}, Case{51, 1}, Case{0, 0}, Case{129, 4}}) {
        SCOPED_TRACE(c.y);
        chosen_.clear();
        menu_.ShowAt({100, 100});
        // The press alone hides the menu. The release then reaches a hidden window, and after both
        // exactly one choice may be on record.
        synthetic::MouseDown(menu_, {90, c.y});
        EXPECT_FALSE(menu_.IsWindowVisible());
        synthetic::MouseUp(menu_, {90, c.y});
        EXPECT_EQ(chosen_, (std::vector<int>{c.row}));
    }
    // Shown twice: the second call reports that it was visible already.
    menu_.ShowAt({10, 10});
    EXPECT_TRUE(menu_.ShowAt({20, 20}));
}

TEST_F(FlatPopupMenuTest, LosingTheFocusHidesWithoutAChoice) {
    menu_.ShowAt({100, 100});
    menu_.SendMessage(WM_KILLFOCUS);
    EXPECT_FALSE(menu_.IsWindowVisible());
    // Gives anything still queued its chance to report a row before the list is checked.
    Pump();
    EXPECT_TRUE(chosen_.empty());
}

TEST_F(FlatPopupMenuTest, RowUnderThePointerIsLitUntilThePointerLeaves) {
    menu_.ShowAt({100, 100});
    Pump();
    CImage row, lit;
    ASSERT_TRUE(LoadPngResource(kRow, row, true));
    ASSERT_TRUE(LoadPngResource(kRowHover, lit, true));
    const Bgra normal = row.GetPixel(170, 13), highlighted = lit.GetPixel(170, 13);
    // If both pictures had the same colour here, the checks below could not tell a lit row from a
    // plain one.
    ASSERT_NE(normal, highlighted);
    EXPECT_EQ(RowColour(3), normal);

    // y = 83 lies inside row 3, which spans 78 to 103.
    synthetic::MouseMove(menu_, {50, 3 * 26 + 5});
    EXPECT_EQ(menu_.GetHoverItem(), 3);
    EXPECT_EQ(RowColour(3), highlighted);
    EXPECT_EQ(RowColour(2), normal);
    // The first line of row 1; moving there must also put row 3 back to normal.
    synthetic::MouseMove(menu_, {50, 26});
    EXPECT_EQ(menu_.GetHoverItem(), 1);
    EXPECT_EQ(RowColour(3), normal);
    EXPECT_EQ(RowColour(1), highlighted);

    const std::filesystem::path folder = std::filesystem::path(ORVIKA_TEST_BINARY_DIR) / "tests" / "output" / "ui";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(menu_.Snapshot().SavePng((folder / "flat_popup_menu.png").string()));

    // Off the menu: no row stays lit, also when it is shown again.
    synthetic::MouseMove(owner_, {380, 280});
    EXPECT_EQ(menu_.GetHoverItem(), -1);
    menu_.ShowWindow(false);
    menu_.ShowAt({100, 100});
    EXPECT_EQ(RowColour(1), normal);
}

TEST_F(FlatPopupMenuTest, NothingToShowWithoutRows) {
    CFlatPopupMenu empty(&FlatPopupMenuTest::Chosen, this);
    ASSERT_TRUE(LoadPngResource(kRow, empty.m_imgRow, true));
    // A null text array counts as no rows, whatever count comes with it.
    ASSERT_TRUE(empty.Create(nullptr, 3, &owner_));
    EXPECT_EQ(empty.GetItemCount(), 0);
    EXPECT_FALSE(empty.ShowAt({10, 10}));
    // ShowAt also returns false for a menu that was merely hidden before, so visibility is checked
    // separately.
    EXPECT_FALSE(empty.IsWindowVisible());

    // ClearItems empties a menu that has shown before.
    menu_.ClearItems();
    EXPECT_FALSE(menu_.ShowAt({10, 10}));
}

TEST_F(FlatPopupMenuTest, WithoutRowPicturesTheMenuStillShowsPlainRowsAndLogs) {
    const std::filesystem::path log = std::filesystem::path(ORVIKA_TEST_BINARY_DIR) / "tests" / "output" / "ui" / "flat_popup_menu_log.txt";
    std::filesystem::create_directories(log.parent_path());
    // Removes the log of an earlier run, so that the text found below was written by this one.
    std::filesystem::remove(log);
    ASSERT_TRUE(OpenLogStream(log.c_str()));
    CFlatPopupMenu bare(&FlatPopupMenuTest::Chosen, this);
    ASSERT_TRUE(bare.Create(kTexts, 5, &owner_));
    EXPECT_FALSE(bare.ShowAt({100, 100}));
    // Closed before reading, so that all of the text has reached the file.
    CloseLogStream();
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("CFlatPopupMenu::ShowAt"), std::string::npos) << text;

    ASSERT_TRUE(bare.IsWindowVisible());
    EXPECT_EQ(bare.GetWindowRect(), (Rect{100, 100, 280, 230}));
    Pump();
    synthetic::MouseMove(bare, {50, 3 * 26 + 5});
    const CImage shot = bare.Snapshot();
    // Row 3 is under the pointer; rows 0 and 4 are not and must match each other.
    const Bgra lit = shot.GetPixel(170, 3 * 26 + 13), plain = shot.GetPixel(170, 13);
    EXPECT_NE(lit, plain);
    EXPECT_EQ(plain, shot.GetPixel(170, 4 * 26 + 13));
    synthetic::Click(bare, {50, 52});
    EXPECT_FALSE(bare.IsWindowVisible());
    EXPECT_EQ(chosen_, std::vector<int>{2});
}
