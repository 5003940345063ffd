// How the camera link reads its cameras' HTTP answers: the status line, a chunked body cut off
// by the camera, and a picture-port answer that carries its own length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/camera/cam_http_stream.h"
#include "app/camera/http_protocol_base.h"
#include "app/camera/http_protocol_mk2.h"
#include "resources/string_table.h"
#include "tests/app/camera/files/fake_camera_http.h"

using fake_camera::Connection;
using fake_camera::Request;

namespace {

constexpr const char* kCamera = "192.168.1.1";

// Records the network errors the camera link would show.
class ShownErrors {
public:
    ShownErrors() {
        CHttpProtocolBase::SetNetworkErrorHandler([this](const std::string& text) { texts.push_back(text); });
    }
    ~ShownErrors() { CHttpProtocolBase::SetNetworkErrorHandler(nullptr); }
    std::vector<std::string> texts;  // filled on the calling thread (readBody runs there)
};

// A camera that sends `answer` to every request and closes.
struct AnsweringCamera {
    explicit AnsweringCamera(const std::string& answer)
        : server([answer](const Request&, Connection& c) { c.Write(answer); }), redirect(server.Port()) {}
    fake_camera::Server server;
    fake_camera::AddressRedirect redirect;
};

bool OpenTo(CCamHttpStream& stream) {
    return stream.Open(kCamera, 80, "/", "Test", "", CHttpProtocolBase::kTimeoutMs);
}

}  // namespace

// The status code is three digits followed by a blank or the end of the line; anything else is
// not an answer, so that no check of the status ("at least 400") can be passed by a sign or an
// extra digit.
TEST(CamHttpAnswers, StatusLineCarriesExactlyThreeDigits) {
    const struct {
        const char* line;
        int status;  // 0: refused
    } cases[] = {
        {"HTTP/1.1 200 OK", 200},
        {"HTTP/1.0 404 Not Found", 404},
        {"HTTP/1.1 204", 204},
        {"HTTP/1.1 500 ", 500},
        {"HTTP/1.1 -12 Odd", 0},
        {"HTTP/1.1 +99 Odd", 0},
        {"HTTP/1.1 2000 OK", 0},
        {"HTTP/1.1 20x OK", 0},
        {"HTTP/1.1 20", 0},
        {"HTTP/1.1  200 OK", 0},
        {"ICY 200 OK", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        AnsweringCamera camera(std::string(c.line) + "\r\nContent-Length: 2\r\n\r\nok");
        CCamHttpStream stream;
        ASSERT_TRUE(OpenTo(stream));
        EXPECT_EQ(stream.ReceiveResponse(), c.status != 0);
        if (c.status == 0) {
            EXPECT_FALSE(stream.IsNetworkFailure());
            EXPECT_EQ(stream.GetFailure(), CCamHttpStream::Failure::kMalformed);
        } else {
            EXPECT_EQ(stream.StatusCode(), c.status);
        }
    }
}

// A chunked body that the camera breaks off anywhere is a short body, like one cut inside a
// chunk: no body comes of it (its last piece is not the camera's whole answer) and the user is
// told that the answer ended early.
TEST(CamHttpAnswers, ChunkedBodyCutOffIsNoAnswer) {
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const char* const bodies[] = {
        "5\r\nhel",             // inside a chunk
        "5\r\nhello",           // before the CR LF after the chunk
        "5\r\nhello\r",         // inside that CR LF
        "5\r\nhello\r\n",       // before the next chunk line
        "5\r\nhello\r\n3",      // inside the next chunk line
        "5\r\nhello\r\n3;x=1\r",
        "",                      // before the first chunk line
    };
    for (const char* cut : bodies) {
        SCOPED_TRACE(cut);
        AnsweringCamera camera(head + cut);
        ShownErrors errors;
        CHttpProtocolMk2 protocol(kCamera);
        CCamHttpStream stream;
        ASSERT_TRUE(OpenTo(stream));
        std::string body = "unchanged";
        int status = 0;
        EXPECT_EQ(protocol.readBody(stream, &body, &status), -1);
        EXPECT_EQ(body, "unchanged");
        EXPECT_EQ(status, 200);
        EXPECT_FALSE(stream.IsNetworkFailure());
        EXPECT_EQ(errors.texts, std::vector<std::string>{resources::LoadResString(CCamHttpStream::kShortBodyTextId)});
    }
}

// The picture port of a second-generation camera may answer a single picture with its length
// rather than a multipart stream: the body is that picture.
TEST(CamHttpAnswers, PicturePortAnswerWithLengthIsThePicture) {
    const std::string picture = fake_camera::MakeJpeg(16, 8);
    for (const std::string& answer : {fake_camera::Reply(200, picture),
                                      "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                          std::to_string(picture.size()) + "\r\n\r\n" + picture + "trailing bytes"}) {
        AnsweringCamera camera(answer);
        ShownErrors errors;
        CHttpProtocolMk2 protocol(kCamera);
        std::string body;
        int status = 0;
        EXPECT_EQ(protocol.getSingleUpBody({kCamera, CHttpProtocolMk2::kPicturePort, ""}, &body, &status),
                  static_cast<int64_t>(picture.size()));
        EXPECT_EQ(status, 200);
        EXPECT_EQ(body, picture);
        EXPECT_TRUE(errors.texts.empty());
    }
}
