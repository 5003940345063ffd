#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/process.h"
#include "platform/base/win_defs.h"
#include "platform/ipc/pipe_stream.h"

namespace platform {

// The serving end of a named pipe of one instance: a listening Unix-domain socket at `path`,
// with the creator's pid recorded beside it ("<path>.pid") so that a start-up sweep can remove
// a crashed creator's leftovers. The socket file is removed when the listener ends or accepts.
class PipeListener final {
public:
    // Starts listening at `path`. A leftover socket of a dead creator is replaced; one whose
    // creator still runs makes Create fail. Null on failure (errno set).
    static std::unique_ptr<PipeListener> Create(const std::string& path);
    ~PipeListener();
    PipeListener(const PipeListener&) = delete;
    PipeListener& operator=(const PipeListener&) = delete;

    // Waits for one client and returns its stream; then stops listening (one instance only).
    // Waits at most `timeout_ms` (INFINITE: no limit) and, in slices of IpcWaitSliceMs(), gives up
    // when process `peer` (0: no peer check) no longer runs; gives up at once when `end_fd` (-1:
    // none) is readable, as PipeStream::SetEndFd's. Null on time-out (errno ETIMEDOUT), peer gone
    // (ESRCH), end (ECANCELED) or error.
    std::unique_ptr<PipeStream> Accept(uint32_t timeout_ms = INFINITE, ProcessId peer = 0, int end_fd = -1);

    const std::string& path() const { return path_; }

private:
    PipeListener(int fd, std::string path);
    void StopListening();
    int fd_;
    std::string path_;
};

// The file beside a pipe socket that holds its creator's pid in decimal.
std::string PipePidFilePath(const std::string& socket_path);

}  // namespace platform
