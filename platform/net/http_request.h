#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/net/http_session.h"

namespace platform {

// One HTTP request in the manner of WinHTTP: open it with a verb and a URL, Send the headers with
// the first part of the body (all of it, or none) and the body's total length, WriteData the rest
// in pieces, ReceiveResponse, then read the status, the headers and the body.
//
// Each call blocks the calling thread until its step is done or failed; the session's time-outs
// and cancel switch bound every wait. After a failure the request is finished: later calls return
// false. ErrorText tells what failed (never the headers or the body, which may hold secrets).
// One thread at a time; HttpSession::Cancel may come from any thread.
class HttpRequest {
public:
    // The session must outlive the request. An unusable URL (see HttpUrl::Parse, and plain http to
    // a host that is not a loopback one) makes a request that fails on Send.
    HttpRequest(HttpSession& session, std::string_view verb, std::string_view url);
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // headers: lines separated by CR LF (empty lines are skipped). total_length: the whole body's
    // length in bytes (at least body.size()); the rest follows through WriteData. A header
    // "Content-Length" given here replaces the one made from total_length. Returns once the
    // request has started and `body` was handed over.
    bool Send(std::string_view headers, std::span<const uint8_t> body, uint64_t total_length);
    bool Send(std::string_view headers, std::string_view body = {});

    // Hands the next part of the body over; returns once the connection has taken all of it.
    // False when the request failed, or the peer answered or closed before taking it all.
    bool WriteData(std::span<const uint8_t> data);

    // Waits for the whole response (status, headers, body). False when no response came; a
    // response that came before the body was complete is still received.
    bool ReceiveResponse();

    // Of the received response: the status (0 before one came), a header's value (the last one of
    // that name, name without regard to case), and the body.
    int StatusCode() const;
    std::optional<std::string> ResponseHeader(std::string_view name) const;
    const std::string& ResponseBody() const;

    // Bytes of the body the connection has taken so far.
    uint64_t BytesSent() const;
    // Called on the calling thread whenever more of the body was taken: (bytes sent, total).
    void SetProgressCallback(std::function<void(uint64_t sent, uint64_t total)> callback);

    std::string ErrorText() const;

    // Response bodies larger than this fail the request (a hostile peer cannot fill the memory).
    static constexpr size_t kMaxResponseBody = 16u << 20;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
