/*
 * Performs one HTTP GET over a TCP socket and hands out the answer piece by piece. Open sends the
 * request, ReceiveResponse parses the head and picks the body mode, and Read follows that mode;
 * before the head is read the mode is kNone and Read returns 0. ReceiveMore appends arriving bytes
 * to pending_, from which ReadLine and ReadRaw take them, so body bytes that came along with the
 * head are not lost. The first failure is kept by Fail and makes Read return -1 until the next
 * Open clears it.
 */
#include "app/camera/cam_http_stream.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <iterator>
#include <mutex>

#include "platform/base/clock.h"
#include "platform/net/socket_error.h"
#include "resources/string_table.h"

namespace {

// Guards g_address_map, which all streams of the process share, whatever thread each runs on.
std::mutex g_map_mutex;
CCamHttpStream::AddressMap g_address_map;

// Longest single wait for data, so that a silent camera does not delay the cancel check by more
// than about 100 ms.
constexpr uint32_t kWaitSliceMs = 100;
// Bounds both the head as a whole and the unread bytes in which no line end has been found.
constexpr size_t kMaxHeadBytes = 64 * 1024;

// The sizes are compared first because std::equal takes only the start of b. The casts are needed
// since std::tolower is undefined for negative char values.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

// The result points into the caller's text and is valid only as long as that text is.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

}  // namespace

void CCamHttpStream::SetAddressMapForTesting(AddressMap map) {
    std::lock_guard lock(g_map_mutex);
    g_address_map = std::move(map);
}

std::string CCamHttpStream::EscapeTarget(std::string_view target) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(target.size());
    for (const char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        // A blank becomes %20 and byte 0xC3 becomes %C3. A percent sign passes unchanged, so a
        // target that is already escaped is not escaped twice.
        if (byte <= 0x20 || byte >= 0x7F) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    // An empty target becomes "/", and "a b" ends up as "/a%20b".
    if (out.empty() || out.front() != '/') out.insert(out.begin(), '/');
    return out;
}

bool CCamHttpStream::Fail(Failure failure, int32_t code) {
    // Later failures are ignored, so callers may report a general one after a precise one: when
    // ReceiveMore has recorded kNoAnswer, the Fail(at_end) in ReadLine leaves it in place.
    if (failure_ == Failure::kNone) {
        failure_ = failure;
        failure_code_ = code;
    }
    return false;
}

bool CCamHttpStream::IsNetworkFailure() const {
    switch (failure_) {
        case Failure::kConnect:
        case Failure::kSend:
        case Failure::kConnection:
        case Failure::kNoAnswer:
        case Failure::kDeadline:
        case Failure::kEndedEarly:
            return true;
        default:
            return false;
    }
}

uint32_t CCamHttpStream::TextIdOf(Failure failure) {
    switch (failure) {
        case Failure::kConnect: return kConnectTextId;
        case Failure::kSend: return kSendTextId;
        case Failure::kConnection: return kConnectionLostTextId;
        case Failure::kNoAnswer:
        case Failure::kDeadline: return kDeadlineTextId;
        case Failure::kEndedEarly: return kEndedEarlyTextId;
        case Failure::kMalformed: return kMalformedTextId;
        case Failure::kShortBody: return kShortBodyTextId;
        case Failure::kNone:
        case Failure::kCancelled: break;
    }
    return 0;
}

std::string CCamHttpStream::ErrorText() const {
    const uint32_t id = TextIdOf(failure_);
    if (id == 0) return {};
    std::string text = resources::LoadResString(id);
    if (failure_code_ != 0) text += " (" + std::to_string(failure_code_) + ")";
    return text;
}

std::string CCamHttpStream::LogText() const {
    // Indexed by the value of Failure, so the order must match the enum; the assertion below
    // checks only the count.
    static constexpr const char* kNames[] = {"none", "cannot connect", "cannot send the request", "connection failed",
                                             "no answer in time", "deadline passed", "connection ended early",
                                             "malformed answer", "body cut short", "cancelled"};
    static_assert(std::size(kNames) == static_cast<size_t>(Failure::kCancelled) + 1);
    std::string text = std::string(kNames[static_cast<size_t>(failure_)]) + " (" + host_ + ":" + std::to_string(port_) + ")";
    if (failure_code_ != 0) text += " error " + std::to_string(failure_code_);
    return text;
}

// Stored as a point in time, so all later waits share one budget. Neither Open nor Close resets
// it, so a stream used for another request needs a new call.
void CCamHttpStream::SetDeadline(uint32_t total_ms) {
    deadline_ms_ = total_ms != 0 ? platform::MonotonicMs() + total_ms : 0;
}

bool CCamHttpStream::Open(const std::string& host, uint16_t port, std::string_view target, std::string_view agent,
                          std::string_view headers, uint32_t timeout_ms) {
    Close();
    // Cleared here and not in Close, so that the failure can still be queried after the stream was
    // closed.
    failure_ = Failure::kNone;
    failure_code_ = 0;
    host_ = host;
    port_ = port;
    timeout_ms_ = timeout_ms;
    std::string connect_host = host;
    uint16_t connect_port = port;
    {
        std::lock_guard lock(g_map_mutex);
        // The map runs with the lock held, so it must not call SetAddressMapForTesting or Open.
        // Only the connection is redirected: the Host header and the log keep the address as
        // asked.
        if (g_address_map) std::tie(connect_host, connect_port) = g_address_map(host, port);
    }
    int32_t error = socket_.Open();
    // The send time-out also bounds the connection itself, which would otherwise wait for as long
    // as the system keeps trying.
    if (error == 0) socket_.SetSendTimeout(timeout_ms);
    if (error == 0) error = socket_.Connect(connect_host, connect_port);
    if (error != 0) return Fail(Failure::kConnect, error);
    socket_.SetSendTimeout(timeout_ms);
    socket_.SetReceiveTimeout(timeout_ms);

    std::string request = "GET " + EscapeTarget(target) + " HTTP/1.1\r\n";
    request += "Host: " + host + (port != 80 ? ":" + std::to_string(port) : std::string()) + "\r\n";
    if (!agent.empty()) request += "User-Agent: " + std::string(agent) + "\r\n";
    // Appended as given: a last line without its CR LF would run into the Connection header.
    request += headers;
    // Asks the camera to close after its answer, which is what ends a body that has neither length
    // nor chunks.
    request += "Connection: close\r\n\r\n";
    if (socket_.Send(request.data(), request.size(), &error) < 0)
        return Fail(Failure::kSend, error);
    return true;
}

bool CCamHttpStream::ReceiveMore() {
    // False stands for both a failure and a plain end; callers tell them apart with failed().
    if (failed() || end_of_stream_) return false;
    uint32_t waited_ms = 0;
    for (;;) {
        // Checked before the first wait too, so a cancel takes effect even when data is ready.
        if (cancel_check_ && cancel_check_()) {
            return Fail(Failure::kCancelled);
        }
        uint32_t slice_ms = kWaitSliceMs;
        if (deadline_ms_ != 0) {
            const uint64_t now = platform::MonotonicMs();
            if (now >= deadline_ms_) return Fail(Failure::kDeadline);
            // Shortens the last wait to what is left: 30 ms before the deadline it waits 30 ms,
            // not 100.
            slice_ms = static_cast<uint32_t>(std::min<uint64_t>(slice_ms, deadline_ms_ - now));
        }
        int32_t error = 0;
        const int ready = socket_.WaitReadable(slice_ms, &error);
        if (ready < 0) return Fail(Failure::kConnection, error);
        if (ready > 0) break;
        // Counts from zero in every call, so it measures the silence since the last bytes. It
        // grows by whole slices: a time-out of 250 ms fails after the third slice, at 300 ms.
        waited_ms += slice_ms;
        if (timeout_ms_ != 0 && waited_ms >= timeout_ms_) return Fail(Failure::kNoAnswer);
    }
    char chunk[65536];
    int32_t error = 0;
    const int64_t n = socket_.Receive(chunk, sizeof(chunk), &error);
    if (n < 0) return Fail(Failure::kConnection, error);
    if (n == 0) {
        // Remembered so that later calls return at once instead of waiting on a finished
        // connection.
        end_of_stream_ = true;
        return false;
    }
    pending_.append(chunk, static_cast<size_t>(n));
    return true;
}

bool CCamHttpStream::ReadLine(std::string& line, Failure at_end) {
    size_t end;
    // Searches from the front again after each receive, which also finds a CR LF split between two
    // of them.
    while ((end = pending_.find("\r\n")) == std::string::npos) {
        if (pending_.size() > kMaxHeadBytes) return Fail(Failure::kMalformed);
        if (!ReceiveMore()) return Fail(at_end);
    }
    line = pending_.substr(0, end);
    // Drops the line with its CR LF; what follows stays for the next ReadLine or ReadRaw.
    pending_.erase(0, end + 2);
    return true;
}

bool CCamHttpStream::ReceiveResponse() {
    if (head_received_) return true;
    if (failed() || !socket_.IsOpen()) return Fail(Failure::kSend);
    std::string line;
    if (!ReadLine(line, Failure::kEndedEarly)) return false;
    // "HTTP/1.x NNN reason": the code is three digits, then a blank or the end of the line.
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    // In "HTTP/1.1 200 OK" the blank is at index 8 and the code at 9 to 11, hence at least 12
    // characters.
    if (line.rfind("HTTP/", 0) != 0 || line.size() < 12 || line[8] != ' ' || !is_digit(line[9]) ||
        !is_digit(line[10]) || !is_digit(line[11]) || (line.size() > 12 && line[12] != ' '))
        return Fail(Failure::kMalformed);
    status_ = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    size_t head_bytes = line.size();
    for (;;) {
        if (!ReadLine(line, Failure::kEndedEarly)) return false;
        if (line.empty()) break;
        head_bytes += line.size();
        if (head_bytes > kMaxHeadBytes) return Fail(Failure::kMalformed);
        const size_t colon = line.find(':');
        // A line without a colon is skipped and does not fail the answer.
        if (colon == std::string::npos) continue;
        headers_.emplace_back(std::string(Trim(std::string_view(line).substr(0, colon))),
                              std::string(Trim(std::string_view(line).substr(colon + 1))));
    }
    // These answers carry no body, whatever their headers say. Otherwise chunked coding wins over
    // Content-Length, and without a usable length the body runs to the end of the connection.
    if (status_ == 204 || status_ == 304 || (status_ >= 100 && status_ < 200)) {
        mode_ = BodyMode::kNone;
    } else if (const auto coding = Header("Transfer-Encoding"); coding && EqualsNoCase(*coding, "chunked")) {
        mode_ = BodyMode::kChunked;
        // Zero makes the first Read begin with a chunk-size line.
        remaining_ = 0;
    } else if (const auto length = ContentLength()) {
        mode_ = BodyMode::kLength;
        remaining_ = *length;
    } else {
        mode_ = BodyMode::kUntilClose;
    }
    head_received_ = true;
    return true;
}

std::optional<std::string> CCamHttpStream::Header(std::string_view name) const {
    std::optional<std::string> value;
    for (const auto& [key, text] : headers_)
        if (EqualsNoCase(key, name)) value = text;
    return value;
}

std::optional<int64_t> CCamHttpStream::ContentLength() const {
    const auto text = Header("Content-Length");
    if (!text || text->empty()) return std::nullopt;
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The whole text must be a number: "12abc", "-5" and a value too large for 64 bits all give
    // nothing.
    if (ec != std::errc() || end != text->data() + text->size() || value < 0) return std::nullopt;
    return value;
}

int64_t CCamHttpStream::ReadRaw(void* buffer, size_t size) {
    // Receives only when nothing is buffered, so a call may return fewer bytes than asked. Zero
    // means the stream ended; the length and chunked modes turn that into kShortBody.
    if (pending_.empty() && !ReceiveMore()) return failed() ? -1 : 0;
    const size_t n = std::min(size, pending_.size());
    std::memcpy(buffer, pending_.data(), n);
    pending_.erase(0, n);
    return static_cast<int64_t>(n);
}

int64_t CCamHttpStream::Read(void* buffer, size_t size) {
    if (failed()) return -1;
    // Must come before the modes: a zero-byte ReadRaw would look like an ended stream and fail as
    // kShortBody.
    if (size == 0) return 0;
    switch (mode_) {
        case BodyMode::kNone:
            return 0;
        case BodyMode::kUntilClose:
            return ReadRaw(buffer, size);
        case BodyMode::kLength: {
            if (remaining_ == 0) return 0;
            // With 10 bytes remaining and a buffer of 4096 it asks for 10, so nothing beyond the
            // body is handed out.
            const int64_t n = ReadRaw(buffer, static_cast<size_t>(std::min<int64_t>(remaining_, static_cast<int64_t>(size))));
            if (n == 0) {
                Fail(Failure::kShortBody);
                return -1;
            }
            if (n > 0) remaining_ -= n;
            return n;
        }
        case BodyMode::kChunked: {
            if (chunks_done_) return 0;
            if (remaining_ == 0) {
                // A body broken off at a chunk line is short, like one broken off inside a chunk.
                std::string line;
                if (!ReadLine(line, Failure::kShortBody)) return -1;
                if (line.empty() && !ReadLine(line, Failure::kShortBody)) return -1;  // the CR LF after the previous chunk
                int64_t chunk_size = 0;
                // Cuts off a chunk extension: "1A;x=1" leaves "1A", which is 26 bytes.
                const std::string_view digits = Trim(std::string_view(line).substr(0, line.find(';')));
                const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), chunk_size, 16);
                if (ec != std::errc() || end != digits.data() + digits.size() || chunk_size < 0) {
                    Fail(Failure::kMalformed);
                    return -1;
                }
                // The zero chunk ends the body; trailer lines after it stay unread.
                if (chunk_size == 0) {
                    chunks_done_ = true;
                    return 0;
                }
                remaining_ = chunk_size;
            }
            const int64_t n = ReadRaw(buffer, static_cast<size_t>(std::min<int64_t>(remaining_, static_cast<int64_t>(size))));
            if (n == 0) {
                Fail(Failure::kShortBody);
                return -1;
            }
            if (n > 0) remaining_ -= n;
            return n;
        }
    }
    return -1;
}

// Resets what belongs to one answer. The failure, the deadline, the cancel check and the address
// stay.
void CCamHttpStream::Close() {
    socket_.Close();
    pending_.clear();
    end_of_stream_ = false;
    status_ = 0;
    head_received_ = false;
    headers_.clear();
    mode_ = BodyMode::kNone;
    remaining_ = 0;
    chunks_done_ = false;
}
