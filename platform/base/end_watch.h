#pragma once
#include <signal.h>

#include <string>

#include "platform/base/process.h"

namespace platform {

// The signals that ask a program to end: SIGTERM and SIGINT.
sigset_t EndSignals();

// Tells a program that serves another one when it must end: SIGTERM or SIGINT arrived, or the
// process it serves ended. From then on Fd() is readable and stays so, so that a wait on a
// program's own descriptors (poll) ends on it too.
//
// Construct it on the main thread before any other thread starts: it blocks SIGTERM and SIGINT
// in the calling thread, threads made later inherit that, and so the signals never end the
// program at some arbitrary point nor interrupt a system call; they only mark the request. They
// stay blocked when the watch goes (a signal still pending is dropped at the program's exit).
// A program that never looks at the watch is no longer ended by those signals.
class EndWatch final {
public:
    // served: the process whose end also asks this one to end; 0 for none. Its end is seen at once
    // (a process descriptor); where the system has none, MustEnd() asks whether it still runs.
    explicit EndWatch(ProcessId served);
    ~EndWatch();
    EndWatch(const EndWatch&) = delete;
    EndWatch& operator=(const EndWatch&) = delete;

    // Readable once the program must end; -1 when the system gave no descriptor for it.
    int Fd() const { return epoll_fd_; }
    // Without waiting. Any thread.
    bool MustEnd() const;
    // What asked for the end, for the log ("SIGTERM", "SIGINT", "process 1234 ended"); empty while
    // nothing did.
    std::string Reason() const;

private:
    void markServedGone() const;
    bool servedGone() const;

    ProcessId served_;
    int epoll_fd_ = -1;   // holds the three below
    int signal_fd_ = -1;  // SIGTERM and SIGINT, while pending
    int pid_fd_ = -1;     // readable once the served process ended
    int gone_fd_ = -1;    // an event set when the served process was found gone without pid_fd_
};

}  // namespace platform
