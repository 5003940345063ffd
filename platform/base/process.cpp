#include "platform/base/process.h"

#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <set>
#include <thread>

extern char** environ;

namespace platform {

namespace {

// How long a killed child may take to be reaped.
constexpr uint32_t kKillReapMs = 2000;

// Children started here that have not been reaped yet. A child stays listed until the moment it is
// reaped, under the lock, so a listed id always names our child and never a newer process.
struct Children {
    std::mutex lock;
    std::condition_variable reaped;
    std::set<pid_t> running;
};

Children& OurChildren() {
    static Children* children = new Children();  // never destroyed: reaper threads may outlive statics
    return *children;
}

// Spawns the child and reports its id (or -1) through `spawned`, then stays to reap it. Waiting for
// this one pid only leaves other children to their own waiters, and needs no SIGCHLD handler.
void SpawnAndReap(std::string executable, std::vector<std::string> arguments,
                  std::function<void(const ProcessEnd&)> on_end, std::promise<pid_t> spawned) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(executable.data());
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with every signal unblocked and at its default action, whatever this
    // process ignores (SIGPIPE) or this thread blocks.
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    sigdelset(&signals, SIGKILL);
    sigdelset(&signals, SIGSTOP);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // No descriptor of ours (sockets, pipe ends, lock files) may outlive us in the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif

    Children& children = OurChildren();
    pid_t pid = -1;
    int error = 0;
    {
        std::lock_guard<std::mutex> guard(children.lock);
        error = posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environ);
        if (error == 0) children.running.insert(pid);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    spawned.set_value(error == 0 ? pid : -1);
    if (error != 0) return;

    // Waits for the end without reaping, so that the id stays ours until it leaves the list.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    int status = 0;
    {
        std::lock_guard<std::mutex> guard(children.lock);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        children.running.erase(pid);
        children.reaped.notify_all();
    }
    if (!on_end) return;
    ProcessEnd end;
    if (WIFEXITED(status)) {
        end.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
    }
    on_end(end);
}

// Waits up to timeout_ms for the child to be reaped; true when it was (or was never ours).
bool WaitReaped(Children& children, std::unique_lock<std::mutex>& guard, pid_t pid, uint32_t timeout_ms) {
    return children.reaped.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                                    [&] { return !children.running.contains(pid); });
}

}  // namespace

ProcessId CurrentProcessId() { return static_cast<ProcessId>(getpid()); }

ProcessId ParentProcessId() { return static_cast<ProcessId>(getppid()); }

std::optional<ProcessStatus> ReadProcessStatus(ProcessId pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
    FILE* file = std::fopen(path, "re");
    if (file == nullptr) return std::nullopt;
    char line[512];
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    if (!read) return std::nullopt;
    // "pid (comm) state ...": comm may itself hold ") ", so the state follows the last ')'.
    const char* open = std::strchr(line, '(');
    const char* close = std::strrchr(line, ')');
    if (open == nullptr || close == nullptr || close < open || close[1] != ' ' || close[2] == '\0') return std::nullopt;
    return ProcessStatus{std::string(open + 1, close), close[2]};
}

bool IsProcessAlive(ProcessId pid) {
    if (pid == 0 || pid > static_cast<ProcessId>(INT_MAX)) return false;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
    // The process exists; a zombie (ended, not yet reaped) counts as ended.
    const std::optional<ProcessStatus> status = ReadProcessStatus(pid);
    return !status || (status->state != 'Z' && status->state != 'X' && status->state != 'x');
}

std::string DescribeProcessEnd(const ProcessEnd& end) {
    if (end.signal == 0) return "exit code " + std::to_string(end.exit_code);
    const char* name = strsignal(end.signal);
    return "signal " + std::to_string(end.signal) + (name != nullptr ? std::string(" (") + name + ")" : std::string());
}

std::optional<ProcessId> StartProcess(const std::string& executable,
                                      const std::vector<std::string>& arguments,
                                      std::function<void(const ProcessEnd&)> on_end) {
    std::promise<pid_t> spawned;
    std::future<pid_t> pid = spawned.get_future();
    try {
        std::thread(SpawnAndReap, executable, arguments, std::move(on_end), std::move(spawned)).detach();
    } catch (const std::system_error&) {
        return std::nullopt;  // without a reaper thread nothing is started
    }
    const pid_t child = pid.get();
    if (child <= 0) return std::nullopt;
    return static_cast<ProcessId>(child);
}

ChildEnding EndChildProcess(ProcessId pid, uint32_t wait_ms, uint32_t grace_ms) {
    if (pid == 0 || pid > static_cast<ProcessId>(INT_MAX)) return ChildEnding::kByItself;
    const pid_t child = static_cast<pid_t>(pid);
    Children& children = OurChildren();
    std::unique_lock<std::mutex> guard(children.lock);
    if (WaitReaped(children, guard, child, wait_ms)) return ChildEnding::kByItself;
    kill(child, SIGTERM);
    kill(child, SIGCONT);  // a stopped process takes its SIGTERM only once it runs
    if (WaitReaped(children, guard, child, grace_ms)) return ChildEnding::kTerminated;
    kill(child, SIGKILL);  // ends a stopped process too
    return WaitReaped(children, guard, child, kKillReapMs) ? ChildEnding::kKilled : ChildEnding::kNotEnded;
}

std::string ExecutablePath() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    std::string result(path, static_cast<size_t>(length));
    // A program rebuilt while it runs reads as "<path> (deleted)"; its folder is still the one.
    const std::string deleted = " (deleted)";
    if (result.size() > deleted.size() &&
        result.compare(result.size() - deleted.size(), deleted.size(), deleted) == 0) {
        result.resize(result.size() - deleted.size());
    }
    return result;
}

std::string ExecutableFolder() {
    const std::string path = ExecutablePath();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash + 1);
}

}  // namespace platform
