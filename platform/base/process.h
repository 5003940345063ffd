#pragma once
#include <cstdint>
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

// Starts `executable` with `arguments` (argv[1..]) without waiting for it. The child is reaped
// in the background when it ends, so it never lingers as a zombie. Returns its id, or nothing
// when it could not be started (missing or not executable).
// The child gets this process's environment, only descriptors 0, 1 and 2, no blocked signal and
// every signal at its default action (SIGPIPE ignored here is not ignored there). Reaping is done
// by a thread that waits for this one child only: no SIGCHLD handler is installed and other
// children are left to their own waiters (a waitpid(-1) elsewhere may take this child first).
std::optional<ProcessId> StartProcess(const std::string& executable,
                                      const std::vector<std::string>& arguments);

// Ends a child that StartProcess started: waits up to wait_ms for it to end by itself, then asks it
// to end (SIGTERM, with SIGCONT so that a stopped process takes it), and when it has not ended
// grace_ms later kills it (SIGKILL). True once it has ended and was reaped; an id that is not a running child of
// this process is left alone (true). Blocks for at most wait_ms + grace_ms + 2 s.
bool EndChildProcess(ProcessId pid, uint32_t wait_ms, uint32_t grace_ms);

// Full path of the running program and the folder holding it (with a trailing '/').
std::string ExecutablePath();
std::string ExecutableFolder();

}  // namespace platform
