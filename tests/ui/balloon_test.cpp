/*
 * Drives a balloon window with synthetic mouse input and a hand-advanced timer clock, then checks
 * its layout, its drawn pixels and what its callbacks report. The fixture creates an owner window
 * and a balloon on it for each test; the callbacks append to two global lists, which SetUp
 * empties. A test first gives the balloon an item list, then shows it, moves or clicks over a
 * cell, and compares the recorded reports with the expected index, value and context.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/ui/screen.h"
#include "platform/ui/testing/synthetic_input.h"
#include "platform/ui/timer_clock.h"
#include "resources/string_table.h"
#include "tests/platform/ui/ui_test_environment.h"
#include "ui/balloon.h"
#include "ui/png_resource.h"

namespace synthetic = platform::ui::synthetic;
using orvika_test::Pump;
using platform::ui::Bgra;
using platform::ui::CreateParams;
using platform::ui::Window;
using platform::ui::WindowKind;

namespace {

// One callback call. The defaulted equality compares all three members, so an expected list also
// proves that the right context pointer came back.
struct Report {
    int index;
    int value;
    void* context;
    friend bool operator==(const Report&, const Report&) = default;
};

// The callbacks are free functions without access to the fixture, so their reports are collected
// here.
std::vector<Report> g_clicks;
std::vector<Report> g_double_clicks;

void OnClick(int index, int value, void* context) { g_clicks.push_back({index, value, context}); }
void OnDoubleClick(int index, int value, void* context) { g_double_clicks.push_back({index, value, context}); }

constexpr int kNormalPng = 537;  // a white circle and a yellow diamond, 14 x 14
constexpr int kHoverPng = 620;
constexpr int kProbe = 7;  // the middle of both pictures

// `count` items with values 100, 101, ... and a terminator.
std::vector<CBalloon::Item_t> Items(int count, int text_id = 0) {
    std::vector<CBalloon::Item_t> items;
    // The first picture is the one seen at rest and the second the one seen under the pointer.
    // Values start at 100 so that a report which mixed up index and value would not match: item 3
    // must report {3, 103}.
    for (int i = 0; i < count; ++i) items.push_back({{kNormalPng, kHoverPng, kHoverPng, kHoverPng}, 100 + i, text_id});
    // A value-initialized record ends the list, so Items(0) holds the terminator alone.
    items.push_back({});
    return items;
}

class BalloonTest : public ::testing::Test {
protected:
    // The clock is switched to manual before any window exists, so the double-click wait moves
    // only when a test advances it. The owner must be created before the balloon that is given its
    // address.
    void SetUp() override {
        platform::ui::UseManualTimerClock(true);
        g_clicks.clear();
        g_double_clicks.clear();
        CreateParams params;
        params.kind = WindowKind::TopLevel;
        params.rect = Rect::FromSize(100, 100, 400, 300);
        ASSERT_TRUE(owner_.CreateEx(params));
        ASSERT_TRUE(balloon_.Create(&owner_));
    }
    // The balloon goes before its owner, and the manual clock is switched off again so that it
    // does not carry over to other tests.
    void TearDown() override {
        balloon_.DestroyWindow();
        owner_.DestroyWindow();
        platform::ui::UseManualTimerClock(false);
        Pump();
    }
    // Cell rectangles are relative to the balloon, which is also what the synthetic mouse calls
    // take. A cell {13, 18, 51, 56} gives the centre {32, 37}.
    Point CellCentre(int index) const {
        Rect cell;
        balloon_.GetItemRect(index, &cell);
        return {cell.left + cell.Width() / 2, cell.top + cell.Height() / 2};
    }
    // The surface pixel at the middle of an item's picture (pictures are drawn at the cell's corner).
    Bgra IconPixel(int index) {
        Rect cell;
        balloon_.GetItemRect(index, &cell);
        return balloon_.Snapshot().GetPixel(cell.left + kProbe, cell.top + kProbe);
    }

    // Members are destroyed in reverse order, so the owner and the context outlive the balloon
    // that holds their addresses.
    Window owner_;
    int context_ = 0;
    CBalloon balloon_{OnClick, &context_};
};

}  // namespace

// Runs one balloon through growing lists, so each case also shows that a new list replaces the
// previous one's size and cells. One and two items share layout 0, and every expected cell is 38 x
// 38.
TEST_F(BalloonTest, LayoutFollowsTheItemCount) {
    struct Case {
        int count;
        int layout;
        Size balloon;
        int last_index;
        Rect last_cell;
    };
    const Case cases[] = {
        {1, 0, {69, 132}, 0, {13, 18, 51, 56}},
        {2, 0, {69, 132}, 1, {13, 69, 51, 107}},
        {3, 1, {69, 184}, 2, {15, 126, 53, 164}},
        {4, 2, {151, 132}, 3, {88, 73, 126, 111}},
        {5, 3, {170, 184}, 4, {31, 126, 69, 164}},
        {6, 4, {226, 132}, 5, {166, 73, 204, 111}},
        {9, 5, {170, 184}, 8, {121, 126, 159, 164}},
        {12, 6, {221, 184}, 11, {174, 126, 212, 164}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const auto items = Items(c.count);
        // The list is passed as a bare pointer, so the vector is kept in a named variable for as
        // long as the case runs.
        ASSERT_TRUE(balloon_.SetItems(items.data()));
        EXPECT_EQ(balloon_.GetItemCount(), c.count);
        EXPECT_EQ(balloon_.GetLayout(), c.layout);
        EXPECT_EQ(balloon_.GetWindowRect().GetSize(), c.balloon);
        Rect cell;
        balloon_.GetItemRect(c.last_index, &cell);
        EXPECT_EQ(cell, c.last_cell);
        // The item's picture lies at its cell's corner on the balloon's surface.
        CImage icon;
        ASSERT_TRUE(LoadPngResource(kNormalPng, icon, true));
        EXPECT_EQ(balloon_.Snapshot().GetPixel(cell.left + kProbe, cell.top + kProbe), icon.GetPixel(kProbe, kProbe));
    }
    balloon_.GetItemRect(0, nullptr);  // a null rectangle is ignored
}

// A good list of five is loaded first, so that a refused list can be seen to leave the count and
// the layout as they were. A null list is accepted and differs from an empty one: it clears the
// items and sets the layout to -1.
TEST_F(BalloonTest, BadListsAreRefusedAndNullClears) {
    const auto five = Items(5);
    ASSERT_TRUE(balloon_.SetItems(five.data()));

    const auto empty = Items(0);
    EXPECT_FALSE(balloon_.SetItems(empty.data()));
    EXPECT_EQ(balloon_.GetItemCount(), 5);

    // Twelve items are the largest list accepted in these tests; here the terminator is the
    // fourteenth record.
    auto thirteen = Items(13);  // no terminator among the first 13 records
    EXPECT_FALSE(balloon_.SetItems(thirteen.data()));
    EXPECT_EQ(balloon_.GetItemCount(), 5);
    EXPECT_EQ(balloon_.GetLayout(), 3);

    EXPECT_TRUE(balloon_.SetItems(nullptr));
    EXPECT_EQ(balloon_.GetItemCount(), 0);
    EXPECT_EQ(balloon_.GetLayout(), -1);
    balloon_.ShowAt({300, 300});  // nothing to show
    EXPECT_FALSE(balloon_.IsWindowVisible());
}

TEST_F(BalloonTest, ShowsAtThePointAndReportsTheClickedItem) {
    const auto items = Items(4);
    ASSERT_TRUE(balloon_.SetItems(items.data()));
    balloon_.ShowAt({300, 250});
    EXPECT_TRUE(balloon_.IsWindowVisible());
    EXPECT_EQ(balloon_.GetWindowRect().TopLeft(), (Point{300 - 41, 250}));  // two-column layout 2

    CImage normal, hover;
    ASSERT_TRUE(LoadPngResource(kNormalPng, normal, true));
    ASSERT_TRUE(LoadPngResource(kHoverPng, hover, true));
    // If both pictures had the same pixel at the probe, the hover checks below would pass without
    // proving anything.
    ASSERT_NE(normal.GetPixel(kProbe, kProbe), hover.GetPixel(kProbe, kProbe));

    // The item under the pointer lights up, the others stay normal.
    synthetic::MouseMove(balloon_, CellCentre(2));
    EXPECT_EQ(balloon_.GetHoverIndex(), 2);
    EXPECT_EQ(IconPixel(2), hover.GetPixel(kProbe, kProbe));
    EXPECT_EQ(IconPixel(1), normal.GetPixel(kProbe, kProbe));

    // A click outside every cell neither hides nor reports.
    synthetic::MouseMove(balloon_, {2, 120});
    EXPECT_EQ(balloon_.GetHoverIndex(), -1);
    EXPECT_EQ(IconPixel(2), normal.GetPixel(kProbe, kProbe));
    synthetic::Click(balloon_, {2, 120});
    EXPECT_TRUE(balloon_.IsWindowVisible());
    EXPECT_TRUE(g_clicks.empty());

    synthetic::MouseMove(balloon_, CellCentre(3));
    synthetic::Click(balloon_, CellCentre(3));
    EXPECT_FALSE(balloon_.IsWindowVisible());
    EXPECT_EQ(g_clicks, (std::vector<Report>{{3, 103, &context_}}));
    EXPECT_TRUE(g_double_clicks.empty());

    // Shown again from another point: single-column layouts put the tip 34 pixels in.
    const auto two = Items(2);
    ASSERT_TRUE(balloon_.SetItems(two.data()));
    balloon_.ShowAt({200, 150});
    EXPECT_EQ(balloon_.GetWindowRect(), Rect::FromSize(166, 150, 69, 132));
    // Item 3 was hovered before the click, an index the two-item list does not have, so the hover
    // must have been reset.
    EXPECT_EQ(balloon_.GetHoverIndex(), -1);
}

// With a double-click callback set, a single click is held back until the double-click time is
// over, since a second click may still follow. The separate context shows which callback's pointer
// was passed on.
TEST_F(BalloonTest, DoubleClickAwareChoice) {
    int dbl_context = 0;
    balloon_.SetDblClkCallback(OnDoubleClick, &dbl_context);
    const auto items = Items(3);
    ASSERT_TRUE(balloon_.SetItems(items.data()));
    const uint32_t wait_ms = platform::ui::GetDoubleClickTimeMs();
    // The wait is split into wait_ms - 1 and 1 below; a wait of 1 would leave no time to advance
    // in the first part.
    ASSERT_GT(wait_ms, 1u);

    // A single click counts only once the double-click time has passed.
    balloon_.ShowAt({300, 250});
    synthetic::MouseMove(balloon_, CellCentre(1));
    synthetic::Click(balloon_, CellCentre(1));
    // One millisecond short of the wait: nothing is reported yet and the balloon stays up. The
    // next millisecond completes the wait, which reports the click and hides the balloon.
    platform::ui::AdvanceManualTimerClock(wait_ms - 1);
    EXPECT_TRUE(g_clicks.empty());
    EXPECT_TRUE(balloon_.IsWindowVisible());
    platform::ui::AdvanceManualTimerClock(1);
    EXPECT_EQ(g_clicks, (std::vector<Report>{{1, 101, &context_}}));
    EXPECT_FALSE(balloon_.IsWindowVisible());

    // A double click goes to the double-click callback only.
    g_clicks.clear();
    balloon_.ShowAt({300, 250});
    synthetic::MouseMove(balloon_, CellCentre(2));
    synthetic::DoubleClick(balloon_, CellCentre(2));
    // Twice the wait is long enough for a leftover single click to be reported, so the empty list
    // proves that the double click cancelled it.
    platform::ui::AdvanceManualTimerClock(wait_ms * 2);
    EXPECT_TRUE(g_clicks.empty());
    EXPECT_EQ(g_double_clicks, (std::vector<Report>{{2, 102, &dbl_context}}));
    EXPECT_FALSE(balloon_.IsWindowVisible());

    // A click outside the items reports nothing after the wait.
    g_double_clicks.clear();
    balloon_.ShowAt({300, 250});
    // For three items the balloon is 69 x 184 and its cells start near x = 15, so this point is on
    // the balloon but in no cell.
    synthetic::MouseMove(balloon_, {1, 100});
    synthetic::Click(balloon_, {1, 100});
    platform::ui::AdvanceManualTimerClock(wait_ms * 2);
    EXPECT_TRUE(g_clicks.empty());
    EXPECT_TRUE(g_double_clicks.empty());
    EXPECT_TRUE(balloon_.IsWindowVisible());
}

TEST_F(BalloonTest, LosingTheFocusHides) {
    const auto items = Items(2);
    ASSERT_TRUE(balloon_.SetItems(items.data()));
    balloon_.ShowAt({300, 250});
    ASSERT_TRUE(balloon_.IsWindowVisible());
    // The message is sent straight to the balloon, so the test does not depend on which window
    // really has the focus.
    balloon_.SendMessage(WM_KILLFOCUS);
    EXPECT_FALSE(balloon_.IsWindowVisible());
    EXPECT_TRUE(g_clicks.empty());
}

TEST_F(BalloonTest, DrawsLabelsAndSavesAScreenshot) {
    // The language is chosen before the items with text 1001 are set and drawn, so the labels come
    // from the English table.
    resources::SetStringLanguage("en");
    const auto items = Items(5, 1001);
    ASSERT_TRUE(balloon_.SetItems(items.data()));
    balloon_.ShowAt({300, 250});
    // Hovering over item 0 puts both picture states into one snapshot: the hover picture there and
    // the normal one in the other four cells.
    synthetic::MouseMove(balloon_, CellCentre(0));
    const platform::ui::Bitmap shot = balloon_.Snapshot();
    ASSERT_EQ(shot.GetSize(), (Size{170, 184}));
    EXPECT_EQ(shot.GetPixel(0, 0).a, 0);  // outside the balloon's outline
    CImage normal, hover;
    ASSERT_TRUE(LoadPngResource(kNormalPng, normal, true));
    ASSERT_TRUE(LoadPngResource(kHoverPng, hover, true));
    for (int i = 0; i < 5; ++i) {
        Rect icon_cell;
        balloon_.GetItemRect(i, &icon_cell);
        EXPECT_EQ(shot.GetPixel(icon_cell.left + kProbe, icon_cell.top + kProbe), (i == 0 ? hover : normal).GetPixel(kProbe, kProbe)) << i;
    }

    // Black label text below each cell: dark, opaque-ish pixels in the 14-pixel band.
    Rect cell;
    balloon_.GetItemRect(2, &cell);
    int ink = 0;
    // The search runs 10 pixels past the cell on both sides because a label may be wider than its
    // 38-pixel cell.
    for (int y = cell.bottom; y < cell.bottom + 14; ++y)
        for (int x = cell.left - 10; x < cell.right + 10; ++x) {
            const Bgra p = shot.GetPixel(x, y);
            // The comparison binds tighter than +=, so each dark, nearly opaque pixel adds 1.
            // Checking alpha as well keeps transparent pixels, whose red may be 0, from counting
            // as ink.
            ink += p.a > 0xC0 && p.r < 0x60;
        }
    EXPECT_GT(ink, 10);

    // The layered surface laid over the dark background, as the user sees it.
    platform::ui::Bitmap view;
    ASSERT_TRUE(view.Create(shot.Width(), shot.Height(), 32));
    {
        CDC dc(view);
        dc.FillSolidRect(Rect{0, 0, shot.Width(), shot.Height()}, RGB(0x18, 0x18, 0x18));
        dc.AlphaBlend(Rect{0, 0, shot.Width(), shot.Height()}, shot, Rect{0, 0, shot.Width(), shot.Height()});
    }
    const std::filesystem::path folder = std::filesystem::path(ORVIKA_TEST_BINARY_DIR) / "tests" / "output" / "ui";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(view.SavePng((folder / "balloon.png").string()));
}

// SetItems returns false while there is no window, yet the list is kept: Create alone brings the
// balloon to 226 x 132, the size for six items.
TEST_F(BalloonTest, ItemsGivenBeforeTheWindowAndClicksWithoutAMove) {
    CBalloon late(OnClick, &context_);
    const auto items = Items(6);
    EXPECT_FALSE(late.SetItems(items.data()));  // nothing to draw on yet
    ASSERT_TRUE(late.Create(&owner_));
    EXPECT_EQ(late.GetWindowRect().GetSize(), (Size{226, 132}));
    ASSERT_TRUE(late.SetItems(items.data()));
    late.ShowAt({400, 300});
    EXPECT_EQ(late.GetWindowRect().TopLeft(), (Point{400 - 41, 300}));

    // The balloon appears under a resting pointer: the press alone picks the item.
    Rect cell;
    late.GetItemRect(4, &cell);
    // No move comes first, so the hover index cannot supply the item; the press position, 3 pixels
    // inside cell 4, has to.
    synthetic::Click(late, {cell.left + 3, cell.top + 3});
    EXPECT_EQ(g_clicks, (std::vector<Report>{{4, 104, &context_}}));
    EXPECT_FALSE(late.IsWindowVisible());
}
