#pragma once
// Helpers of the shell's tests: private folders for the profile and Documents, waits that pump
// the UI, and steps that run inside a modal dialog's loop.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "app/shell/shell_modal.h"
#include "app/shell/tab_wnd.h"
#include "common/base/debug_log.h"
#include "common/base/debug_log_setting.h"
#include "platform/base/process.h"
#include "platform/profile/profile.h"
#include "platform/ui/timer_clock.h"
#include "platform/ui/ui_application.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace shell_test {

// A fresh folder under the build's test output, removed by the destructor.
class TempFolder {
public:
    explicit TempFolder(const std::string& name) {
        path_ = std::filesystem::path(ORVIKA_TEST_BINARY_DIR) / "tests" / "shell_tmp" /
                (name + "_" + std::to_string(platform::CurrentProcessId()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    std::string str() const { return path_.string(); }
    std::filesystem::path path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Points Documents and the profile at private folders for the test's lifetime.
class PrivateUserFolders {
public:
    PrivateUserFolders() : documents_("documents"), config_("config") {
        setenv("XDG_DOCUMENTS_DIR", documents_.str().c_str(), 1);
        setenv("XDG_CONFIG_HOME", config_.str().c_str(), 1);
        SetLogMutexNameForTesting("shell_test_log_" + std::to_string(platform::CurrentProcessId()));
        ResetLogFileForTesting();
    }
    ~PrivateUserFolders() {
        SetLogLevel(0);
        ResetLogFileForTesting();
    }
    const TempFolder& documents() const { return documents_; }
    const TempFolder& config() const { return config_; }

private:
    TempFolder documents_;
    TempFolder config_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The main window's frame, 800 x 600 at `left`, `top`, with the tab strip and its pages where the
// main window places them; false when a window could not be made.
inline bool OpenTabStrip(platform::ui::Window& frame, CTabWnd& strip, int left, int top) {
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::TopLevel;
    params.rect = Rect::FromSize(left, top, 800, 600);
    if (!frame.CreateEx(params) || !strip.Create(&frame)) return false;
    strip.MoveWindow(Rect::FromSize(5, 40, 790, 555));
    orvika_test::Pump();
    return true;
}

// Pumps the UI until `done` holds or the time-out passes; the final value of `done`.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return done();
        platform::ui::UiApplication::ProcessPendingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Runs `step` on the UI thread inside the next shell dialog's modal loop (posted now, delivered
// once a shell dialog runs). The window must outlive the dialog.
class ModalStep : public platform::ui::Window {
public:
    static constexpr uint32_t kStepMessage = 0x8100;
    ModalStep() {
        platform::ui::CreateParams params;
        params.kind = platform::ui::WindowKind::TopLevel;
        params.visible = false;
        params.rect = {0, 0, 1, 1};
        CreateEx(params);
    }
    ~ModalStep() override {
        if (IsWindow()) DestroyWindow();
    }
    void Post(std::function<void(platform::ui::Dialog&)> step) {
        step_ = std::move(step);
        attempts_ = 0;
        PostMessage(kStepMessage);
    }
    bool Ran() const { return ran_; }

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message != kStepMessage) return DefWindowProc(message, wParam, lParam);
        platform::ui::Dialog* dialog = CurrentShellModal();
        if (!dialog || !dialog->IsWindow()) {
            // Not yet inside the dialog: try again a little later (bounded).
            if (++attempts_ < 20000) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                PostMessage(kStepMessage);
            }
            return 0;
        }
        ran_ = true;
        auto step = std::move(step_);
        step_ = nullptr;
        if (step) step(*dialog);
        return 0;
    }

private:
    std::function<void(platform::ui::Dialog&)> step_;
    int attempts_ = 0;
    bool ran_ = false;
};

// A test of the whole program: private user folders, the log on (DebugLog 1), window timers on the
// manual clock, and a step that runs inside the next dialog.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Profile profile;
        ASSERT_TRUE(profile.SetDword(kSettingsKey, "DebugLog", 1));
        platform::ui::UseManualTimerClock(true);
    }
    void TearDown() override { platform::ui::UseManualTimerClock(false); }

    PrivateUserFolders folders_;
    ModalStep step_;
};

}  // namespace shell_test
