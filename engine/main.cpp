// OrvikaServer, the media engine: started by the main program with the main program's process
// identifier in decimal as its only argument. It serves the two pipes named after that
// identifier, hands every request to its workers and ends when the main program closes the pipes
// or its process ends (also before it connected), and on SIGTERM or SIGINT: each way in order,
// running jobs stopped and their unfinished files removed, its shared objects and pipes gone.
// Without an argument it prints its version and ends. One engine serves one main program: a
// second one started for the same identifier ends at once (exit code 1), its log naming the
// process that holds the lock.
//
// Test hook: ORVIKA_PLAY_CLOCK_STEP_MS=<n> in the environment replaces the playback clock with
// one that advances n milliseconds per reading (0: a clock that stands still, so that no picture
// is ever late), making playback independent of the machine's speed.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "common/base/debug_log.h"
#include "common/base/debug_log_setting.h"
#include "common/base/version_util.h"
#include "common/ipc/pipe_name.h"
#include "common/ipc/pipe_server.h"
#include "engine/command/main_thread.h"
#include "engine/server/serve_engine_pipe.h"
#include "platform/base/clock.h"
#include "platform/base/end_watch.h"
#include "platform/base/process.h"
#include "platform/ipc/instance_lock.h"
#include "platform/ipc/stale_sweep.h"

namespace {

constexpr const char* kPlayClockStepVariable = "ORVIKA_PLAY_CLOCK_STEP_MS";
// Exit code when another process holds this main program's engine lock.
constexpr int kExitLockHeld = 1;

void ApplyPlayClockHook(CMainThread& command) {
    const char* text = std::getenv(kPlayClockStepVariable);
    if (text == nullptr || *text == '\0') return;
    const uint32_t step_ms = static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
    auto ticks = std::make_shared<uint32_t>(0);
    command.SetPlayTickSource([ticks, step_ms] { return *ticks += step_ms; });
}

void LogStart() {
    const int32_t debug_log = ReadDebugLogSetting();
    if (debug_log == -1) {
        SetLogLevel(0);
    } else {
        SetLogLevel(debug_log);
        const platform::LocalTime now = platform::LocalTimeNow();
        LogPrint(1, nullptr, 0, "Start(%04d/%02d/%02d %02d:%02d:%02d)\n", now.year, now.month, now.day, now.hour,
                 now.minute, now.second);
    }
    LogPrint(1, nullptr, 0, "OrvikaServer start\n");
}

// Whoever holds the lock keeps this engine from serving: the log names it, so that a user can
// find a stopped or hung process that blocks every start.
void LogLockRefusal(const std::string& lock_name, uint32_t process_id, int error) {
    const std::optional<platform::ProcessId> holder = platform::InstanceLockHolder(lock_name);
    if (!holder) {
        LogPrint(1, nullptr, 0, "the lock %s of %08X cannot be taken (%s); this one ends\n", lock_name.c_str(),
                 process_id, std::strerror(error));
        return;
    }
    const std::optional<platform::ProcessStatus> status = platform::ReadProcessStatus(*holder);
    LogPrint(1, nullptr, 0, "process %u (%s, state %c) holds the lock %s of %08X; this one ends\n", *holder,
             status ? status->name.c_str() : "name unknown", status ? status->state : '?', lock_name.c_str(),
             process_id);
}

void Serve(uint32_t process_id, const platform::EndWatch& end_watch) {
    CPipeServer server;
    server.SetEndFd(end_watch.Fd());
    if (!server.Open(kEnginePipeBaseName, process_id)) return;
    ServeEnginePipe(server, process_id, ApplyPlayClockHook);
    server.Close();
}

}  // namespace

int main(int argc, char** argv) {
    // A write into a pipe whose reader is gone, or an output beyond the user's file size limit,
    // must fail (the job reports it), not end the engine.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    OpenLogStream("NUL");
    if (argc < 2) {
        std::printf("Version %s\n", GetOwnFileVersionString().c_str());
        std::fflush(stdout);
        CloseLogStream();
        return 0;
    }
    unsigned int process_id = 0;
    if (std::sscanf(argv[1], "%u", &process_id) != 1) process_id = 0;
    // Before any thread starts, so that all of them leave the two signals to the watch.
    const platform::EndWatch end_watch(process_id);
    LogStart();
    platform::SweepStaleIpcObjects();
    RouteProfileErrorsToLog();
    const std::string lock_name = BuildPipeLockName(kEnginePipeBaseName, process_id);
    const std::unique_ptr<platform::InstanceLock> lock = platform::InstanceLock::Acquire(lock_name);
    if (!lock) {
        LogLockRefusal(lock_name, process_id, errno);
        CloseLogStream();
        return kExitLockHeld;
    }
    Serve(process_id, end_watch);
    if (const std::string reason = end_watch.Reason(); !reason.empty())
        LogPrint(1, nullptr, 0, "OrvikaServer ends: %s\n", reason.c_str());
    CloseLogStream();
    return 0;
}
