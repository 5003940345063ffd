// The tab strip follows the camera link: the Wi-Fi Control tab's icon on screen changes on every
// connect and loss while another page is selected.
#include <gtest/gtest.h>

#include <chrono>

#include "app/camera/server_searcher.h"
#include "app/shell/tab_wnd.h"
#include "platform/net/testing/network_observer_script.h"
#include "platform/ui/screen.h"
#include "shell_test_support.h"
#include "tests/app/camera/link_fixture.h"
#include "tools/camera_sim/discovery_responder.h"

namespace {

using namespace std::chrono_literals;

// A main window with the strip, on a scripted network whose camera answers discovery and the
// handshake on 127.0.0.1.
class TabStripCameraTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        platform::SetNetworkObserverFactoryForTesting([this] { return script_.Open(); });
        CServerSearcher::SetReplyPortForTesting(reply_port_);
        CServerSearcher::SetReplyWaitForTesting(200);
        CServerSearcher::SetTargetMapForTesting([this](std::string& address, uint16_t& port) {
            address = "127.0.0.1";
            port = responder_.QueryPort();
        });
        camera_.SetResponder(CameraSimulator::HandshakeResponder(status_element_, parameter_elements_, "KEY-TAB"));
        responder_.SetReplies({DiscoveryResponder::CameraReply("DVMk3", camera_.Port())});

        ASSERT_TRUE(shell_test::OpenTabStrip(frame_, strip_, 0, 0));
    }
    void TearDown() override {
        frame_.DestroyWindow();
        orvika_test::Pump();
        platform::SetNetworkObserverFactoryForTesting(nullptr);
        CServerSearcher::SetTargetMapForTesting(nullptr);
        CServerSearcher::SetReplyPortForTesting(0);
        CServerSearcher::SetReplyWaitForTesting(0);
        LinkTest::TearDown();
    }

    // The Wi-Fi tab as the screen shows it, and as the strip would draw it now.
    Rect WiFiTabOnScreen() {
        Rect tab;
        strip_.GetTabRect(tab, 1);
        return strip_.ClientToScreen(tab);
    }
    platform::ui::Bitmap Shown() { return platform::ui::GrabScreen(WiFiTabOnScreen()); }
    platform::ui::Bitmap DrawnNow() {
        Rect tab;
        strip_.GetTabRect(tab, 1);
        const platform::ui::Bitmap strip = strip_.Snapshot();
        platform::ui::Bitmap crop;
        if (!crop.Create(tab.Width(), tab.Height(), 32)) return crop;
        for (int y = 0; y < tab.Height(); ++y)
            for (int x = 0; x < tab.Width(); ++x) crop.SetPixel(x, y, strip.GetPixel(tab.left + x, tab.top + y));
        return crop;
    }
    static bool Same(const platform::ui::Bitmap& a, const platform::ui::Bitmap& b) {
        if (a.IsNull() || b.IsNull() || a.Width() != b.Width() || a.Height() != b.Height()) return false;
        for (int y = 0; y < a.Height(); ++y)
            for (int x = 0; x < a.Width(); ++x) {
                const platform::ui::Bgra p = a.GetPixel(x, y), q = b.GetPixel(x, y);
                if (p.r != q.r || p.g != q.g || p.b != q.b) return false;
            }
        return true;
    }
    // Lets the program run until the screen shows the Wi-Fi tab as it is now drawn.
    bool ScreenCatchesUp() {
        return shell_test::PumpUntil([&] { return Same(Shown(), DrawnNow()); }, 60s);
    }

    platform::NetworkObserverScript script_;
    uint16_t reply_port_ = DiscoveryResponder::FreeUdpPort();
    DiscoveryResponder responder_{reply_port_};
    platform::ui::Window frame_;
    CTabWnd strip_;
};

TEST_F(TabStripCameraTest, TheWiFiTabFollowsConnectAndLossWithAnotherPageSelected) {
    ASSERT_EQ(strip_.GetSelected(), 0);
    ASSERT_TRUE(ScreenCatchesUp());
    const platform::ui::Bitmap disconnected = Shown();

    script_.Join("ORVIKA_CAM");
    ASSERT_TRUE(camera_.Accept());
    // Once the link is up the tab draws another icon; the screen must follow without help.
    ASSERT_TRUE(shell_test::PumpUntil([&] { return !Same(DrawnNow(), disconnected); }, 60s));
    ASSERT_TRUE(ScreenCatchesUp());
    const platform::ui::Bitmap connected = Shown();
    EXPECT_EQ(strip_.GetSelected(), 0);

    script_.Leave();
    ASSERT_TRUE(shell_test::PumpUntil([&] { return !Same(DrawnNow(), connected); }, 60s));
    ASSERT_TRUE(ScreenCatchesUp());
    EXPECT_TRUE(Same(Shown(), disconnected));
    EXPECT_EQ(strip_.GetSelected(), 0);
}

}  // namespace
