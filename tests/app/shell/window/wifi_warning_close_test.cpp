// The Wi-Fi page's not-connected warning covers the main window and takes its input, yet the
// program can always be closed: by the window manager's close, and by the main window's own close
// box under the warning (neither ended it; only Playback led out of the warning).
#include <gtest/gtest.h>

#include <unistd.h>

#include "app/camera/page/wifi_ctrl_wnd.h"
#include "app/camera/page/wifi_warning.h"
#include "app/shell/orvika_pc_tool_app.h"
#include "app/shell/render_thread_hook.h"
#include "platform/net/network_observer.h"
#include "platform/net/testing/network_observer_script.h"
#include "platform/ui/testing/window_system_input.h"
#include "shell_test_support.h"

namespace {

namespace wsi = platform::ui::window_system_input;
using shell_test::PumpUntil;

class NoRenderThread : public IRenderThreadHook {
public:
    bool StartRenderThread() override { return true; }
    void ShutdownRenderThread() override {}
};

std::string ProgramDir() { return std::string(ORVIKA_PROGRAM_DIR) + "/"; }

// The program on a computer that has joined no Wi-Fi network: no camera.
class WiFiWarningCloseTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetRenderThreadHook(std::make_unique<NoRenderThread>());
        platform::SetNetworkObserverFactoryForTesting([this] { return network_.Open(); });
    }
    void TearDown() override {
        platform::SetNetworkObserverFactoryForTesting(nullptr);
        SetRenderThreadHook(nullptr);
    }

    shell_test::PrivateUserFolders folders_;
    platform::NetworkObserverScript network_;
};

}  // namespace

TEST_F(WiFiWarningCloseTest, TheProgramEndsWhileTheWarningIsShown) {
    ASSERT_EQ(access((ProgramDir() + "OrvikaServer").c_str(), X_OK), 0) << "OrvikaServer must be built next to the tests";
    for (const bool close_box : {false, true}) {
        SCOPED_TRACE(close_box ? "the main window's close box" : "the window manager's close");
        COrvikaPCToolApp app({ProgramDir(), false});
        ASSERT_TRUE(app.InitInstance());
        CMainWnd& main = app.GetMainWnd();
        ASSERT_TRUE(PumpUntil([&] { return main.IsWindowVisible(); }));

        // The user picks the Wi-Fi Control tab: the warning covers the main window.
        CTabWnd& tabs = main.GetTabWnd();
        CWiFiCtrlWnd* page = nullptr;
        int tab = 0;
        for (; tab < tabs.GetTabCount() && !page; ++tab) page = dynamic_cast<CWiFiCtrlWnd*>(tabs.GetPage(tab));
        ASSERT_NE(page, nullptr);
        Rect tab_rect;
        tabs.GetTabRect(tab_rect, tab - 1);
        const Rect tab_on_screen = tabs.ClientToScreen(tab_rect);
        wsi::Click(main, Point{(tab_on_screen.left + tab_on_screen.right) / 2, (tab_on_screen.top + tab_on_screen.bottom) / 2});
        ASSERT_TRUE(PumpUntil([&] { return page->GetWarning() != nullptr && page->GetWarning()->GetDlg() != nullptr; }));
        CWiFiWarning& veil = *page->GetWarning();
        ASSERT_EQ(veil.GetWindowRect(), main.GetWindowRect());

        if (close_box) {
            const Rect box = main.GetButton(0).GetWindowRect();
            wsi::Click(veil, Point{(box.left + box.right) / 2, (box.top + box.bottom) / 2});
        } else {
            wsi::CloseRequest(main);
        }
        EXPECT_TRUE(PumpUntil([&] { return !app.IsMainWindowAlive(); }, std::chrono::seconds(60)));
    }
}
