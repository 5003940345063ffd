// How the engine process starts and ends.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/base/debug_log_setting.h"
#include "common/base/text_util.h"
#include "common/base/version_util.h"
#include "common/ipc/pipe_media_bodies.h"
#include "common/ipc/pipe_name.h"
#include "platform/profile/profile.h"
#include "tests/engine/command/engine_session.h"
#include "tests/engine/test_media.h"

namespace {

using engine_test::EngineSession;

bool WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + engine_test::kReplyTimeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(EngineLifetime, WithoutArgumentPrintsItsVersionAndEnds) {
    FILE* output = popen("timeout -s KILL 120 '" ORVIKA_SERVER_PATH "'", "r");  // one that hangs ends
    ASSERT_NE(output, nullptr);
    std::string text;
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), output)) text += buffer;
    const int status = pclose(output);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(text, "Version " + GetOwnFileVersionString() + "\n");
}

TEST(EngineLifetime, ExitEndsTheEngine) {
    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    engine.Exit();
    EXPECT_TRUE(engine_test::WaitForProcessEnd(engine.enginePid(), std::chrono::seconds(30)));
}

// The main program dies without a word (killed while the engine waits for its next request, and
// while playback waits for the main program to free a Decode item): the engine ends too.
TEST(EngineLifetime, DeathOfTheMainProgramEndsTheEngine) {
    const std::string clip = test_media::H264Stereo();  // made before the fork
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "while playing" : "while idle");
        engine_test::StandInMainProgram main_program([&] {
            const uint32_t id = static_cast<uint32_t>(getpid());
            CDecodeMBQ decode(id);
            CPipeClient client;
            client.Connect("decode", id);
            PipeMsg_t record{};
            record.id = GET_FM_NAME;
            record.seq = 1;
            bool ok = client.Write(&record) && client.Read(&record) && record.id == GET_FM_NAME;
            if (ok && playing) {
                record = PipeMsg_t{};
                record.id = SET_SOURCE_FILE;
                record.seq = 2;
                CopyToWideField(clip, reinterpret_cast<char16_t*>(record.body), kPipePathChars);
                ok = client.Write(&record) && client.Read(&record) && PipeBody<SourceInfo_t>(&record)->kind == 1;
                record = PipeMsg_t{};
                record.id = PLAY_START;
                record.seq = 3;
                ok = ok && client.Write(&record) && client.Read(&record) && record.id == PLAY_START;
            }
            return ok;
        });
        const auto engine = platform::StartProcess(ORVIKA_SERVER_PATH, {std::to_string(main_program.pid())});
        ASSERT_TRUE(engine.has_value());
        EXPECT_TRUE(main_program.WaitDone());
        main_program.Kill();
        EXPECT_TRUE(engine_test::WaitForProcessEnd(*engine, std::chrono::seconds(30)));
        if (platform::IsProcessAlive(*engine)) kill(static_cast<pid_t>(*engine), SIGKILL);
    }
}

// EXIT is echoed with status 1 and ends the command thread; the read loop goes on handing later
// requests to the other workers until the pipes close, and then the engine ends.
TEST(EngineLifetime, ExitIsEchoedAndLaterRequestsDoNotHang) {
    engine_test::RawEngineSession engine;
    auto echo = engine.Call(EXIT, nullptr, 0);
    ASSERT_TRUE(echo.has_value());
    EXPECT_EQ(echo->id, EXIT);
    EXPECT_TRUE(engine.Send(GET_FM_NAME));
    EXPECT_TRUE(engine.Send(SET_PLAY_RANGE));
    // The session's end closes the pipes and checks that the engine ends.
}

// The start lines go to the log file when DebugLog asks for them; -1 writes none.
TEST(EngineLifetime, StartLinesFollowTheDebugLogSetting) {
    engine_test::PrepareEnvironment();
    const std::string documents = engine_test::ScratchDir() + "/documents";
    platform::Profile profile;
    for (const uint32_t setting : {1u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(setting);
        ASSERT_TRUE(profile.SetDword(kSettingsKey, "DebugLog", setting));
        for (const auto& entry : std::filesystem::directory_iterator(documents)) std::filesystem::remove(entry.path());
        {
            EngineSession engine;
            ASSERT_TRUE(engine.connected());
        }
        std::string log;
        for (const auto& entry : std::filesystem::directory_iterator(documents)) {
            std::ifstream in(entry.path());
            log.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        if (setting == 1) {
            EXPECT_EQ(log.rfind("Start(", 0), 0u) << log.substr(0, 200);
            EXPECT_NE(log.find("\nOrvikaServer start\n"), std::string::npos);
        } else {
            EXPECT_EQ(log, "");
        }
    }
    profile.DeleteValue(kSettingsKey, "DebugLog");
}

// A second engine started for the same main program ends at once; the first one goes on serving,
// and once it has ended the next engine for that main program starts as usual.
TEST(EngineLifetime, ASecondEngineForTheSameMainProgramEndsAtOnce) {
    {
        EngineSession engine;
        ASSERT_TRUE(engine.connected());
        const auto second = engine_test::StartEngine();
        ASSERT_TRUE(second.has_value());
        const bool ended = engine_test::WaitForProcessEnd(*second, std::chrono::seconds(30));
        if (!ended) kill(static_cast<pid_t>(*second), SIGKILL);
        EXPECT_TRUE(ended);
        auto info = engine.SetSource(test_media::H264Stereo());
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->kind, 1);
    }
    EngineSession next;
    EXPECT_TRUE(next.connected());
}

// Started for a main program that has already ended, the engine does not wait for it for ever.
TEST(EngineLifetime, EngineForAMainProgramAlreadyGoneEnds) {
    engine_test::PrepareEnvironment();
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    int status = 0;
    ASSERT_EQ(waitpid(gone, &status, 0), gone);
    const auto engine = platform::StartProcess(ORVIKA_SERVER_PATH, {std::to_string(gone)});
    ASSERT_TRUE(engine.has_value());
    EXPECT_TRUE(engine_test::WaitForProcessEnd(*engine, std::chrono::seconds(60)));
    if (platform::IsProcessAlive(*engine)) kill(static_cast<pid_t>(*engine), SIGKILL);
}

// Before its main program connected, the engine ends on SIGTERM, and when the process that
// started it (here not its parent) ends: its pipes, their pid files and its lock file go with it.
TEST(EngineLifetime, EndsInOrderBeforeTheMainProgramConnected) {
    engine_test::PrepareEnvironment();
    for (const bool bySignal : {true, false}) {
        SCOPED_TRACE(bySignal ? "SIGTERM" : "the main program ended");
        const pid_t main_program = fork();
        ASSERT_GE(main_program, 0);
        if (main_program == 0) {
            for (;;) pause();
        }
        const uint32_t id = static_cast<uint32_t>(main_program);
        const auto engine = platform::StartProcess(ORVIKA_SERVER_PATH, {std::to_string(id)});
        ASSERT_TRUE(engine.has_value());
        // Both pipes are made before the engine waits for its client.
        const std::string inbound = BuildPipeName(true, "decode", id);
        EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(inbound); }));
        EXPECT_FALSE(engine_test::LeftBehind(*engine, id).empty());
        if (bySignal) {
            kill(static_cast<pid_t>(*engine), SIGTERM);
        } else {
            kill(main_program, SIGKILL);
            waitpid(main_program, nullptr, 0);
        }
        EXPECT_TRUE(engine_test::WaitForProcessEnd(*engine, std::chrono::seconds(60)));
        EXPECT_EQ(engine_test::LeftBehind(*engine, id), std::vector<std::string>{});
        if (platform::IsProcessAlive(*engine)) kill(static_cast<pid_t>(*engine), SIGKILL);
        if (bySignal) {
            kill(main_program, SIGKILL);
            waitpid(main_program, nullptr, 0);
        }
    }
}

}  // namespace
