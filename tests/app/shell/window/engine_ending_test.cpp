// The end of the main program while its engine is in the middle of a long trim: the engine gets
// the time its own clean-up takes, and what an engine that still has to be killed leaves (the
// trim's hidden part file and its note, the thumbnail cache, the lock file) goes with it. And the
// end of the engine while the program runs (a crash, the out-of-memory killer): whatever waits for
// it is answered at once, what it left is removed, the user is told and OK ends the program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/pipe/exit_deadline.h"
#include "app/pipe/pipe_accessor.h"
#include "app/playback/present_thread.h"
#include "app/playback/review_wnd.h"
#include "app/shell/engine_ending.h"
#include "app/shell/orvika_pc_tool_app.h"
#include "app/shell/start_failure_warning.h"
#include "common/ipc/cache_manager.h"
#include "common/ipc/pipe_name.h"
#include "common/ipc/queue_wait_end.h"
#include "platform/base/known_folders.h"
#include "platform/base/process.h"
#include "platform/ui/testing/synthetic_input.h"
#include "resources/string_table.h"
#include "shell_test_support.h"
#include "tests/platform/base/stopped_process_watchdog.h"
#include "ui/warning_dlg.h"

namespace {

namespace fs = std::filesystem;
using shell_test::PumpUntil;

std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// What the stand-in engine (tests/app/shell/engine_stand_in) holds for main program `id`, by
// the names it has: the trim's hidden part file, its note, the thumbnail cache and the lock file.
std::vector<std::string> LeftBehind(platform::ProcessId engine, uint32_t id, const fs::path& output_folder) {
    std::vector<std::string> found;
    for (const std::string& name : NamesIn(output_folder)) found.push_back(name);
    const std::string note_prefix = "pending-" + std::to_string(engine) + "-";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(platform::StateFolder() + "/pending", error))
        if (entry.path().filename().string().rfind(note_prefix, 0) == 0) found.push_back(entry.path());
    const fs::path cache = "/dev/shm/orvika-" + std::to_string(getuid()) + "-" + CCacheManager::MappingName(id);
    if (fs::exists(cache)) found.push_back(cache);
    const fs::path lock = platform::RuntimeFolder() + "/" + BuildPipeLockName(kEnginePipeBaseName, id) + ".lock";
    if (fs::exists(lock)) found.push_back(lock);
    return found;
}

// The stand-in's environment for one scope: it writes its part file in `folder`/out.mp4 and its
// marks in `marks`.
class StandInSettings {
public:
    StandInSettings(const char* mode, uint32_t cleanup_ms, const shell_test::TempFolder& folder,
                    const shell_test::TempFolder& marks) {
        setenv("ORVIKA_STAND_IN_MODE", mode, 1);
        setenv("ORVIKA_STAND_IN_CLEANUP_MS", std::to_string(cleanup_ms).c_str(), 1);
        setenv("ORVIKA_STAND_IN_OUTPUT", (folder.str() + "/out.mp4").c_str(), 1);
        setenv("ORVIKA_STAND_IN_MARKS", marks.str().c_str(), 1);
    }
    ~StandInSettings() {
        for (const char* name : {"ORVIKA_STAND_IN_MODE", "ORVIKA_STAND_IN_CLEANUP_MS", "ORVIKA_STAND_IN_OUTPUT",
                                 "ORVIKA_STAND_IN_MARKS"})
            unsetenv(name);
    }
};

// Every log file the programs wrote in the test's Documents folder.
std::string AllLogs(const std::string& documents) {
    std::string text;
    for (const auto& entry : fs::directory_iterator(documents))
        if (entry.path().extension() == ".txt") text += shell_test::ReadFile(entry.path());
    return text;
}

// Makes `folder` a program folder whose OrvikaServer is the stand-in.
void PlaceStandIn(const shell_test::TempFolder& folder) {
    const std::string stand_in = folder.str() + "/OrvikaServer";
    std::ofstream(stand_in) << "#!/bin/sh\nexec '" ENGINE_STAND_IN_PATH "' \"$1\"\n";
    fs::permissions(stand_in, fs::perms::owner_all);
}

bool WaitForFile(const std::string& path) {
    return PumpUntil([&] { return fs::exists(path); }, std::chrono::seconds(30));
}

// SIGTERM to the main program late in a long trim (the program's own signal watcher asks for the
// end as RequestTermination does): its engine, slow to end while it removes gigabytes of part
// file, finishes its own clean-up instead of being killed in the middle of it.
class EngineEnding : public shell_test::ProgramTest {};

TEST_F(EngineEnding, TheProgramGivesItsEngineTheTimeItsCleanUpTakes) {
    shell_test::TempFolder engine_folder("slow_engine");
    PlaceStandIn(engine_folder);
    shell_test::TempFolder output("slow_engine_output");
    shell_test::TempFolder marks("slow_engine_marks");
    // Longer than the second a program used to give an engine between SIGTERM and SIGKILL.
    const StandInSettings settings("answering", 4000, output, marks);
    const uint32_t id = platform::CurrentProcessId();
    platform::ProcessId engine = 0;
    {
        COrvikaPCToolApp app({engine_folder.str() + "/", false});
        ASSERT_TRUE(app.InitInstance());
        ASSERT_TRUE(PumpUntil([&] { return app.GetMainWnd().IsWindowVisible(); }));
        engine = app.GetMainWnd().GetEnginePid();
        ASSERT_TRUE(WaitForFile(marks.str() + "/ready"));
        ASSERT_EQ(LeftBehind(engine, id, output.path()).size(), 4u);
        COrvikaPCToolApp::RequestTermination();
        EXPECT_TRUE(PumpUntil([&] { return !app.IsMainWindowAlive(); }));
    }
    COrvikaPCToolApp::ForgetTerminationRequestForTesting();
    EXPECT_FALSE(platform::IsProcessAlive(engine));
    EXPECT_TRUE(fs::exists(marks.str() + "/cleaned")) << "the engine was killed before its clean-up ended";
    EXPECT_EQ(LeftBehind(engine, id, output.path()), std::vector<std::string>{});
}

// An engine that does not end even on SIGTERM is killed, and its leftovers are removed at once
// rather than at the next start of a program.
TEST_F(EngineEnding, WhatAKilledEngineLeavesIsRemoved) {
    shell_test::TempFolder output("deaf_engine_output");
    shell_test::TempFolder marks("deaf_engine_marks");
    const StandInSettings settings("deaf", 0, output, marks);
    const uint32_t id = platform::CurrentProcessId();
    const std::optional<platform::ProcessId> engine = platform::StartProcess(ENGINE_STAND_IN_PATH, {std::to_string(id)});
    ASSERT_TRUE(engine.has_value());
    ASSERT_TRUE(WaitForFile(marks.str() + "/ready"));
    ASSERT_EQ(LeftBehind(*engine, id, output.path()).size(), 4u);
    EXPECT_EQ(EndEngineProcess(*engine, 0, 200), platform::ChildEnding::kKilled);
    EXPECT_FALSE(fs::exists(marks.str() + "/cleaned"));
    EXPECT_EQ(LeftBehind(*engine, id, output.path()), std::vector<std::string>{});
}

// The bound of the end on an engine that stands still: the end reaching its own ending of the
// engine in time leaves the engine to it; an end that does not is followed by the engine's ending
// as EndEngineProcess does it, SIGKILL and the removal of what it leaves included, and the end,
// arriving late, finds that over.
TEST_F(EngineEnding, TheEndsBackstopLeavesAnEngineAloneOnceDisarmedAndEndsItOtherwise) {
    shell_test::TempFolder output("backstop_engine_output");
    shell_test::TempFolder marks("backstop_engine_marks");
    const StandInSettings settings("deaf", 0, output, marks);
    const uint32_t id = platform::CurrentProcessId();
    CExitDeadline::SetAnswerTimeForTesting(200);
    for (const bool disarmedInTime : {true, false}) {
        SCOPED_TRACE(disarmedInTime ? "disarmed in time" : "not disarmed");
        // A minute's count is disarmed in time on the busiest machine.
        CEngineEndBackstop::SetStallGraceForTesting(disarmedInTime ? 60000 : 200);
        fs::remove(marks.path() / "ready");
        const std::optional<platform::ProcessId> engine = platform::StartProcess(ENGINE_STAND_IN_PATH, {std::to_string(id)});
        ASSERT_TRUE(engine.has_value());
        ASSERT_TRUE(WaitForFile(marks.str() + "/ready"));
        CExitDeadline::Start();
        {
            CEngineEndBackstop backstop(200);
            backstop.SetEngine(*engine);
            backstop.Arm();
            if (disarmedInTime) {
                EXPECT_FALSE(backstop.Disarm());
                // Its count is over: nothing ends the engine from here on.
                EXPECT_TRUE(platform::IsProcessAlive(*engine));
                EXPECT_EQ(LeftBehind(*engine, id, output.path()).size(), 4u);
                EXPECT_EQ(EndEngineProcess(*engine, 0, 200), platform::ChildEnding::kKilled);
            } else {
                EXPECT_TRUE(PumpUntil([&] { return !platform::IsProcessAlive(*engine); }, std::chrono::seconds(30)));
                EXPECT_TRUE(backstop.Disarm());
                EXPECT_EQ(LeftBehind(*engine, id, output.path()), std::vector<std::string>{});
                EXPECT_TRUE(FrameQueuePeerLost()) << "the queues' waits for the engine still wait";
            }
        }
        CExitDeadline::Clear();
        ClearFrameQueuePeerLost();
    }
    CExitDeadline::SetAnswerTimeForTesting(0);
    CEngineEndBackstop::SetStallGraceForTesting(0);
}

// What the user met when told that the engine stopped.
struct Told {
    bool warned = false;
    std::string message;
    std::vector<std::string> left_behind;  // of the engine, at that moment
    int32_t still_waiting = -1;            // requests of the test's own accessor
};

// Clicks OK in the next shell dialog, noting what the user saw there and what was left then.
void AnswerTheNotice(shell_test::ModalStep& step, Told& told, const std::function<void()>& look) {
    step.Post([&told, look](platform::ui::Dialog& dialog) {
        auto* warning = dynamic_cast<CWarningDlg*>(&dialog);
        told.warned = warning != nullptr;
        if (warning == nullptr) return;
        told.message = warning->GetParam().message;
        look();
        platform::ui::synthetic::Click(warning->GetButton(0), {5, 5});
    });
}

int NoReply(int, void*, void*) { return 0; }

// The real engine, stopped with a request of the program unanswered, then ended by a signal. The
// waiting request is answered before the user is told, the engine's lock file is gone by then, and
// OK ends the program with exit code 1.
TEST_F(EngineEnding, AnEngineEndedByASignalIsToldAndEndsTheProgram) {
    const uint32_t id = platform::CurrentProcessId();
    const std::string lock_file = platform::RuntimeFolder() + "/" + BuildPipeLockName(kEnginePipeBaseName, id) + ".lock";
    for (const int signal : {SIGKILL, SIGSEGV, SIGTERM}) {
        SCOPED_TRACE(signal);
        COrvikaPCToolApp app({std::string(ORVIKA_PROGRAM_DIR) + "/", false});
        ASSERT_TRUE(app.InitInstance());
        ASSERT_TRUE(PumpUntil([&] { return app.GetMainWnd().IsWindowVisible(); }));
        const platform::ProcessId engine = app.GetMainWnd().GetEnginePid();
        ASSERT_TRUE(fs::exists(lock_file));
        CPipeAccessor waiting("Waiting", &NoReply, nullptr);
        const orvika_test::StoppedProcessWatchdog watchdog(static_cast<pid_t>(engine));
        ASSERT_TRUE(watchdog.Stop());
        ASSERT_TRUE(waiting.GetCurrentFrame());  // the stopped engine never reads it
        EXPECT_EQ(waiting.GetPendingCount(), 1);

        Told told;
        bool lock_left = true;
        AnswerTheNotice(step_, told, [&] {
            told.still_waiting = waiting.GetPendingCount();
            lock_left = fs::exists(lock_file);
        });
        ASSERT_EQ(kill(static_cast<pid_t>(engine), signal), 0);
        watchdog.Resume();  // a stopped engine takes it once it runs (one killed may be gone already)
        EXPECT_TRUE(PumpUntil([&] { return !app.IsMainWindowAlive(); }, std::chrono::seconds(60)));
        COrvikaPCToolApp::ForgetTerminationRequestForTesting();
        EXPECT_TRUE(told.warned);
        EXPECT_EQ(told.message, resources::LoadResString(kEngineStoppedText));
        EXPECT_EQ(told.still_waiting, 0);
        EXPECT_FALSE(lock_left);
        EXPECT_EQ(app.ExitCode(), COrvikaPCToolApp::kExitEngineMissing);
        EXPECT_FALSE(platform::IsProcessAlive(engine));
        const std::string log = AllLogs(folders_.documents().str());
        EXPECT_NE(log.find("OrvikaServer (" + std::to_string(engine) + ") ended unasked while it served this program: "),
                  std::string::npos)
            << log;
        if (signal == SIGKILL) {
            EXPECT_NE(log.find("served this program: signal 9"), std::string::npos) << log;
        }
    }
}

// The engine killed in the middle of a long trim: its hidden part file and note, the thumbnail
// cache and the lock file are gone before the user is told, not at the next start.
TEST_F(EngineEnding, WhatAnEngineKilledMidTrimLeavesIsRemovedBeforeTheUserIsTold) {
    shell_test::TempFolder engine_folder("killed_engine");
    PlaceStandIn(engine_folder);
    shell_test::TempFolder output("killed_engine_output");
    shell_test::TempFolder marks("killed_engine_marks");
    const StandInSettings settings("answering", 0, output, marks);
    const uint32_t id = platform::CurrentProcessId();
    std::ofstream(output.str() + "/out.mp4") << "an earlier file of the trim's name\n";
    COrvikaPCToolApp app({engine_folder.str() + "/", false});
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(PumpUntil([&] { return app.GetMainWnd().IsWindowVisible(); }));
    const platform::ProcessId engine = app.GetMainWnd().GetEnginePid();
    ASSERT_TRUE(WaitForFile(marks.str() + "/ready"));
    ASSERT_EQ(LeftBehind(engine, id, output.path()).size(), 5u);  // with the earlier file

    Told told;
    AnswerTheNotice(step_, told, [&] { told.left_behind = LeftBehind(engine, id, output.path()); });
    ASSERT_EQ(kill(static_cast<pid_t>(engine), SIGKILL), 0);
    EXPECT_TRUE(PumpUntil([&] { return !app.IsMainWindowAlive(); }, std::chrono::seconds(60)));
    COrvikaPCToolApp::ForgetTerminationRequestForTesting();
    EXPECT_TRUE(told.warned);
    EXPECT_EQ(told.message, resources::LoadResString(kEngineStoppedText));
    EXPECT_EQ(told.left_behind, std::vector<std::string>{"out.mp4"});
    EXPECT_EQ(shell_test::ReadFile(output.path() / "out.mp4"), "an earlier file of the trim's name\n");
    EXPECT_EQ(app.ExitCode(), COrvikaPCToolApp::kExitEngineMissing);
    EXPECT_FALSE(fs::exists(marks.str() + "/cleaned"));
}

// A movie open in the Playback viewer at the program's end, its engine alive but answering nothing
// but the connect and EXIT (as one stopped, or hung on a disk): the viewer's close, which waits
// for the engine to stop the movie, holds the end no longer than the exit deadline.
TEST_F(EngineEnding, AMovieOpenOnAnEngineThatNoLongerAnswersHoldsTheEndOnlyUntilTheExitDeadline) {
    shell_test::TempFolder engine_folder("silent_viewer_engine");
    PlaceStandIn(engine_folder);
    shell_test::TempFolder output("silent_viewer_output");
    shell_test::TempFolder marks("silent_viewer_marks");
    const StandInSettings settings("answering", 0, output, marks);
    // Far beyond the guard below: only the deadline can end the wait for the stop.
    CPresentThread::SetCloseWaitForTesting(120000);
    CExitDeadline::SetAnswerTimeForTesting(300);
    {
        COrvikaPCToolApp app({engine_folder.str() + "/", false});
        ASSERT_TRUE(app.InitInstance());
        ASSERT_TRUE(PumpUntil([&] { return app.GetMainWnd().IsWindowVisible(); }));
        auto* page = static_cast<CReviewWnd*>(app.GetMainWnd().GetTabWnd().GetPage(0));
        ASSERT_NE(page, nullptr);
        reviewfileinfo::FileInfo_t record;
        record.name = output.str() + "/R0010001.MP4";
        page->Open(&record);
        ASSERT_TRUE(page->GetViewer().GetMediaCtrl().IsOpen());

        const auto start = std::chrono::steady_clock::now();
        COrvikaPCToolApp::RequestTermination();
        EXPECT_TRUE(PumpUntil([&] { return !app.IsMainWindowAlive(); }));
        // The close runs inside one pump: the guard is on how long it took.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    }
    COrvikaPCToolApp::ForgetTerminationRequestForTesting();
    CExitDeadline::Clear();
    CExitDeadline::SetAnswerTimeForTesting(0);
    CPresentThread::SetCloseWaitForTesting(0);
}

}  // namespace
