// libFuzzer target for the camera's HTTP answers. The input is one byte choosing the body cap of
// readBody (255: the picture cap, else byte * 64), then what the camera sends back on the
// connection (at most kMaxAnswer bytes; more is cut). A camera on a loopback connection sends it
// whole and ends its side before the camera link reads anything, so every reading is the same and
// none waits on time.
//
// The answer is read three ways: through CCamHttpStream in small pieces, through readBody, and as
// the second generation's picture (getSingleUpBody). Each is held against the others and against
// a strict reading written from RFC 9112 (http_answer_reference.h), and a malformed or short
// answer read past its head is never taken for a network failure; readBody gives no body for it
// and shows its failure once. See tests/fuzz/CMakeLists.txt.
// Seeds: tests/fuzz/corpus/camera_http_fuzz (build/bin/camera_fuzz_seeds tests/fuzz/corpus).
#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/camera/cam_http_stream.h"
#include "app/camera/http_protocol_base.h"
#include "app/camera/http_protocol_mk2.h"
#include "platform/net/testing/tcp_listener.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/http_answer_reference.h"

namespace {

constexpr size_t kMaxAnswer = 128 * 1024;
// Well under the reader's own limit of the head, so that the reference judges no head it refuses.
constexpr size_t kReferenceMaxHead = 60000;
// Bounds of waits that end at once unless the machine fails; never a time-out of the reading.
constexpr uint32_t kAcceptMs = 60000;
// A documentation address: never a real host, whatever the map (set before the first Open) does.
constexpr const char* kCameraHost = "192.0.2.1";

// The camera's side: every connection the camera link opens ends here; Answer takes the one just
// opened, reads its request and sends the answer whole before the link reads.
class LoopbackCamera {
public:
    LoopbackCamera() {
        fuzz::Check(listener_.Listen("127.0.0.1", 0) == 0, "cannot listen on the loopback");
        const uint16_t port = listener_.Port();
        CCamHttpStream::SetAddressMapForTesting(
            [port](const std::string&, uint16_t) { return std::make_pair(std::string("127.0.0.1"), port); });
        CHttpProtocolBase::SetNetworkErrorHandler([this](const std::string&) { ++network_errors_; });
    }

    void Answer(std::string_view answer) {
        connection_ = listener_.Accept(kAcceptMs);
        fuzz::Check(connection_.IsOpen(), "the camera link's connection did not come");
        // The request is read whole, so that closing this side never resets the connection.
        std::string request;
        char chunk[4096];
        int32_t error = 0;
        while (request.find("\r\n\r\n") == std::string::npos) {
            const int64_t n = connection_.Receive(chunk, sizeof(chunk), &error);
            fuzz::Check(n > 0, "the request did not come whole");
            request.append(chunk, static_cast<size_t>(n));
        }
        // A send buffer that holds the whole answer: Send returns without the reader.
        connection_.SetSendBufferSize(static_cast<int>(4 * kMaxAnswer));
        fuzz::Check(connection_.Send(answer.data(), answer.size(), &error) == static_cast<int64_t>(answer.size()),
                    "the answer could not be sent");
        ::shutdown(connection_.Handle(), SHUT_WR);
    }

    // Ends the connection without a TIME_WAIT left behind, after the link closed its side.
    void HangUp() {
        if (!connection_.IsOpen()) return;
        connection_.SetLingerReset();
        connection_.Close();
    }

    int NetworkErrors() const { return network_errors_; }

private:
    platform::TcpListener listener_;
    platform::TcpSocket connection_;
    int network_errors_ = 0;
};

LoopbackCamera& Camera() {
    static LoopbackCamera camera;
    return camera;
}

// The second generation's protocol with its requests answered by the loopback camera and no
// time-out on the reading (the answer is all there).
class AnsweredProtocol : public CHttpProtocolMk2 {
public:
    explicit AnsweredProtocol(std::string_view answer) : CHttpProtocolMk2(kCameraHost), answer_(answer) {}

    bool openRequest(CCamHttpStream& request, const ReadHttpFile_t& target, const char* agent, uint32_t) override {
        if (!CHttpProtocolMk2::openRequest(request, target, agent, 0)) return false;
        Camera().Answer(answer_);
        return true;
    }

private:
    std::string_view answer_;
};

void OpenAnswered(CCamHttpStream& stream, std::string_view answer) {
    fuzz::Check(stream.Open(kCameraHost, 80, "/DCIM/list", "Fuzz", "", 0), "cannot reach the loopback camera");
    Camera().Answer(answer);
}

// The answer as the reader hands it out in pieces of 1 to 13 bytes.
struct PieceReading {
    bool head = false;
    int status = 0;
    std::optional<int64_t> length;
    std::string body;
    bool network_failure = false;
    bool cut = false;  // the body after the head cannot be read to its end (short, or a bad chunk)
};

PieceReading ReadInPieces(std::string_view answer) {
    PieceReading reading;
    {
        CCamHttpStream stream;
        OpenAnswered(stream, answer);
        reading.head = stream.ReceiveResponse();
        if (reading.head) {
            reading.status = stream.StatusCode();
            reading.length = stream.ContentLength();
            char piece[16];
            for (size_t k = 0;; ++k) {
                const size_t asked = 1 + k % 13;
                const int64_t n = stream.Read(piece, asked);
                if (n <= 0) break;
                fuzz::Check(static_cast<size_t>(n) <= asked, "Read handed out more than asked");
                reading.body.append(piece, static_cast<size_t>(n));
                fuzz::Check(reading.body.size() <= answer.size(), "a body longer than the answer");
            }
            fuzz::Check(stream.Read(piece, sizeof(piece)) <= 0, "Read went on after the body's end");
            // The head is read once: asking again changes nothing.
            fuzz::Check(stream.ReceiveResponse() && stream.StatusCode() == reading.status,
                        "a second ReceiveResponse changed the answer");
        }
        reading.network_failure = stream.IsNetworkFailure();
        reading.cut = reading.head && stream.GetFailure() != CCamHttpStream::Failure::kNone && !reading.network_failure;
    }
    Camera().HangUp();
    return reading;
}

void CheckAgainstReference(std::string_view answer, const PieceReading& reading) {
    if (answer.find("\r\n\r\n") == std::string_view::npos)
        fuzz::Check(!reading.head, "an answer without a blank line was taken");
    if (reading.head) {
        // The status line is "HTTP/" and three characters, a blank, three digits, then a blank or its end.
        fuzz::Check(reading.status >= 0 && reading.status <= 999, "a status outside three digits");
        const std::string_view line = answer.substr(0, answer.find("\r\n"));
        fuzz::Check(line.size() >= 12 && line.substr(0, 5) == "HTTP/" && line[8] == ' ' &&
                        (line.size() == 12 || line[12] == ' '),
                    "a status line that is not one was taken");
        for (size_t i = 9; i < 12; ++i) fuzz::Check(line[i] >= '0' && line[i] <= '9', "a status code that is not three digits");
        fuzz::Check(!reading.network_failure, "an answer read past its head was taken for a network failure");
    }
    const std::optional<http_reference::Answer> reference = http_reference::Read(answer, kReferenceMaxHead);
    if (!reference) return;
    fuzz::Check(reading.head, "a well-formed head was refused");
    fuzz::Check(reading.status == reference->status, "the status differs from the reference");
    if (reference->content_length)
        fuzz::Check(reading.length == static_cast<int64_t>(*reference->content_length), "Content-Length differs from the reference");
    fuzz::Check(reading.body == reference->body, "the body differs from the reference");
}

// readBody with the cap chosen, against the piece reading.
void CheckReadBody(std::string_view answer, size_t cap, const PieceReading& reading) {
    const int errors_before = Camera().NetworkErrors();
    int64_t result = 0;
    std::string body = "unchanged";
    int status = -1;
    {
        AnsweredProtocol protocol(answer);
        CCamHttpStream stream;
        OpenAnswered(stream, answer);
        result = protocol.readBody(stream, &body, &status, cap);
    }
    Camera().HangUp();

    if (!reading.head) {
        fuzz::Check(result == -1 && status == -1, "readBody took an answer without a head");
        return;
    }
    int expected_shown = 0;
    fuzz::Check(status == reading.status, "readBody's status differs");
    if (reading.status < 200 || reading.status > 299) {
        fuzz::Check(result == -1, "readBody took an answer that is not a success");
    } else if (reading.status == 204) {
        fuzz::Check(result == 0, "readBody gave a body for 204");
    } else if ((reading.length && static_cast<uint64_t>(*reading.length) > cap) || reading.body.size() > cap) {
        fuzz::Check(result == CHttpProtocolBase::kBodyTooLarge, "readBody took a body beyond its cap");
    } else if (reading.cut) {
        fuzz::Check(result == -1, "readBody took a body that cannot be read to its end");
        expected_shown = 1;
    } else {
        fuzz::Check(result == static_cast<int64_t>(reading.body.size()) && body == reading.body,
                    "readBody's body differs from the piece reading");
    }
    fuzz::Check(Camera().NetworkErrors() - errors_before == expected_shown,
                "readBody showed a failure for an answer with a head it took, or not one for a body it could not read");
    if (result < 0) fuzz::Check(body == "unchanged", "readBody handed out a body with a failure");
}

// The picture port's single picture: with a Content-Length the body as readBody reads it, else
// the first part of the multipart stream: its "Content-length:" and blank line within the first
// 256 bytes, the picture 12 bytes after the blank line, as long as the part says.
int64_t ExpectedPicture(const PieceReading& reading, std::string* picture) {
    if (!reading.head || reading.status < 200 || reading.status > 299 || reading.status == 204) return -1;
    if (reading.length) {
        if (static_cast<uint64_t>(*reading.length) > CHttpProtocolBase::kMaxPictureBytes)
            return CHttpProtocolBase::kBodyTooLarge;
        if (reading.cut) return -1;
        *picture = reading.body;
        return static_cast<int64_t>(picture->size());
    }
    const std::string head = reading.body.substr(0, 256);
    const size_t length_at = head.find("Content-length:");
    const size_t blank_at = head.find("\r\n\r\n");
    if (length_at == std::string::npos || blank_at == std::string::npos) return -1;
    const long long length = std::strtoll(head.c_str() + length_at + 15, nullptr, 10);
    if (length < 0) return -1;
    if (static_cast<unsigned long long>(length) > CHttpProtocolBase::kMaxPictureBytes)
        return CHttpProtocolBase::kBodyTooLarge;
    const size_t picture_at = std::min(blank_at + 16, reading.body.size());
    *picture = reading.body.substr(picture_at, static_cast<size_t>(length));
    return static_cast<int64_t>(picture->size());
}

void CheckPicture(std::string_view answer, const PieceReading& reading) {
    const int errors_before = Camera().NetworkErrors();
    std::string body;
    int status = -1;
    int64_t result = 0;
    {
        AnsweredProtocol protocol(answer);
        result = protocol.getSingleUpBody({kCameraHost, CHttpProtocolMk2::kPicturePort, ""}, &body, &status);
    }
    Camera().HangUp();
    fuzz::Check(status == reading.status, "the picture's status differs");
    std::string expected;
    const int64_t expected_result = ExpectedPicture(reading, &expected);
    // A picture with its length is read as readBody reads it, which shows a body cut short.
    const bool shows_cut = expected_result == -1 && reading.cut && reading.length && reading.status >= 200 &&
                           reading.status <= 299 && reading.status != 204;
    if (reading.head)
        fuzz::Check(Camera().NetworkErrors() - errors_before == (shows_cut ? 1 : 0),
                    "the picture showed a failure, or did not show a body cut short");
    fuzz::Check(result == expected_result, "the picture's length differs");
    if (result >= 0) fuzz::Check(body == expected, "the picture differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Camera();  // every camera address leads to the loopback camera from here on
    const size_t cap = data[0] == 255 ? CHttpProtocolBase::kMaxPictureBytes : size_t{data[0]} * 64;
    const std::string_view answer(reinterpret_cast<const char*>(data + 1), std::min(size - 1, kMaxAnswer));

    const PieceReading reading = ReadInPieces(answer);
    CheckAgainstReference(answer, reading);
    CheckReadBody(answer, cap, reading);
    CheckPicture(answer, reading);
    return 0;
}
