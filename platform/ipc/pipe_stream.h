#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// One connected end of a named pipe (a Unix-domain stream socket). Records written with Write
// arrive whole through Read however the socket splits them. Writing to a peer that has gone
// fails (false) and never raises SIGPIPE. One reader thread and one writer thread may use the
// same stream at once.
class PipeStream final {
public:
    // Connects to the listener at `path`: one attempt, no wait. Null when nobody listens there.
    static std::unique_ptr<PipeStream> Connect(const std::string& path);
    explicit PipeStream(int fd);  // takes ownership of a connected socket
    ~PipeStream();
    PipeStream(const PipeStream&) = delete;
    PipeStream& operator=(const PipeStream&) = delete;

    // Reads exactly `size_bytes` unless the peer closes or dies first (end of file) or an error
    // occurs; returns the bytes read, so a whole record is a return equal to `size_bytes`.
    // Blocks while the peer runs and sends nothing.
    size_t Read(void* data, size_t size_bytes);
    // Writes all `size_bytes`; false when the peer is gone or on error.
    bool Write(const void* data, size_t size_bytes);

    // A descriptor whose readiness (POLLIN) ends the stream's waits, as an end request of the
    // program (platform::EndWatch) does: once it is readable Read returns what it had without
    // reading more, and a Write that would block fails. -1 (the default): waits end only with the
    // peer. Set it before another thread uses the stream; the caller keeps the descriptor open.
    void SetEndFd(int fd) { end_fd_ = fd; }

    // Ends a Read or Write blocked in another thread (they return what they had done) and makes
    // later ones fail at once; the descriptor stays open until the stream is destroyed. For a peer
    // that lives but no longer reads or writes.
    void Shutdown();

    // The socket descriptor, for log lines.
    int NativeHandle() const { return fd_; }

private:
    // Waits until the socket is ready for `events` (true) or the end descriptor is readable
    // (false, checked first).
    bool waitReady(short events) const;

    int fd_;
    int end_fd_ = -1;
};

}  // namespace platform
