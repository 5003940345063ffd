#include "app/shell/orvika_pc_tool_app.h"
#include "app/share/join_video_dlg.h"
#include "app/share/sns_manage_dlg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "app/playback/review_wnd.h"
#include "app/shell/render_thread_hook.h"
#include "app/stitch/stitch_wnd.h"
#include "app/camera/page/wifi_ctrl_wnd.h"
#include "app/shell/splash_dlg.h"
#include "app/shell/version_text.h"
#include "common/base/debug_log_setting.h"
#include "common/base/version_util.h"
#include "common/ipc/decode_mbq.h"
#include "common/ipc/encode_mbq.h"
#include "common/ipc/first_frame_mbq.h"
#include "platform/profile/profile.h"
#include "platform/ui/screen.h"
#include "resources/string_table.h"
#include "resources/ui_language.h"
#include "platform/ui/testing/synthetic_input.h"
#include "platform/ui/timer_clock.h"
#include "resources/png_resources.h"
#include "shell_test_support.h"
#include "tests/platform/ui/window_ownership.h"
#include "ui/warning_dlg.h"

namespace {

namespace synthetic = platform::ui::synthetic;
using shell_test::PumpUntil;

// Counts what the shell asks of the render thread.
struct RenderCalls {
    int started = 0;
    int shut_down = 0;
};
class FakeRenderHook : public IRenderThreadHook {
public:
    explicit FakeRenderHook(RenderCalls& calls) : calls_(calls) {}
    bool StartRenderThread() override {
        ++calls_.started;
        return true;
    }
    void ShutdownRenderThread() override { ++calls_.shut_down; }

private:
    RenderCalls& calls_;
};

std::string ProgramDir() { return std::string(ORVIKA_PROGRAM_DIR) + "/"; }

// The command line of a process, arguments separated by blanks; empty when it is gone.
std::string CommandLine(platform::ProcessId pid) {
    std::string text = shell_test::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    for (char& c : text)
        if (c == '\0') c = ' ';
    if (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

bool SharedObjectExists(const std::string& name) {
    return access(("/dev/shm/orvika-" + std::to_string(getuid()) + "-" + name).c_str(), F_OK) == 0;
}

std::string Hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

TEST(VersionText, ShowsTheOwnFileVersion) {
    const std::string version = GetOwnFileVersionString();
    EXPECT_EQ(version, FormatFileVersion(GetOwnFileVersion()));
    EXPECT_EQ(FormatVersionText(1009), "About Version " + version);
    EXPECT_EQ(FormatVersionText(1007), "PC Software for Linux v" + version);
    EXPECT_EQ(FormatVersionText(1006), "About");  // a text without "%s" stays as it is
}

class AppTest : public shell_test::ProgramTest {
protected:
    void TearDown() override {
        ProgramTest::TearDown();
        SetRenderThreadHook(nullptr);
    }
};

TEST_F(AppTest, StartsTheEngineShowsTheWindowAndClosesCleanly) {
    ASSERT_EQ(access((ProgramDir() + "OrvikaServer").c_str(), X_OK), 0) << "OrvikaServer must be built next to the tests";
    const uint32_t pid = platform::CurrentProcessId();
    platform::ProcessId engine = 0;
    RenderCalls render;
    SetRenderThreadHook(std::make_unique<FakeRenderHook>(render));
    {
        COrvikaPCToolApp app({ProgramDir(), true});
        // The frame queues of this process exist from the start.
        for (const char* kind : {"1stFrame", "Decode", "Encode"}) {
            SCOPED_TRACE(kind);
            EXPECT_TRUE(SharedObjectExists(std::string("MBQ_File_") + kind + "_" + Hex8(pid)));
        }
        ASSERT_NE(app.GetMainWnd().GetFirstFrameQue()->impl(), nullptr);
        EXPECT_EQ(app.GetMainWnd().GetDecodeQue()->getQueSize(), 5);
        EXPECT_EQ(app.GetMainWnd().GetEncodeQue()->getQueSize(), 2);

        // The splash runs before the main window exists and ends after 1500 ms.
        bool splash_seen = false, window_before_splash_end = true, ended_early = true;
        platform::ui::Bitmap splash_shot, splash_icon;
        Rect splash_rect;
        // Every window the program shows besides the main window tells the window system its
        // owner and its type, looked at in each of the dialogs below.
        std::vector<std::string> unowned;
        const auto noteUnowned = [&](const char* where) {
            for (const std::string& fault : orvika_test::WindowsWithoutOwnerOrType(&app.GetMainWnd()))
                unowned.push_back(std::string(where) + ": " + fault);
        };
        step_.Post([&](platform::ui::Dialog& dialog) {
            noteUnowned("splash");
            splash_seen = dynamic_cast<CSplashDlg*>(&dialog) != nullptr;
            splash_rect = dialog.GetWindowRect();
            window_before_splash_end = app.GetMainWnd().IsWindow();
            splash_shot = dialog.Snapshot();
            splash_icon = dialog.GetIcon(32);
            platform::ui::AdvanceManualTimerClock(1499);
            ended_early = CurrentShellModal() == nullptr || !dialog.IsModal();
            platform::ui::AdvanceManualTimerClock(1);
        });
        ASSERT_TRUE(app.InitInstance());
        EXPECT_TRUE(splash_seen);
        // The splash stands in the middle of the desktop, the dialogs in the middle of the window.
        EXPECT_EQ(splash_rect, orvika_test::CentredOn(platform::ui::GetPrimaryMonitorRect(), splash_rect.GetSize()));
        EXPECT_FALSE(window_before_splash_end);
        EXPECT_FALSE(ended_early);
        // The version line, drawn in black, stands on a light part of the picture: most
        // of its rectangle is light, and its letters are dark.
        ASSERT_FALSE(splash_shot.IsNull());
        int light = 0, dark = 0, total = 0;
        for (int y = splash_shot.Height() - 28; y < splash_shot.Height() - 10; ++y)
            for (int x = splash_shot.Width() / 2; x < splash_shot.Width() - 10; ++x, ++total) {
                const platform::ui::Bgra p = splash_shot.GetPixel(x, y);
                const int luma = (p.r * 299 + p.g * 587 + p.b * 114) / 1000;
                light += luma > 170;
                dark += luma < 90;
            }
        EXPECT_GT(light, total / 2);
        EXPECT_GT(dark, 20);
        EXPECT_FALSE(splash_icon.IsNull()) << "the splash has the program's icon";

        CMainWnd& main = app.GetMainWnd();
        ASSERT_TRUE(main.IsWindow());
        engine = main.GetEnginePid();
        ASSERT_NE(engine, 0u);
        EXPECT_EQ(render.started, 1);  // once the engine process exists
        EXPECT_EQ(CommandLine(engine), ProgramDir() + "OrvikaServer " + std::to_string(pid));

        // Hidden until the engine answered GET_FM_NAME; then shown with its three tabs.
        EXPECT_FALSE(main.IsWindowVisible());
        ASSERT_TRUE(PumpUntil([&] { return main.IsWindowVisible(); }));
        CTabWnd& tabs = main.GetTabWnd();
        ASSERT_TRUE(tabs.IsWindow());
        EXPECT_EQ(tabs.GetTabCount(), 3);
        EXPECT_EQ(tabs.GetSelected(), 0);
        EXPECT_TRUE(tabs.GetPage(0)->IsWindowVisible());
        EXPECT_EQ(main.GetWindowText(), "ORVIKA Panoscope");
        // The program's icon, as the window system gets it.
        platform::ui::Bitmap program_icon;
        ASSERT_TRUE(program_icon.LoadPng(resources::ProgramIconPng()));
        const platform::ui::Bitmap window_icon = main.GetIcon(program_icon.Width());
        ASSERT_EQ(window_icon.Width(), program_icon.Width());
        for (const Point at : {Point{128, 128}, Point{128, 50}, Point{10, 128}})
            EXPECT_EQ(window_icon.GetPixel(at.x, at.y), program_icon.GetPixel(at.x, at.y));
        EXPECT_EQ(main.GetWindowRect().GetSize(), (Size{800, 600}));
        EXPECT_EQ(main.ScreenToClient(tabs.GetWindowRect()), Rect::FromSize(5, 40, 790, 555));
        // Buttons right to left from the close button.
        const Rect close = main.ScreenToClient(main.GetButton(0).GetWindowRect());
        EXPECT_EQ(close.right, 795);
        EXPECT_EQ(close.top, 5);
        const Rect maximize = main.ScreenToClient(main.GetButton(2).GetWindowRect());
        EXPECT_EQ(maximize.right, close.left - 5);

        // The log file's first line is the start line.
        const std::string log = shell_test::ReadFile(LogFilePath());
        EXPECT_EQ(log.rfind("[COrvikaPCToolApp::InitInstance:", 0), 0u) << log.substr(0, 200);
        EXPECT_NE(log.find("]Start(20"), std::string::npos);
        EXPECT_TRUE(std::filesystem::is_directory(folders_.documents().str() + "/ORVIKA_360_VR"));

        // A screenshot of the main window for the record.
        shell_test::PumpUntil([] { return false; }, std::chrono::milliseconds(100));
        platform::ui::Bitmap shot = main.Snapshot();
        ASSERT_FALSE(shot.IsNull());
        EXPECT_TRUE(shot.SavePng(std::string(ORVIKA_TEST_BINARY_DIR) + "/tests/shell_main_window.png"));
        // The caption row is the dark background with the title in white somewhere.
        EXPECT_EQ(shot.GetPixel(400, 35), (platform::ui::Bgra{0x18, 0x18, 0x18, 0xFF}));

        // Tabs switch by clicking.
        Rect stitch_tab;
        tabs.GetTabRect(stitch_tab, 2);
        synthetic::Click(tabs, {stitch_tab.left + 100, 10});
        orvika_test::Pump();
        EXPECT_EQ(tabs.GetSelected(), 2);
        EXPECT_TRUE(tabs.GetPage(2)->IsWindowVisible());
        EXPECT_FALSE(tabs.GetPage(0)->IsWindowVisible());

        // Dragging the caption moves the window; dragging the bottom-right corner resizes it, but
        // never below 800 x 600.
        const Rect start = main.GetWindowRect();
        synthetic::MouseDown(main, {300, 15});
        synthetic::MouseMove(main, {300, 15}, true);
        synthetic::MouseMove(main, {340, 45}, true);
        synthetic::MouseUp(main, {340, 45});
        orvika_test::Pump();
        EXPECT_EQ(main.GetWindowRect(), start.Offset(40, 30));
        synthetic::MouseDown(main, {795, 595});
        EXPECT_EQ(main.GetDragMode(), 5);
        synthetic::MouseMove(main, {795, 595}, true);
        synthetic::MouseMove(main, {895, 645}, true);
        synthetic::MouseUp(main, {895, 645});
        orvika_test::Pump();
        EXPECT_EQ(main.GetWindowRect().GetSize(), (Size{900, 650}));
        EXPECT_EQ(main.ScreenToClient(tabs.GetWindowRect()), Rect::FromSize(5, 40, 890, 605));
        synthetic::MouseDown(main, {895, 645});
        synthetic::MouseMove(main, {895, 645}, true);
        synthetic::MouseMove(main, {500, 300}, true);
        synthetic::MouseUp(main, {500, 300});
        orvika_test::Pump();
        EXPECT_EQ(main.GetWindowRect().GetSize(), (Size{800, 600}));
        // The left edge resizes from the left.
        const Rect before_left = main.GetWindowRect();
        synthetic::MouseDown(main, {2, 300});
        EXPECT_EQ(main.GetDragMode(), 6);
        synthetic::MouseMove(main, {2, 300}, true);
        synthetic::MouseMove(main, {-48, 300}, true);
        synthetic::MouseUp(main, {-48, 300});
        orvika_test::Pump();
        EXPECT_EQ(main.GetWindowRect(), (Rect{before_left.left - 50, before_left.top, before_left.right, before_left.bottom}));

        // A double-click in the caption maximises; dragging does nothing then; a second one restores.
        const Rect restored = main.GetWindowRect();
        synthetic::DoubleClick(main, {300, 15});
        ASSERT_TRUE(PumpUntil([&] { return main.IsMaximized(); }, std::chrono::seconds(10)));
        const Rect maximized = main.GetWindowRect();
        synthetic::MouseDown(main, {300, 15});
        synthetic::MouseMove(main, {300, 15}, true);
        synthetic::MouseMove(main, {350, 65}, true);
        synthetic::MouseUp(main, {350, 65});
        orvika_test::Pump();
        EXPECT_EQ(main.GetWindowRect(), maximized);
        synthetic::DoubleClick(main, {300, 15});
        ASSERT_TRUE(PumpUntil([&] { return !main.IsMaximized(); }, std::chrono::seconds(10)));
        EXPECT_TRUE(PumpUntil([&] { return main.GetWindowRect() == restored; }, std::chrono::seconds(10)));

        // About shows the version; its close button ends it.
        std::string about_title;
        bool about_has_icon = false, main_enabled_under_about = true, buttons_enabled_under_about = false;
        Rect about_rect;
        step_.Post([&](platform::ui::Dialog& dialog) {
            noteUnowned("About");
            about_title = dialog.GetWindowRect().Width() == 420 ? "about" : "other";
            about_rect = dialog.GetWindowRect();
            about_has_icon = !dialog.GetIcon(32).IsNull();
            // The modal box disables the main window; its buttons keep their own flag and look.
            main_enabled_under_about = main.IsWindowEnabled();
            buttons_enabled_under_about = main.GetButton(0).IsWindowEnabled() && main.GetButton(3).IsWindowEnabled();
            synthetic::Click(*dialog.GetDlgItem(IDCANCEL), {5, 5});
        });
        synthetic::Click(main.GetButton(4), {5, 5});
        EXPECT_EQ(about_title, "about");
        EXPECT_TRUE(about_has_icon);
        EXPECT_FALSE(main_enabled_under_about);
        EXPECT_TRUE(buttons_enabled_under_about);
        EXPECT_EQ(about_rect, orvika_test::CentredOn(main.GetWindowRect(), {420, 232}));

        // Merge opens the Merge dialog; cancelling it runs no progress dialog.
        bool merge_shown = false;
        int dialogs_after_cancel = -1;
        Rect merge_rect;
        step_.Post([&](platform::ui::Dialog& dialog) {
            noteUnowned("Merge");
            merge_shown = dynamic_cast<CJoinVideoDlg*>(&dialog) != nullptr;
            merge_rect = dialog.GetWindowRect();
            dialog.SendMessage(WM_COMMAND, IDCANCEL);
        });
        synthetic::Click(main.GetButton(3), {5, 5});
        dialogs_after_cancel = ShellModalDepth();
        EXPECT_TRUE(merge_shown);
        EXPECT_EQ(merge_rect, orvika_test::CentredOn(main.GetWindowRect(), {CJoinVideoDlg::kWidth, CJoinVideoDlg::kHeight}));
        EXPECT_EQ(dialogs_after_cancel, 0);

        // SNS Account opens the account dialog.
        bool accounts_shown = false;
        Rect accounts_rect;
        step_.Post([&](platform::ui::Dialog& dialog) {
            noteUnowned("SNS Account");
            accounts_shown = dynamic_cast<CSnsManageDlg*>(&dialog) != nullptr;
            accounts_rect = dialog.GetWindowRect();
            dialog.SendMessage(WM_COMMAND, IDCANCEL);
        });
        synthetic::Click(main.GetButton(5), {5, 5});
        EXPECT_TRUE(accounts_shown);
        EXPECT_EQ(accounts_rect, orvika_test::CentredOn(main.GetWindowRect(), {CSnsManageDlg::kWidth, CSnsManageDlg::kHeight}));
        EXPECT_EQ(ShellModalDepth(), 0);

        EXPECT_TRUE(unowned.empty()) << ::testing::PrintToString(unowned);

        // Closing: every page closed (logged), the window destroyed, EXIT sent to the engine.
        main.SendMessage(WM_SYSCOMMAND, SC_CLOSE);
        EXPECT_FALSE(main.IsWindow());
        EXPECT_FALSE(app.IsMainWindowAlive());
        EXPECT_EQ(app.ExitCode(), 0);
        EXPECT_EQ(render.shut_down, 0);
    }
    EXPECT_EQ(render.shut_down, 1);  // with the application object
    const std::string log = shell_test::ReadFile(LogFilePath());
    // The engine ends on EXIT.
    EXPECT_TRUE(PumpUntil([&] { return !platform::IsProcessAlive(engine); }, std::chrono::seconds(20)));
    for (const char* kind : {"1stFrame", "Decode", "Encode"}) EXPECT_FALSE(SharedObjectExists(std::string("MBQ_File_") + kind + "_" + Hex8(pid)));
}

TEST_F(AppTest, AMissingEngineIsReportedAndTheProgramEnds) {
    shell_test::TempFolder empty("no_engine");
    RenderCalls render;
    SetRenderThreadHook(std::make_unique<FakeRenderHook>(render));
    COrvikaPCToolApp app({empty.str() + "/", false});
    ASSERT_TRUE(app.InitInstance());
    CMainWnd& main = app.GetMainWnd();
    EXPECT_TRUE(main.EngineStartFailed());
    // The reply callback takes only the connect reply, and only while the window exists.
    EXPECT_EQ(CMainWnd::_pipeReplyCBR(CPipeAccessor::RM_SET_SOURCE_FILE, nullptr, &main), 0);
    EXPECT_EQ(CMainWnd::_pipeReplyCBR(CPipeAccessor::RM_GET_FM_NAME, nullptr, nullptr), 0);
    bool warning_shown = false, main_visible = true;
    step_.Post([&](platform::ui::Dialog& dialog) {
        warning_shown = dynamic_cast<CWarningDlg*>(&dialog) != nullptr;
        main_visible = main.IsWindowVisible();
        synthetic::Click(static_cast<CWarningDlg&>(dialog).GetButton(0), {5, 5});
    });
    EXPECT_TRUE(PumpUntil([&] { return !app.IsMainWindowAlive(); }));
    EXPECT_TRUE(warning_shown);
    EXPECT_FALSE(main_visible);
    EXPECT_EQ(app.ExitCode(), COrvikaPCToolApp::kExitEngineMissing);
    EXPECT_EQ(render.started, 0);  // no engine, no render thread
    EXPECT_EQ(CMainWnd::_pipeReplyCBR(CPipeAccessor::RM_GET_FM_NAME, nullptr, &main), 0);
}

TEST_F(AppTest, TheProfilesLanguageOverridesTheLocale) {
    struct Case {
        const char* value;
        uint16_t language;
    };
    const Case cases[] = {{"ja", 1041}, {"zh_TW", 1028}, {"de_DE.UTF-8", 1031}, {"th", 1054}, {"xx", 0}, {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        resources::SetStringLanguage("ru");
        platform::Profile profile;
        ASSERT_TRUE(profile.SetString(kSettingsKey, "UILanguage", c.value));
        EXPECT_EQ(COrvikaPCToolApp::ApplyLanguageSetting(profile), c.language);
        // A value that names no interface language leaves the language as it was.
        EXPECT_EQ(resources::GetUserDefaultUILanguage(), c.language ? c.language : 1049);
    }

    // The application applies it before any window exists: the engine's absence is reported in Korean.
    resources::OverrideUserDefaultUILanguage(0);
    const char* saved_lang = std::getenv("LANG");
    const std::string lang = saved_lang ? saved_lang : "";
    setenv("LANG", "en_US.UTF-8", 1);
    {
        platform::Profile profile;
        ASSERT_TRUE(profile.SetString(kSettingsKey, "UILanguage", "ko"));
    }
    shell_test::TempFolder empty("no_engine_korean");
    std::string button;
    {
        COrvikaPCToolApp app({empty.str() + "/", false});
        ASSERT_TRUE(app.InitInstance());
        step_.Post([&](platform::ui::Dialog& dialog) {
            button = static_cast<CWarningDlg&>(dialog).GetButton(0).GetWindowText();
            synthetic::Click(static_cast<CWarningDlg&>(dialog).GetButton(0), {5, 5});
        });
        EXPECT_TRUE(PumpUntil([&] { return !app.IsMainWindowAlive(); }));
        EXPECT_EQ(app.GetMainWnd().GetWindowText(), "ORVIKA Panoscope");
    }
    EXPECT_EQ(resources::StringLanguage(), "ko");
    EXPECT_EQ(button, "확인");
    resources::SetStringLanguage("en");
    if (saved_lang) setenv("LANG", lang.c_str(), 1);
    else unsetenv("LANG");
}

}  // namespace
