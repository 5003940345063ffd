#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

using ProcessId = uint32_t;

ProcessId CurrentProcessId();
ProcessId ParentProcessId();

// True while a process of that id exists (a zombie counts as ended).
bool IsProcessAlive(ProcessId pid);

// What the system tells of a process: its program name (as the kernel keeps it, at most 15
// characters) and its state ('R' running, 'S' sleeping, 'T' stopped, 'Z' ended, ...). Nothing when
// there is no such process or the system does not tell.
struct ProcessStatus {
    std::string name;
    char state = '?';
};
std::optional<ProcessStatus> ReadProcessStatus(ProcessId pid);

// How a child ended: its exit code, or the signal that ended it.
struct ProcessEnd {
    int exit_code = -1;  // -1 when a signal ended it
    int signal = 0;      // 0 when it exited
};
// "exit code 127", "signal 9 (Killed)": for the log.
std::string DescribeProcessEnd(const ProcessEnd& end);

// Starts `executable` with `arguments` (argv[1..]) without waiting for it. The child is reaped
// in the background when it ends, so it never lingers as a zombie. Returns its id, or nothing
// when it could not be started (missing or not executable). `on_end`, when given, is called with
// how the child ended, once it has been reaped, on the thread that reaped it (never for a child
// that was not started); it must not wait for this process's other work.
// The child gets this process's environment, only descriptors 0, 1 and 2, no blocked signal and
// every signal at its default action (SIGPIPE ignored here is not ignored there). Reaping is done
// by a thread that waits for this one child only: no SIGCHLD handler is installed and other
// children are left to their own waiters (a waitpid(-1) elsewhere may take this child first).
std::optional<ProcessId> StartProcess(const std::string& executable,
                                      const std::vector<std::string>& arguments,
                                      std::function<void(const ProcessEnd&)> on_end = {});

// How EndChildProcess ended a child.
enum class ChildEnding {
    kByItself,    // within wait_ms, or it was not a running child of this process
    kTerminated,  // after SIGTERM, within grace_ms
    kKilled,      // by SIGKILL: whatever it would have cleaned up on SIGTERM is still there
    kNotEnded,    // still not reaped 2 s after SIGKILL (a process stuck in the kernel)
};

// Ends a child that StartProcess started: waits up to wait_ms for it to end by itself, then asks it
// to end (SIGTERM, with SIGCONT so that a stopped process takes it), and when it has not ended
// grace_ms later kills it (SIGKILL). An id that is not a running child of this process is left
// alone (kByItself). Blocks for at most wait_ms + grace_ms + 2 s.
ChildEnding EndChildProcess(ProcessId pid, uint32_t wait_ms, uint32_t grace_ms);

// Full path of the running program and the folder holding it (with a trailing '/').
std::string ExecutablePath();
std::string ExecutableFolder();

}  // namespace platform
