// The end of the main program while its engine is in the middle of a long trim: the engine gets
// the time its own clean-up takes, and what an engine that still has to be killed leaves (the
// trim's hidden part file and its note, the thumbnail cache, the lock file) goes with it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/shell/engine_ending.h"
#include "app/shell/orvika_pc_tool_app.h"
#include "common/ipc/cache_manager.h"
#include "common/ipc/pipe_name.h"
#include "platform/base/known_folders.h"
#include "platform/base/process.h"
#include "shell_test_support.h"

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

bool WaitForFile(const std::string& path) {
    return PumpUntil([&] { return fs::exists(path); }, std::chrono::seconds(30));
}

// SIGTERM to the main program late in a long trim (the program's own signal watcher asks for the
// end as RequestTermination does): its engine, slow to end while it removes gigabytes of part
// file, finishes its own clean-up instead of being killed in the middle of it.
class EngineEnding : public shell_test::ProgramTest {};

TEST_F(EngineEnding, TheProgramGivesItsEngineTheTimeItsCleanUpTakes) {
    shell_test::TempFolder engine_folder("slow_engine");
    const std::string stand_in = engine_folder.str() + "/OrvikaServer";
    std::ofstream(stand_in) << "#!/bin/sh\nexec '" ENGINE_STAND_IN_PATH "' \"$1\"\n";
    fs::permissions(stand_in, fs::perms::owner_all);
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

}  // namespace
