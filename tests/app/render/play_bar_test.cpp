// The playback bar and the seek bars driving the renderer's tiles and its progress bar through the
// render thread: layout, modes, button presses, seeking, mark drags, times and the stitch page's bar.
#include <gtest/gtest.h>

#include <vector>

#include "app/render/dx_progress_bar.h"
#include "app/render/play_ctrl_dxtl.h"
#include "app/render/stch_seek_bar_dxtl.h"
#include "tests/app/render/holder_test_fixture.h"
#include "tests/platform/gfx/png_test_writer.h"

namespace {

using namespace holdertest;

// What the owner's callbacks were told.
struct Owner {
    struct Press {
        intptr_t code;
        int x, width;  // of a seek press (code 10)
    };
    std::vector<Press> presses;
    struct Drag {
        int position, total, event;
    };
    std::vector<Drag> drags;

    static void OnPress(intptr_t code, void* param, void* context) {
        auto* self = static_cast<Owner*>(context);
        Press press{code, -1, -1};
        if (auto* seek = static_cast<PlaySeekClick_t*>(param)) {
            press.x = seek->x;
            press.width = seek->width;
            delete seek;
        }
        self->presses.push_back(press);
    }
    static void OnDrag(const int* fraction, int event, void* context) {
        static_cast<Owner*>(context)->drags.push_back({fraction[0], fraction[1], event});
    }
};

// A 560 x 140 view at (300, 200) on the screen. The bar then lies at (41, 78, 519, 120), the seek
// bar at (11, 70, 549, 73) and its hit rectangle (the band of the 8 x 18 marks) at (3, 52, 557, 70):
// 554 pixels wide, bucket b = (x - 3) x 101 / 554.
class PlayBarTest : public HolderRenderTest {
protected:
    PlayBarTest() : HolderRenderTest(560, 140) {}

    CDxProgressBar* Bar() {
        Sync();
        return thread->GetExpander()->GetProgressBar();
    }
    BOOL Press(CPlayCtrlDXTL& bar, int x, int y) {
        const Point pt = owner.Screen(x, y);
        return bar.OnLButtonDown(&pt, &Owner::OnPress, &log);
    }
    BOOL Move(CPlayCtrlDXTL& bar, int x, int y) {
        const Point pt = owner.Screen(x, y);
        return bar.TrackMouse(&pt, &Owner::OnDrag, &log);
    }
    bool TileVisible(const CDxTileHolder& holder) {
        CDxTile* tile = Tile(holder.GetTile());
        return tile && tile->IsVisible();
    }

    Owner log;
};

TEST_F(PlayBarTest, CreateLaysOutTheBarAndShowsModeZero) {
    CPlayCtrlDXTL bar;
    ASSERT_TRUE(bar.Create(&owner));
    EXPECT_EQ(bar.GetMode(), 0);
    EXPECT_TRUE(SameRect(bar.GetRect(), (RECT{41, 78, 519, 120})));
    EXPECT_STREQ(Tile(bar.GetTile())->GetName(), "unknown");
    // Member order: Play, Pause, Rewind, Begin, End, Forward, SnapShot, PhotoSnapShot, Record,
    // RecStop, Trim.
    const struct {
        const char* name;
        RECT rect;
        bool shown;
    } expected[CPlayCtrlDXTL::kButtons] = {
        {"Play", {46, 86, 85, 112}, true},          {"Pause", {46, 86, 85, 112}, false},
        {"Rewind", {90, 86, 129, 112}, false},      {"Begin", {134, 86, 173, 112}, true},
        {"End", {178, 86, 217, 112}, true},         {"Forward", {222, 86, 261, 112}, false},
        {"SnapShot", {381, 86, 420, 112}, true},    {"PhotoSnapShot", {361, 81, 420, 117}, false},
        {"Record", {425, 86, 514, 112}, true},      {"RecStop", {425, 86, 514, 112}, false},
        {"Trim", {337, 86, 376, 112}, true},
    };
    for (int i = 0; i < CPlayCtrlDXTL::kButtons; ++i) {
        SCOPED_TRACE(expected[i].name);
        const CPlayButtonBase* button = bar.GetButton(i);
        ASSERT_NE(Tile(button->GetTile()), nullptr);
        EXPECT_STREQ(Tile(button->GetTile())->GetName(), expected[i].name);
        EXPECT_TRUE(SameRect(button->GetRect(), expected[i].rect));
        EXPECT_TRUE(SameRect(Tile(button->GetTile())->GetRect(), expected[i].rect));
        EXPECT_EQ(TileVisible(*button), expected[i].shown);
    }
    // The progress bar: its pictures in record order, its place, and the hit rectangle it reported.
    CDxProgressBar* progress = Bar();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->GetLayout(), 1);
    const int sizes[7][2] = {{14, 14}, {8, 18}, {8, 18}, {66, 10}, {14, 14}, {2, 15}, {2, 15}};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(progress->GetImage(i).width, sizes[i][0]) << i;
        EXPECT_EQ(progress->GetImage(i).height, sizes[i][1]) << i;
    }
    EXPECT_TRUE(SameRect(progress->GetRect(), (RECT{11, 70, 549, 73})));
    EXPECT_TRUE(SameRect(bar.GetSeekBar()->GetHitRect(), (RECT{3, 52, 557, 70})));
    EXPECT_TRUE(progress->IsVisible());

    Redraw();
    EXPECT_TRUE(Near(window.At(60, 100), PictureColour(360)));   // Play
    EXPECT_TRUE(Near(window.At(100, 100), PictureColour(224)));  // background where Rewind hides
    EXPECT_TRUE(Near(window.At(300, 100), PictureColour(224)));
    EXPECT_TRUE(Near(window.At(20, 100), kGrey));
    EXPECT_TRUE(Near(window.At(300, 71), (Bgr{255, 255, 255})));  // the bar's unplayed part
}

TEST_F(PlayBarTest, ModesChooseTheButtonsAndWhetherTheSeekBarTakesInput) {
    CPlayCtrlDXTL bar;
    ASSERT_TRUE(bar.Create(&owner));
    const int shown[6][12] = {
        {1, 0, 0, 1, 1, 0, 1, 0, 1, 0, 1, 1}, {0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1},
        {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1},
        {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
    };
    for (int mode = 0; mode < 6; ++mode) {
        SCOPED_TRACE(mode);
        bar.SetMode(mode);
        for (int i = 0; i < CPlayCtrlDXTL::kButtons; ++i) EXPECT_EQ(TileVisible(*bar.GetButton(i)), shown[mode][i] != 0) << i;
        EXPECT_EQ(Bar()->IsVisible(), shown[mode][11] != 0);
        // A press on the seek bar seeks only where the bar is shown and interactive (modes 0 and
        // 1): mode 2 hides it, and a hidden bar takes no click.
        log.presses.clear();
        const bool seeks = mode < 2;
        EXPECT_EQ(Press(bar, 281, 72), seeks ? TRUE : FALSE);
        EXPECT_EQ(log.presses.size(), seeks ? 1u : 0u);
        bar.OnLButtonUp(nullptr);
        // Nor does it hover there.
        EXPECT_EQ(Move(bar, 281, 72), seeks ? TRUE : FALSE);
        Move(bar, 281, 30);
    }
    // A mode outside the table changes nothing but is stored; showing the bar re-applies it.
    bar.SetMode(2);
    bar.SetMode(9);
    EXPECT_TRUE(TileVisible(*bar.GetButton(7)));
    bar.SetMode(2);
    bar.SetVisible(0);
    EXPECT_FALSE(TileVisible(*bar.GetButton(7)));
    EXPECT_FALSE(TileVisible(bar));
    EXPECT_FALSE(Press(bar, 400, 100));
    bar.SetVisible(1);
    EXPECT_TRUE(TileVisible(bar));
    EXPECT_TRUE(TileVisible(*bar.GetButton(7)));
    EXPECT_FALSE(TileVisible(*bar.GetButton(0)));
    EXPECT_FALSE(Bar()->IsVisible());
}

TEST_F(PlayBarTest, ButtonPressesReportTheirCodesAndHoverComesFirst) {
    CPlayCtrlDXTL bar;
    ASSERT_TRUE(bar.Create(&owner));
    // Play, Begin, End, Trim, SnapShot, Record; hidden Rewind's place is background.
    const struct {
        int x, y;
        intptr_t code;
    } presses[] = {{60, 100, 2}, {150, 100, 0}, {190, 100, 5}, {350, 100, 9}, {400, 100, 8}, {500, 100, 6}};
    for (const auto& p : presses) EXPECT_TRUE(Press(bar, p.x, p.y)) << p.code;
    EXPECT_FALSE(Press(bar, 100, 100));
    ASSERT_EQ(log.presses.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(log.presses[i].code, presses[i].code);
        EXPECT_EQ(log.presses[i].x, -1);  // null param
    }
    bar.SetMode(1);
    log.presses.clear();
    EXPECT_TRUE(Press(bar, 60, 100));  // Pause now
    EXPECT_TRUE(Press(bar, 100, 100)); // Rewind
    EXPECT_TRUE(Press(bar, 230, 100)); // Forward
    ASSERT_EQ(log.presses.size(), 3u);
    EXPECT_EQ(log.presses[0].code, 3);
    EXPECT_EQ(log.presses[1].code, 1);
    EXPECT_EQ(log.presses[2].code, 4);

    // Hover: a button takes the move, and the seek bar below is not asked.
    EXPECT_TRUE(Move(bar, 60, 100));
    EXPECT_EQ(Tile(bar.GetButton(1)->GetTile())->GetState(), 1);
    EXPECT_FALSE(Move(bar, 61, 101));
    EXPECT_TRUE(Move(bar, 300, 30));
    EXPECT_EQ(Tile(bar.GetButton(1)->GetTile())->GetState(), 0);
}

TEST_F(PlayBarTest, PressOnTheBarSeeksAndTheMarginsGiveItsEnds) {
    CPlayCtrlDXTL bar;
    ASSERT_TRUE(bar.Create(&owner));
    bar.SetTotalTime(200);
    // Pressed at client x; the widened rectangle starts at 6, the bar is 538 wide.
    const struct {
        int x;
        int relative;
        int pos;
    } cases[] = {{6, 0, 0}, {10, 4, 0}, {281, 275, 51}, {553, 547, 101}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        log.presses.clear();
        ASSERT_TRUE(Press(bar, c.x, 72));
        ASSERT_EQ(log.presses.size(), 1u);
        EXPECT_EQ(log.presses[0].code, 10);
        EXPECT_EQ(log.presses[0].x, c.relative);
        EXPECT_EQ(log.presses[0].width, 538);
        EXPECT_EQ(bar.GetSeekBar()->GetPos(), c.pos);
        EXPECT_EQ(bar.GetSeekBar()->GetDragMode(), 3);
        EXPECT_FLOAT_EQ(Bar()->GetPos(), std::min(1.0f, c.relative / 538.0f));
        EXPECT_EQ(Bar()->GetCurTime(), 200 * c.pos / 100);
        EXPECT_TRUE(bar.OnLButtonUp(nullptr));
        EXPECT_EQ(bar.GetSeekBar()->GetDragMode(), 0);
    }
    // Up to 20 pixels above the bar still counts; further away or below the margin does not.
    EXPECT_TRUE(Press(bar, 300, 50));
    EXPECT_FALSE(Press(bar, 300, 49));
    EXPECT_FALSE(Press(bar, 300, 78));
    EXPECT_FALSE(Press(bar, 4, 72));

    // The played part follows on the presented picture.
    ASSERT_TRUE(Press(bar, 281, 72));
    Redraw();
    EXPECT_TRUE(Near(window.At(150, 71), (Bgr{255, 0x9B, 0})));
    EXPECT_TRUE(Near(window.At(450, 71), (Bgr{255, 255, 255})));
}

TEST_F(PlayBarTest, DraggingMovesThePositionAndTheMarksWithinTheirBounds) {
    CPlayCtrlDXTL bar;
    ASSERT_TRUE(bar.Create(&owner));
    bar.SetTotalTime(1000);
    CSeekBarDXTL* seek = bar.GetSeekBar();

    // Bucket 0 (x 3..8) is the start mark: a start-mark drag.
    ASSERT_TRUE(Press(bar, 8, 60));
    EXPECT_EQ(seek->GetDragMode(), 1);
    EXPECT_TRUE(log.presses.empty());
    EXPECT_TRUE(Move(bar, 300, 60));  // bucket 54
    ProgressPos_t start, end;
    bar.GetMarks(&start, &end);
    EXPECT_EQ(start.position, 54);
    EXPECT_EQ(start.total, 100);
    EXPECT_FLOAT_EQ(Bar()->GetStartMark(), 0.54f);
    EXPECT_FLOAT_EQ(Bar()->GetPos(), 0.54f);
    EXPECT_EQ(Bar()->GetCurTime(), 540);
    // The start mark stops one short of the end mark; the position still follows the pointer.
    EXPECT_TRUE(Move(bar, 556, 200));
    bar.GetMarks(&start, nullptr);
    EXPECT_EQ(start.position, 99);
    EXPECT_EQ(seek->GetPos(), 100);
    // Left of the bar: bucket below 0 gives 0.
    EXPECT_TRUE(Move(bar, -50, 60));
    bar.GetMarks(&start, nullptr);
    EXPECT_EQ(start.position, 0);
    bar.OnLButtonUp(nullptr);
    ASSERT_EQ(log.drags.size(), 3u);
    EXPECT_EQ(log.drags[0].position, 54);
    EXPECT_EQ(log.drags[0].total, 100);
    EXPECT_EQ(log.drags[0].event, 1);
    EXPECT_EQ(log.drags[1].position, 100);
    EXPECT_EQ(log.drags[2].position, 0);

    // Bucket 100 (x 552..556) is the end mark; beyond the right end it stops at 100, and it never
    // falls below start + 1.
    log.drags.clear();
    ASSERT_TRUE(Press(bar, 555, 60));
    EXPECT_EQ(seek->GetDragMode(), 2);
    EXPECT_TRUE(Move(bar, 100, 60));  // bucket 17
    bar.GetMarks(nullptr, &end);
    EXPECT_EQ(end.position, 17);
    EXPECT_FLOAT_EQ(Bar()->GetEndMark(), 0.17f);
    EXPECT_TRUE(Move(bar, 3, 60));  // bucket 0
    bar.GetMarks(nullptr, &end);
    EXPECT_EQ(end.position, 1);
    EXPECT_TRUE(Move(bar, 800, 60));
    bar.GetMarks(nullptr, &end);
    EXPECT_EQ(end.position, 100);
    ASSERT_FALSE(log.drags.empty());
    EXPECT_EQ(log.drags.back().event, 2);
    bar.OnLButtonUp(nullptr);

    // One bucket beside the start mark: a position drag, reported as event 0.
    log.drags.clear();
    log.presses.clear();
    ASSERT_TRUE(Press(bar, 9, 60));
    EXPECT_EQ(seek->GetDragMode(), 3);
    ASSERT_EQ(log.presses.size(), 1u);
    EXPECT_EQ(log.presses[0].code, 10);
    EXPECT_TRUE(Move(bar, 300, 60));
    // Moves within one bucket report nothing new.
    EXPECT_TRUE(Move(bar, 301, 60));
    ASSERT_EQ(log.drags.size(), 1u);
    EXPECT_EQ(log.drags[0].event, 0);
    EXPECT_EQ(log.drags[0].position, 54);
    bar.GetMarks(&start, &end);
    EXPECT_EQ(start.position, 0);
    EXPECT_EQ(end.position, 100);

    // Reset puts the marks back at the ends.
    bar.SetMode(1);
    Press(bar, 8, 60);
    Move(bar, 200, 60);
    bar.OnLButtonUp(nullptr);
    bar.ResetProgress();
    bar.GetMarks(&start, &end);
    EXPECT_EQ(start.position, 0);
    EXPECT_EQ(end.position, 100);
    EXPECT_FLOAT_EQ(Bar()->GetStartMark(), 0.0f);
    EXPECT_FLOAT_EQ(Bar()->GetEndMark(), 1.0f);
    EXPECT_FLOAT_EQ(Bar()->GetPos(), 0.0f);
}

TEST_F(PlayBarTest, ProgressAndTimesReachTheRendererAndTheEndDrawsAtOnce) {
    CPlayCtrlDXTL bar;
    ASSERT_TRUE(bar.Create(&owner));
    bar.SetTotalTime(3725);
    bar.SetProgress(99, 3688);
    Sync();
    const int before = window.presents;
    EXPECT_FLOAT_EQ(Bar()->GetPos(), 0.99f);
    EXPECT_EQ(Bar()->GetCurTime(), 3688);
    EXPECT_EQ(Bar()->GetTotalTime(), 3725);
    EXPECT_EQ(CDxProgressBar::formatTime(Bar()->GetTotalTime()), "01:02:05");
    bar.SetProgress(100, 3725);
    Sync();
    EXPECT_EQ(window.presents, before + 1);
    EXPECT_FLOAT_EQ(Bar()->GetPos(), 1.0f);
    // The seek bar's own position is not moved by playback.
    EXPECT_EQ(bar.GetSeekBar()->GetPos(), 0);
}

TEST_F(PlayBarTest, ProgressOnlyShowsTheBarButTakesNoPressUntilAModeShowsIt) {
    CPlayCtrlDXTL bar;
    ASSERT_TRUE(bar.Create(&owner));
    bar.ShowProgressOnly();
    EXPECT_TRUE(Bar()->IsVisible());
    EXPECT_FALSE(TileVisible(bar));
    EXPECT_FALSE(Press(bar, 281, 72));
    const Point onBar = owner.Screen(281, 72);
    EXPECT_FALSE(bar.GetSeekBar()->OnLButtonDown(&onBar, &Owner::OnPress, &log));
    bar.SetVisible(1);  // re-applies mode 0
    EXPECT_TRUE(Press(bar, 281, 72));
    Redraw();
    EXPECT_TRUE(Near(window.At(60, 100), PictureColour(360)));
}

TEST_F(PlayBarTest, ReleaseDeletesEveryTileAndHidesTheProgressBar) {
    CPlayCtrlDXTL bar;
    ASSERT_TRUE(bar.Create(&owner));
    const size_t tiles = thread->GetExpander()->GetTiles().size();
    EXPECT_EQ(tiles, 12u);
    EXPECT_TRUE(bar.Release());
    Sync();
    EXPECT_TRUE(thread->GetExpander()->GetTiles().empty());
    EXPECT_FALSE(Bar()->IsVisible());
    EXPECT_FALSE(bar.Release());
    ASSERT_TRUE(bar.Create(&owner));
    EXPECT_EQ(thread->GetExpander()->GetTiles().size(), 12u);
    EXPECT_TRUE(Bar()->IsVisible());
}

TEST_F(PlayBarTest, StitchSeekBarLiesAlongTheWindowBottom) {
    CStchSeekBarDXTL stitch;
    EXPECT_TRUE(SameRect(stitch.GetBarRect(), RECT{}));
    ASSERT_TRUE(stitch.Create(&owner));
    stitch.SetVisible(1);
    // Window (300, 200, 860, 340): bar (400, 310, 510, 335); the progress bar 30 wider each side.
    EXPECT_TRUE(SameRect(stitch.GetBarRect(), (RECT{400, 310, 510, 335})));
    EXPECT_TRUE(SameRect(Bar()->GetRect(), (RECT{370, 302, 540, 305})));
    EXPECT_EQ(Bar()->GetLayout(), 0);
    stitch.SetTotalTime(400);
    const ProgressPos_t pos{1, 4}, start{1, 10}, end{9, 10};
    stitch.SetPositions(&pos, &start, &end);
    EXPECT_FLOAT_EQ(Bar()->GetPos(), 0.25f);
    EXPECT_EQ(Bar()->GetCurTime(), 100);
    EXPECT_FLOAT_EQ(Bar()->GetStartMark(), 0.10f);
    EXPECT_FLOAT_EQ(Bar()->GetEndMark(), 0.90f);
    ProgressPos_t s, e;
    stitch.GetMarks(&s, &e);
    EXPECT_EQ(s.position, 10);
    EXPECT_EQ(e.position, 90);
    stitch.ResetMarks();
    stitch.GetMarks(&s, &e);
    EXPECT_EQ(s.position, 0);
    EXPECT_EQ(e.position, 100);
    EXPECT_FLOAT_EQ(Bar()->GetEndMark(), 1.0f);
}

// The hit rectangle is empty until the render thread answers; without a render thread it stays so.
// A drag must then not divide by its width, and a bar that was never placed takes no press.
TEST_F(PlayBarTest, ZeroWidthHitRectangleIgnoresDragsInsteadOfDividingByZero) {
    CSeekBarDXTL unplaced(1);
    const Point anywhere = owner.Screen(2, 2);
    unplaced.SetVisible(1);
    EXPECT_FALSE(unplaced.OnLButtonDown(&anywhere, &Owner::OnPress, &log));  // no owner
    EXPECT_FALSE(unplaced.Notify(&anywhere, &Owner::OnPress, &log));          // no width yet
    EXPECT_TRUE(log.presses.empty());

    StopRenderThread();
    CPlayCtrlDXTL bar;
    ASSERT_TRUE(bar.Create(&owner));
    CSeekBarDXTL* seek = bar.GetSeekBar();
    EXPECT_TRUE(SameRect(seek->GetHitRect(), RECT{}));
    // A press on the bar still seeks through Notify...
    ASSERT_TRUE(Press(bar, 281, 72));
    EXPECT_EQ(seek->GetDragMode(), 3);
    EXPECT_EQ(seek->GetPos(), 51);
    // ...but moves while the hit rectangle has no width change nothing and report nothing.
    EXPECT_FALSE(Move(bar, 400, 72));
    EXPECT_EQ(seek->GetPos(), 51);
    EXPECT_TRUE(log.drags.empty());
    EXPECT_TRUE(bar.OnLButtonUp(nullptr));
    // Hover over the bar does not need the hit rectangle.
    EXPECT_TRUE(Move(bar, 400, 71));
}

TEST_F(PlayBarTest, ScreenshotOfAViewWithThePlayBar) {
    CPlayCtrlDXTL bar;
    ASSERT_TRUE(bar.Create(&owner));
    bar.SetTotalTime(3725);
    ASSERT_TRUE(Press(bar, 8, 60));  // drag the start mark to bucket 20
    Move(bar, 113, 60);
    bar.OnLButtonUp(nullptr);
    BookmarkAddMsg_t add{(int64_t{100} << 32) | 70, -1};
    ASSERT_TRUE(CRenderThread::Send(RTM_PB_ADD_BOOKMARK, &add));
    bar.SetProgress(40, 1490);
    Redraw();
    ASSERT_EQ(window.lastWidth, 560);
    EXPECT_TRUE(Near(window.At(150, 71), (Bgr{255, 0x9B, 0})));
    EXPECT_TRUE(WriteBgraPng(TestOutputFolder("render") + "/play_bar_view.png", window.last.data(), window.lastWidth,
                             window.lastHeight, window.lastWidth * 4));
}

}  // namespace
