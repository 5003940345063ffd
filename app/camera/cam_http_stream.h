#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net/tcp_socket.h"

// One plain HTTP/1.1 GET to a camera, read as a stream: the camera's own web server on its access
// point speaks only plain http, its files may be far larger than memory, and its picture port
// answers with a multipart stream that never ends, so the body is read piece by piece.
//
// Open connects and sends the request; ReceiveResponse reads the status line and the headers;
// Read hands out the body (Content-Length, chunked, or up to the end of the connection). Every
// wait is bounded by the time-out given to Open (the longest silence, also of the connection) and
// by the cancel check; SetDeadline bounds the whole exchange, so that a camera that sends a byte
// now and then cannot hold the reader for ever. One thread at a time.
class CCamHttpStream {
public:
    CCamHttpStream() = default;
    ~CCamHttpStream() = default;
    CCamHttpStream(const CCamHttpStream&) = delete;
    CCamHttpStream& operator=(const CCamHttpStream&) = delete;

    // host: an IPv4 address. target: object path and query as the camera expects them; bytes
    // that cannot stand in a request line (controls, blanks, non-ASCII) are sent percent-encoded.
    // headers: further header lines, each ending with CR LF. False when the connection or the
    // send failed (see ErrorText, IsNetworkFailure).
    bool Open(const std::string& host, uint16_t port, std::string_view target, std::string_view agent,
              std::string_view headers, uint32_t timeout_ms);

    // Reads the status line and the headers. False when none came or they are malformed. Once
    // they came, later calls return true at once and read nothing (the body stays unread).
    bool ReceiveResponse();

    int StatusCode() const { return status_; }
    // The last header of that name (without regard to case).
    std::optional<std::string> Header(std::string_view name) const;
    // The Content-Length as a number; nothing when absent or not a number.
    std::optional<int64_t> ContentLength() const;

    // Up to `size` bytes of the body. 0 at its end, -1 on a failure.
    int64_t Read(void* buffer, size_t size);

    // Called while waiting; true ends the wait and fails the step (IsCancelled then holds).
    void SetCancelCheck(std::function<bool()> check) { cancel_check_ = std::move(check); }
    bool IsCancelled() const { return failure_ == Failure::kCancelled; }

    // From now on, reading must be over within total_ms (0: no deadline); Open keeps it. Reading
    // beyond it fails as a network failure (Failure::kDeadline).
    void SetDeadline(uint32_t total_ms);

    // What failed. The network failures (the camera out of reach or silent) come first; the others
    // are answers that cannot be used (a body that ended before its length keeps the bytes read
    // so far, which are valid).
    enum class Failure {
        kNone,
        kConnect,     // no connection (system error number)
        kSend,        // the request was not sent (system error number)
        kConnection,  // the connection failed while the answer came (system error number)
        kNoAnswer,    // silent for the whole time-out
        kDeadline,    // the whole answer took longer than its deadline
        kEndedEarly,  // the camera closed the connection before its answer's head was complete
        kMalformed,   // a status line, header or chunk that cannot be read
        kShortBody,   // the body ended before its length, or inside a chunk
        kCancelled,
    };
    Failure GetFailure() const { return failure_; }
    // The system's error number of the failure (a Winsock number), 0 when it has none.
    int32_t FailureCode() const { return failure_code_; }
    bool IsNetworkFailure() const;
    // The failure as the user reads it, in the user's language: its string-table text, followed by
    // the system's error number in brackets when it has one. Empty without a failure or when
    // cancelled.
    std::string ErrorText() const;
    // The same in English with the camera's address, for the log.
    std::string LogText() const;
    // The string-table text of a failure kind (0 for kNone and kCancelled).
    static uint32_t TextIdOf(Failure failure);
    // The string-table texts of the failures.
    static constexpr uint32_t kDeadlineTextId = 2012;
    static constexpr uint32_t kConnectionLostTextId = 2013;
    static constexpr uint32_t kConnectTextId = 2030;
    static constexpr uint32_t kSendTextId = 2031;
    static constexpr uint32_t kEndedEarlyTextId = 2032;
    static constexpr uint32_t kMalformedTextId = 2033;
    static constexpr uint32_t kShortBodyTextId = 2034;

    void Close();

    // Test hook: where a camera address and port really lead (for example to a peer on
    // 127.0.0.1). Empty restores the direct connection. Process-wide.
    using AddressMap = std::function<std::pair<std::string, uint16_t>(const std::string& host, uint16_t port)>;
    static void SetAddressMapForTesting(AddressMap map);

    // The target as it goes on the request line.
    static std::string EscapeTarget(std::string_view target);

private:
    enum class BodyMode { kNone, kLength, kChunked, kUntilClose };

    // Appends what arrives next to pending_. False at the end of the stream or on a failure.
    bool ReceiveMore();
    // Keeps the first failure of the exchange; false.
    bool Fail(Failure failure, int32_t code = 0);
    bool failed() const { return failure_ != Failure::kNone; }
    int64_t ReadRaw(void* buffer, size_t size);
    // A line ending with CR LF, without them. An end of the stream before it fails the step with
    // `at_end` (kEndedEarly in the head, kShortBody in a chunked body).
    bool ReadLine(std::string& line, Failure at_end);

    platform::TcpSocket socket_;
    uint32_t timeout_ms_ = 30000;
    std::string pending_;  // received but not yet handed out
    bool end_of_stream_ = false;
    int status_ = 0;
    bool head_received_ = false;
    std::vector<std::pair<std::string, std::string>> headers_;
    BodyMode mode_ = BodyMode::kNone;
    int64_t remaining_ = 0;      // of the body (kLength) or of the current chunk (kChunked)
    bool chunks_done_ = false;
    std::function<bool()> cancel_check_;
    uint64_t deadline_ms_ = 0;  // platform::MonotonicMs() value; 0 for none
    Failure failure_ = Failure::kNone;
    int32_t failure_code_ = 0;
    std::string host_;  // the camera's address as asked, for the log
    uint16_t port_ = 0;
};
