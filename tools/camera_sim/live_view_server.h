#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/testing/tcp_listener.h"

// A camera's live-view web server on 127.0.0.1 for tests: every connection's GET is recorded and
// answered with the status and body a route chooses, after which the connection stays open (as a
// live stream between parts: a CR LF every 200 ms), stays open and silent, is closed, or is reset;
// or the answer never ends (Trickle).
class LiveViewServer {
public:
    struct Request {
        std::string line;    // "GET /?cmd=liveview&type=start HTTP/1.1"
        std::string target;  // "/?cmd=liveview&type=start"
        std::string agent;   // the User-Agent header
        std::string contentType;
    };
    // Repeat: as KeepOpen, with the body sent again each time (the next picture of a live stream).
    // BackToBack: as Repeat, the body sent again as soon as the client has taken the last one; a
    // client that takes nothing for a second is given up (the connection is closed).
    // Trickle: the status line and then, one byte every 200 ms, a header line that never ends (a
    // camera that starts its answer and never finishes it); the status and body are not used.
    enum class End { KeepOpen, Silent, Close, Reset, Repeat, BackToBack, Trickle };
    struct Reply {
        int status = 200;
        std::string body;
        End end = End::KeepOpen;
    };
    using Route = std::function<Reply(const Request& request)>;

    LiveViewServer();
    // Ends every connection (kept-open ones are closed) and joins their threads.
    ~LiveViewServer();
    LiveViewServer(const LiveViewServer&) = delete;
    LiveViewServer& operator=(const LiveViewServer&) = delete;

    uint16_t Port() const { return listener_.Port(); }
    // Answers every later request (default: 404 with an empty body, then closed).
    void SetRoute(Route route);

    std::vector<Request> Requests() const;
    // Waits until `count` requests have come; false on time-out.
    bool WaitForRequests(size_t count, uint32_t timeout_ms = 5000) const;
    // Waits until `count` connections have been closed by the client; false on time-out.
    bool WaitForClientCloses(size_t count, uint32_t timeout_ms = 5000) const;

    // One part of each framing: the first form's "Content-Length: n" CR LF and the bytes; the
    // second form's length line, a blank line, a 12-byte frame header and the payload.
    static std::string FirstFormPart(const std::vector<uint8_t>& picture);
    static std::string SecondFormPart(const std::vector<uint8_t>& payload, const std::string& lengthName = "Content-Length");

private:
    void AcceptLoop();
    void Serve(std::shared_ptr<platform::TcpSocket> socket);

    platform::TcpListener listener_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    Route route_;
    std::vector<Request> requests_;
    size_t clientCloses_ = 0;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};
