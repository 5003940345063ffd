// The main program with an engine that serves no one: one that ends at once (a broken install),
// one that never opens its pipes, one that opens them and never answers, and one that ends because
// another, stopped, engine holds its lock. Each time the user is told, the log says why, the main
// window is never shown and the program ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/main_wnd.h"
#include "app/shell/orvika_pc_tool_app.h"
#include "app/shell/start_failure_warning.h"
#include "common/ipc/pipe_client.h"
#include "common/ipc/pipe_name.h"
#include "platform/base/process.h"
#include "platform/ipc/stale_sweep.h"
#include "platform/ui/testing/synthetic_input.h"
#include "platform/ui/timer_clock.h"
#include "platform/base/known_folders.h"
#include "resources/string_table.h"
#include "shell_test_support.h"
#include "tests/platform/base/stopped_process_watchdog.h"
#include "ui/named_warning.h"
#include "ui/warning_dlg.h"

namespace {

namespace fs = std::filesystem;
namespace synthetic = platform::ui::synthetic;
using shell_test::PumpUntil;

std::string ProgramDir() { return std::string(ORVIKA_PROGRAM_DIR) + "/"; }

std::string Hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// A folder whose "OrvikaServer" runs `script` with the main program's id as "$1".
class StandInEngine {
public:
    StandInEngine(const std::string& name, const std::string& script) : folder_(name) {
        const std::string path = folder_.str() + "/OrvikaServer";
        std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
        chmod(path.c_str(), 0755);
    }
    std::string folder() const { return folder_.str() + "/"; }

private:
    shell_test::TempFolder folder_;
};

// Every log file the programs wrote in the test's Documents folder, the engine's included.
std::string AllLogs(const std::string& documents) {
    std::string text;
    for (const auto& entry : fs::directory_iterator(documents))
        if (entry.path().extension() == ".txt") text += shell_test::ReadFile(entry.path());
    return text;
}

// What the user met: the message box, and whether anything of the program was shown before it.
struct Meeting {
    bool warned = false;
    std::string message;
    bool main_visible = false;
    bool tabs_made = false;
    int exit_code = 0;
};

class EngineStartTest : public shell_test::ProgramTest {
protected:
    void TearDown() override {
        ProgramTest::TearDown();
        CPipeClient::SetConnectRetriesForTest(0, 0);
    }

    // Runs the program with the engine of `engine_folder`; `once_created` runs when the main
    // window exists (its engine started and connected, or given up).
    Meeting Run(const std::string& engine_folder, const std::function<void(CMainWnd&)>& once_created = {}) {
        Meeting meeting;
        COrvikaPCToolApp app({engine_folder, false});
        step_.Post([&](platform::ui::Dialog& dialog) {
            auto* warning = dynamic_cast<CWarningDlg*>(&dialog);
            meeting.warned = warning != nullptr;
            if (!warning) return;
            meeting.message = warning->GetParam().message;
            meeting.main_visible = app.GetMainWnd().IsWindowVisible();
            meeting.tabs_made = app.GetMainWnd().GetTabWnd().IsWindow();
            synthetic::Click(warning->GetButton(0), {5, 5});
        });
        EXPECT_TRUE(app.InitInstance());
        if (once_created) once_created(app.GetMainWnd());
        EXPECT_TRUE(PumpUntil([&] { return !app.IsMainWindowAlive(); }, std::chrono::seconds(60)));
        meeting.exit_code = app.ExitCode();
        return meeting;
    }
};

TEST_F(EngineStartTest, WithoutAnEngineThatServesTheProgramSaysSoAndEnds) {
    shell_test::TempFolder marks("stand_in_marks");
    setenv("ORVIKA_STAND_IN_MODE", "silent", 1);
    setenv("ORVIKA_STAND_IN_MARKS", marks.str().c_str(), 1);
    setenv("ORVIKA_STAND_IN_OUTPUT", (marks.str() + "/cut.mp4").c_str(), 1);
    struct Case {
        const char* what;
        std::string script;
        int connect_attempts;  // 0: as the program makes them (100, 100 ms apart)
        bool answer_time_passes;
        std::string logged;
        uint32_t told;  // reinstalling helps an engine that cannot run, not one that hangs
    };
    const Case cases[] = {
        // A missing library: the dynamic loader ends the program with 127 before main.
        {"ends at once", "exit 127", 0, false, "ended before it answered: exit code 127", kEngineNotStartedText},
        {"never opens its pipes", "exec sleep 600", 3, false, "did not open its pipes", kEngineStoppedText},
        {"opens its pipes and never answers", "exec '" ENGINE_STAND_IN_PATH "' \"$1\"", 0, true,
         "did not answer within 10000 ms", kEngineStoppedText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StandInEngine engine(std::string("stand_in_") + std::to_string(&c - cases), c.script);
        CPipeClient::SetConnectRetriesForTest(c.connect_attempts, 5);
        platform::ProcessId engine_pid = 0;
        const Meeting meeting = Run(engine.folder(), [&](CMainWnd& main) {
            engine_pid = main.GetEnginePid();
            if (c.answer_time_passes) platform::ui::AdvanceManualTimerClock(CMainWnd::kEngineAnswerMs);
        });
        EXPECT_TRUE(meeting.warned);
        EXPECT_EQ(meeting.message, resources::LoadResString(c.told));
        EXPECT_FALSE(meeting.main_visible);
        EXPECT_FALSE(meeting.tabs_made);
        EXPECT_EQ(meeting.exit_code, COrvikaPCToolApp::kExitEngineMissing);
        const std::string log = AllLogs(folders_.documents().str());
        EXPECT_NE(log.find("no media engine serves this program: OrvikaServer (" + std::to_string(engine_pid) + ") " +
                           c.logged),
                  std::string::npos)
            << log;
        // An engine that still ran is ended with the program.
        EXPECT_FALSE(platform::IsProcessAlive(engine_pid));
    }
    unsetenv("ORVIKA_STAND_IN_MODE");
    unsetenv("ORVIKA_STAND_IN_MARKS");
    unsetenv("ORVIKA_STAND_IN_OUTPUT");
}

// An engine of an earlier run with this process id, stopped (kill -STOP) while it waited for its
// program, still holds the lock: the new engine ends at once and its log names the holder, and
// the user is told which program to end.
TEST_F(EngineStartTest, AnEngineLockHeldByAStoppedProcessIsNamed) {
    const uint32_t pid = platform::CurrentProcessId();
    const std::optional<platform::ProcessId> stale =
        platform::StartProcess(ProgramDir() + "OrvikaServer", {std::to_string(pid)});
    ASSERT_TRUE(stale.has_value());
    const std::string lock_file = platform::RuntimeFolder() + "/" + BuildPipeLockName(kEnginePipeBaseName, pid) + ".lock";
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(BuildPipeName(true, kEnginePipeBaseName, pid)); }));
    ASSERT_TRUE(fs::exists(lock_file));
    const orvika_test::StoppedProcessWatchdog watchdog(static_cast<pid_t>(*stale));
    ASSERT_TRUE(watchdog.Stop());

    platform::ProcessId engine_pid = 0;
    const Meeting meeting = Run(ProgramDir(), [&](CMainWnd& main) { engine_pid = main.GetEnginePid(); });
    kill(static_cast<pid_t>(*stale), SIGKILL);
    EXPECT_NE(platform::EndChildProcess(*stale, 30000, 0), platform::ChildEnding::kNotEnded);
    platform::SweepStaleIpcObjects();

    EXPECT_TRUE(meeting.warned);
    EXPECT_EQ(meeting.message,
              NamedWarning(kEngineLockHeldText, std::vector<std::string>{"OrvikaServer", std::to_string(*stale)}).message);
    EXPECT_NE(meeting.message.find(std::to_string(*stale)), std::string::npos);
    EXPECT_FALSE(meeting.main_visible);
    EXPECT_FALSE(meeting.tabs_made);
    EXPECT_EQ(meeting.exit_code, COrvikaPCToolApp::kExitEngineMissing);
    const std::string log = AllLogs(folders_.documents().str());
    EXPECT_NE(log.find("OrvikaServer (" + std::to_string(engine_pid) + ") ended before it answered: exit code 1"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("process " + std::to_string(*stale) + " (OrvikaServer) holds the engine's lock"), std::string::npos)
        << log;
    // The engine's own line.
    EXPECT_NE(log.find("process " + std::to_string(*stale) + " (OrvikaServer, state T) holds the lock decode" + Hex8(pid) +
                       " of " + Hex8(pid) + "; this one ends"),
              std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(lock_file));
}

}  // namespace
