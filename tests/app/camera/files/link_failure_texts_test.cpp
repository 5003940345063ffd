// The camera link's failures reach the user in the user's language: every kind of failure of a
// camera's answer has its text in the string tables, followed by the system's error number in
// brackets where there is one, never an English text of the link's own.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "app/camera/cam_http_stream.h"
#include "app/camera/http_playback.h"
#include "app/camera/http_protocol_base.h"
#include "resources/string_table.h"
#include "tests/app/camera/files/fake_camera_http.h"

using fake_camera::Connection;
using fake_camera::Request;
using Failure = CCamHttpStream::Failure;

namespace {

// The texts in Japanese for the test's life.
class Japanese {
public:
    Japanese() { resources::SetStringLanguage("ja"); }
    ~Japanese() { resources::SetStringLanguage("en"); }
};

bool HasLatinLetters(const std::string& text) {
    for (const char c : text)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    return false;
}

// The text a failure of that kind and number shows.
std::string Expected(Failure failure, int32_t code) {
    std::string text = resources::LoadResString(CCamHttpStream::TextIdOf(failure));
    if (code != 0) text += " (" + std::to_string(code) + ")";
    return text;
}

uint16_t ClosedPort() {
    fake_camera::Server gone([](const Request&, Connection&) {});
    return gone.Port();
}

}  // namespace

// Each way a camera's answer fails, from a peer that answers so on the wire.
TEST(LinkFailureTexts, EachFailureOfAnAnswerHasItsTextInTheUsersLanguage) {
    const Japanese japanese;
    struct Case {
        const char* name;
        fake_camera::Handler answer;  // null: nobody listens
        Failure failure;
        int32_t code;
        bool network;
    };
    const Case cases[] = {
        {"refused", nullptr, Failure::kConnect, 10061, true},
        {"closed without a word", [](const Request&, Connection&) {}, Failure::kEndedEarly, 0, true},
        {"reset", [](const Request&, Connection& c) { c.Reset(); }, Failure::kConnection, 10054, true},
        {"silent", [](const Request&, Connection& c) { c.WaitForClose(); }, Failure::kNoAnswer, 0, true},
        {"four-digit status", [](const Request&, Connection& c) { c.Write("HTTP/1.1 2000 OK\r\n\r\n"); }, Failure::kMalformed, 0,
         false},
        {"body shorter than its length",
         [](const Request&, Connection& c) { c.Write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"); }, Failure::kShortBody, 0,
         false},
        {"chunked body cut off", [](const Request&, Connection& c) { c.Write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab"); },
         Failure::kShortBody, 0, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::unique_ptr<fake_camera::Server> server;
        if (test.answer) server = std::make_unique<fake_camera::Server>(test.answer);
        CCamHttpStream stream;
        // Only the silent peer is meant to run into the time-out; the others get one a loaded machine
        // cannot reach before their answer.
        const uint32_t timeoutMs = test.failure == Failure::kNoAnswer ? 500 : 10000;
        bool read = stream.Open("127.0.0.1", server ? server->Port() : ClosedPort(), "/", "Playback", "", timeoutMs);
        read = read && stream.ReceiveResponse();
        char body[64];
        while (read) {
            const int64_t n = stream.Read(body, sizeof(body));
            read = n > 0;
        }
        EXPECT_EQ(stream.GetFailure(), test.failure);
        EXPECT_EQ(stream.FailureCode(), test.code);
        EXPECT_EQ(stream.IsNetworkFailure(), test.network);
        const std::string text = stream.ErrorText();
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text, Expected(test.failure, test.code));
        EXPECT_FALSE(HasLatinLetters(text)) << text;
    }
}

// What the user reads in the message box: the request's failure, and the refusal of a file list
// too large to take, both in Japanese.
TEST(LinkFailureTexts, TheMessageBoxShowsTheUsersLanguage) {
    const Japanese japanese;
    fake_camera::EventQueue<std::string> shown;
    CHttpProtocolBase::SetNetworkErrorHandler([&](const std::string& text) { shown.Push(text); });
    fake_camera::EventQueue<int> lists;
    const auto list = [&](uint16_t port) {
        fake_camera::AddressRedirect redirect(port);
        CHttpPlayback playback;
        playback.SetProduct(2, std::nullopt);
        playback.GetFileList([](int count, std::unique_ptr<reviewfileinfo::FileInfo_t[]>, void* user) {
            static_cast<fake_camera::EventQueue<int>*>(user)->Push(count);
        }, &lists);
        int count = 0;
        EXPECT_TRUE(lists.Pop(&count));
        EXPECT_EQ(count, -1);
    };
    list(ClosedPort());
    {
        fake_camera::Server huge([](const Request&, Connection& c) { c.Write("HTTP/1.1 200 OK\r\nContent-Length: 67108864\r\n\r\n<LIST>"); });
        list(huge.Port());
    }
    CHttpProtocolBase::SetNetworkErrorHandler(nullptr);
    std::string text;
    ASSERT_TRUE(shown.Pop(&text, 0));
    EXPECT_EQ(text, Expected(Failure::kConnect, 10061));
    ASSERT_TRUE(shown.Pop(&text, 0));
    EXPECT_EQ(text, resources::LoadResString(CHttpProtocolBase::kListTooLargeTextId, "32"));
    EXPECT_NE(text.find("32 MB"), std::string::npos) << text;
    EXPECT_FALSE(shown.Pop(nullptr, 0));
}
