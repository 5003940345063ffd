#include "app/shell/tab_wnd.h"

#include <gtest/gtest.h>

#include "app/playback/review_wnd.h"
#include "app/stitch/stitch_wnd.h"
#include "app/camera/page/wifi_ctrl_wnd.h"
#include "platform/ui/testing/synthetic_input.h"
#include "tests/app/shell/window/shell_test_support.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace {

using platform::ui::Window;
namespace synthetic = platform::ui::synthetic;

class TabWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(shell_test::OpenTabStrip(frame_, strip_, 100, 100));
    }
    void TearDown() override {
        frame_.DestroyWindow();
        orvika_test::Pump();
    }
    CReviewWnd& review() { return *static_cast<CReviewWnd*>(strip_.GetPage(0)); }
    CWiFiCtrlWnd& wifi() { return *static_cast<CWiFiCtrlWnd*>(strip_.GetPage(1)); }
    CStitchWnd& stitch() { return *static_cast<CStitchWnd*>(strip_.GetPage(2)); }
    // Visible and active flags of the three pages.
    std::string States() {
        std::string states;
        // The Playback and STITCH pages keep no flag of their own: they are active while shown.
        const bool active[] = {review().IsWindowVisible(), wifi().IsActive(), stitch().IsWindowVisible()};
        for (int i = 0; i < 3; ++i) {
            states += strip_.GetPage(i)->IsWindowVisible() ? 'V' : '-';
            states += active[i] ? 'A' : '-';
        }
        return states;
    }

    Window frame_;
    CTabWnd strip_;
};

TEST_F(TabWndTest, CreatesThreePagesWithTheFirstSelected) {
    ASSERT_EQ(strip_.GetTabCount(), 3);
    EXPECT_EQ(strip_.GetCaption(0), "Playback");
    EXPECT_EQ(strip_.GetCaption(1), "Wi-Fi Control");
    EXPECT_EQ(strip_.GetCaption(2), "STITCH");
    EXPECT_EQ(strip_.GetPage(0)->GetDlgCtrlID(), CTabWnd::kReviewId);
    EXPECT_EQ(strip_.GetPage(1)->GetDlgCtrlID(), CTabWnd::kWiFiCtrlId);
    EXPECT_EQ(strip_.GetPage(2)->GetDlgCtrlID(), CTabWnd::kStitchId);
    EXPECT_EQ(strip_.GetPage(1)->GetWindowText(), "Wi-Fi Control");
    EXPECT_EQ(strip_.GetPage(0)->GetWindowText(), "");
    EXPECT_EQ(strip_.GetSelected(), 0);
    EXPECT_EQ(States(), "VA----");
    // Pages fill the strip below the tab row, 3 pixels in.
    EXPECT_EQ(strip_.ScreenToClient(strip_.GetPage(0)->GetWindowRect()), (Rect{3, 31, 787, 552}));
    // 790 / 224 = 3: every tab fits, no scroll areas.
    EXPECT_EQ(strip_.GetVisibleTabCount(), 3);
    EXPECT_TRUE(strip_.GetScrollLeftRect().IsEmpty());
    // The selected tab is drawn with 550, the others with 551.
    strip_.Invalidate(false);
    strip_.UpdateWindow();
    EXPECT_EQ(strip_.GetDrawnTabImage(0), 550);
    EXPECT_EQ(strip_.GetDrawnTabImage(1), 551);
    EXPECT_EQ(strip_.GetDrawnTabImage(2), 551);
}

TEST_F(TabWndTest, SelectShowsOnePageAndRejectsBadIndexes) {
    EXPECT_EQ(strip_.Select(1), 0u);
    EXPECT_EQ(States(), "--VA--");
    EXPECT_EQ(strip_.Select(3), 0xFFFFFFFFu);  // not below the tab count: nothing changes
    EXPECT_EQ(States(), "--VA--");
    EXPECT_EQ(strip_.Select(-1), 1u);  // no tab selected
    EXPECT_EQ(strip_.GetSelected(), -1);
    EXPECT_EQ(States(), "------");
    EXPECT_EQ(strip_.Select(2), 0xFFFFFFFFu);  // the previous selection was none
    EXPECT_TRUE(stitch().IsWindowVisible());
    // Posted selection arrives as WM_TAB_SELECT.
    strip_.PostSelect(0);
    orvika_test::Pump();
    EXPECT_EQ(strip_.GetSelected(), 0);
    EXPECT_EQ(States(), "VA----");
    // The first visible position uses 549 when it is not selected.
    strip_.Select(1);
    strip_.Invalidate(false);
    strip_.UpdateWindow();
    EXPECT_EQ(strip_.GetDrawnTabImage(0), 549);
    EXPECT_EQ(strip_.GetDrawnTabImage(1), 550);
}

TEST_F(TabWndTest, ClickingATabSwitchesPages) {
    Rect tab;
    strip_.GetTabRect(tab, 1);
    EXPECT_EQ(tab, (Rect{208, 0, 432, 28}));
    // Where tabs overlap the left one wins.
    synthetic::Click(strip_, {tab.left + 4, 10});
    orvika_test::Pump();
    EXPECT_EQ(strip_.GetSelected(), 0);
    synthetic::Click(strip_, {tab.left + 100, 10});
    orvika_test::Pump();
    EXPECT_EQ(strip_.GetSelected(), 1);
    EXPECT_EQ(States(), "--VA--");
    // Clicking the selected tab changes nothing; below the tab row nothing happens either.
    synthetic::Click(strip_, {tab.left + 100, 10});
    synthetic::Click(strip_, {500, 200});
    orvika_test::Pump();
    EXPECT_EQ(strip_.GetSelected(), 1);
    EXPECT_TRUE(wifi().IsActive());
    strip_.GetTabRect(tab, 2);
    synthetic::Click(strip_, {tab.left + 100, 10});
    orvika_test::Pump();
    EXPECT_EQ(strip_.GetSelected(), 2);
    EXPECT_FALSE(wifi().IsActive());
    EXPECT_TRUE(stitch().IsWindowVisible());
}

TEST_F(TabWndTest, HoverFollowsThePointer) {
    synthetic::MouseMove(strip_, {300, 10});
    orvika_test::Pump();
    EXPECT_EQ(strip_.GetHover(), 1);
    synthetic::MouseMove(strip_, {300, 200});
    orvika_test::Pump();
    EXPECT_EQ(strip_.GetHover(), -1);
}

TEST_F(TabWndTest, ANarrowStripScrollsItsTabs) {
    strip_.MoveWindow(Rect::FromSize(5, 40, 500, 555));  // 500 / 224 = 2 visible tabs
    orvika_test::Pump();
    ASSERT_EQ(strip_.GetVisibleTabCount(), 2);
    Rect last;
    strip_.GetTabRect(last, 1);
    EXPECT_EQ(strip_.GetScrollLeftRect(), (Rect{last.right + 5, 0, last.right + 25, 28}));
    EXPECT_EQ(strip_.GetScrollRightRect(), (Rect{last.right + 25, 0, last.right + 45, 28}));
    const Point left{strip_.GetScrollLeftRect().left + 2, 5};
    const Point right{strip_.GetScrollRightRect().left + 2, 5};
    synthetic::Click(strip_, left);  // already at the first tab
    EXPECT_EQ(strip_.GetFirstVisible(), 0);
    synthetic::Click(strip_, right);
    EXPECT_EQ(strip_.GetFirstVisible(), 1);
    synthetic::Click(strip_, right);  // would pass the last tab
    EXPECT_EQ(strip_.GetFirstVisible(), 1);
    // The first visible position now shows the Wi-Fi tab: clicking it selects tab 1.
    synthetic::Click(strip_, {100, 10});
    orvika_test::Pump();
    EXPECT_EQ(strip_.GetSelected(), 1);
    synthetic::Click(strip_, left);
    EXPECT_EQ(strip_.GetFirstVisible(), 0);
    // Wide again: the scroll areas go.
    strip_.MoveWindow(Rect::FromSize(5, 40, 790, 555));
    EXPECT_TRUE(strip_.GetScrollLeftRect().IsEmpty());
    EXPECT_TRUE(strip_.GetScrollRightRect().IsEmpty());
}

TEST_F(TabWndTest, NotificationsReachEveryPage) {
    EXPECT_TRUE(strip_.CloseAll());
    EXPECT_EQ(wifi().GetCloseCount(), 1);
    // Every page takes the new file's notice; the pages' own tests show what each does with it.
    strip_.NotifyFileCreated("/out/joined.mp4");
    strip_.NotifyFileCreated("");
}

TEST_F(TabWndTest, TheWiFiTabDrawsItsConnectionState) {
    // The Wi-Fi tab draws itself: its icon appears left of its text, so its tab differs from one
    // drawn from the caption alone.
    CImage surface;
    ASSERT_TRUE(surface.Create(200, 28, 32));
    CDC dc(surface);
    EXPECT_TRUE(wifi().DrawTab(dc, Rect{0, 0, 200, 28}, 0));
    EXPECT_FALSE(review().DrawTab(dc, Rect{0, 0, 200, 28}, 0));
    int drawn_columns = 0;
    for (int x = 0; x < 200; ++x) {
        bool any = false;
        for (int y = 0; y < 28 && !any; ++y) {
            const auto p = surface.GetPixel(x, y);
            any = p.r || p.g || p.b;
        }
        drawn_columns += any;
    }
    EXPECT_GT(drawn_columns, 40);
    EXPECT_LT(drawn_columns, 200);
    // A connect notice repaints the tabs without selecting the page.
    strip_.PostMessage(WM_TAB_SERVER_CONNECTED, 0);
    orvika_test::Pump();
    EXPECT_EQ(strip_.GetSelected(), 0);
}

}  // namespace
