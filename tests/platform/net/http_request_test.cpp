/*
 * Tests URL parsing, then the HTTP client against small servers that run inside the test process.
 * A request goes through Send, WriteData for a body sent in pieces, and ReceiveResponse, after
 * which status, headers and body can be read. The server handler shapes each reply, and the server
 * keeps the requests it has read whole, so both ends of an exchange can be compared. The later
 * tests cover early answers, lengths beyond 32 bits, time-outs, refused URLs and a cancel from
 * another thread.
 */
#include "platform/net/http_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net/http_session.h"
#include "platform/net/http_url.h"
#include "tests/platform/net/http_test_server.h"

namespace {

using testing_http::Request;
using testing_http::Response;

// Only a view: the text must live as long as the span is used. A temporary passed inside the same
// call expression lasts until that call has returned.
std::span<const uint8_t> Bytes(const std::string& text) {
    return std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(HttpUrl, ParsesAndRefuses) {
    // Rows with ok false leave the other fields blank because the loop skips them. The good rows
    // show the normalising: the scheme becomes lower case, a missing https port becomes 443, a
    // missing path becomes "/", the fragment is dropped and IPv6 brackets are not part of the
    // host.
    struct Case {
        const char* url;
        bool ok;
        const char* scheme;
        const char* host;
        uint16_t port;
        const char* path;
    } cases[] = {
        {"https://www.example.com/upload/v3?a=b&c=d", true, "https", "www.example.com", 443, "/upload/v3?a=b&c=d"},
        {"HTTP://127.0.0.1:8080", true, "http", "127.0.0.1", 8080, "/"},
        {"https://host:8443?x=1#frag", true, "https", "host", 8443, "/?x=1"},
        {"http://[::1]:99/p", true, "http", "::1", 99, "/p"},
        {"ftp://host/file", false, "", "", 0, ""},
        {"https:///path", false, "", "", 0, ""},
        {"https://user:pw@host/", false, "", "", 0, ""},
        {"https://host:70000/", false, "", "", 0, ""},
        {"https://host:0/", false, "", "", 0, ""},
        {"https://host/a b", false, "", "", 0, ""},
        {"https://host/a\r\nX-Injected: 1", false, "", "", 0, ""},
        {"no scheme", false, "", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::optional<platform::HttpUrl> url = platform::HttpUrl::Parse(c.url);
        ASSERT_EQ(url.has_value(), c.ok);
        if (!url) continue;
        EXPECT_EQ(url->scheme, c.scheme);
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->path_and_query, c.path);
        // Text made from a parsed URL must parse again to the same text. For host "::1" this means
        // that ToString has to put the brackets back.
        EXPECT_EQ(platform::HttpUrl::Parse(url->ToString())->ToString(), url->ToString());
    }
}

TEST(HttpRequest, GetAndPostCarryHeadersBodiesAndStatus) {
    testing_http::Server server([](const Request& request, bool) {
        Response response;
        response.status = request.method == "POST" ? 201 : 200;
        response.headers.push_back({"Location", "https://upload.example/session?id=7"});
        // The reply echoes what arrived, so the client's checks cover the request as well. The
        // server calls this handler twice, on the headers and again with the body; the second
        // result is what gets sent here.
        response.body = request.method + " " + request.target + " " + request.Header("Authorization") + " [" + request.body + "]";
        return response;
    });
    platform::HttpSession session("CorvYtUploader");

    platform::HttpRequest get(session, "GET", server.BaseUrl() + "/channels?part=id&mine=true");
    ASSERT_TRUE(get.Send("Content-Type: text/plain\r\nAuthorization: Bearer t1"));
    ASSERT_TRUE(get.ReceiveResponse());
    EXPECT_EQ(get.StatusCode(), 200);
    EXPECT_EQ(get.ResponseBody(), "GET /channels?part=id&mine=true Bearer t1 []");
    EXPECT_EQ(get.ResponseHeader("location").value_or(""), "https://upload.example/session?id=7");
    EXPECT_FALSE(get.ResponseHeader("X-Missing").has_value());

    platform::HttpRequest post(session, "POST", server.BaseUrl() + "/token");
    ASSERT_TRUE(post.Send("Content-Type: application/x-www-form-urlencoded", "code=abc&grant_type=x"));
    ASSERT_TRUE(post.ReceiveResponse());
    EXPECT_EQ(post.StatusCode(), 201);
    // The two spaces are right: no Authorization header was sent, so its place in the echo is
    // empty.
    EXPECT_EQ(post.ResponseBody(), "POST /token  [code=abc&grant_type=x]");

    const std::vector<Request> seen = server.Requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].Header("User-Agent"), "CorvYtUploader");
    // The server does not send an interim 100 Continue, so a client that asked for one would hold
    // its body back waiting for it.
    EXPECT_FALSE(seen[1].HasHeader("Expect"));
}

TEST(HttpRequest, PutStreamsPiecesWithProgressAndOwnContentLength) {
    testing_http::Server server([](const Request& request, bool) {
        Response response;
        response.body = std::to_string(request.body.size());
        return response;
    });
    platform::HttpSession session("test");
    // 300017 bytes, so the loop below sends three pieces of 100000 and a last one of 17, and
    // BytesSent ends at 300017.
    std::string file(3 * 100000 + 17, '\0');
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 7);

    platform::HttpRequest put(session, "PUT", server.BaseUrl() + "/session/1");
    std::vector<uint64_t> progress;
    put.SetProgressCallback([&](uint64_t sent, uint64_t total) {
        EXPECT_EQ(total, file.size());
        progress.push_back(sent);
    });
    // The empty body and the total announce that the data follows through WriteData.
    ASSERT_TRUE(put.Send("Content-Length: " + std::to_string(file.size()) + "\r\nContent-Type: video/*", {}, file.size()));
    for (size_t at = 0; at < file.size(); at += 100000) {
        const std::string piece = file.substr(at, 100000);
        ASSERT_TRUE(put.WriteData(Bytes(piece)));
        EXPECT_EQ(put.BytesSent(), at + piece.size());
    }
    ASSERT_TRUE(put.ReceiveResponse());
    EXPECT_EQ(put.StatusCode(), 200);
    EXPECT_EQ(put.ResponseBody(), std::to_string(file.size()));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), file.size());
    // Equal neighbours are allowed: progress may be reported twice for the same count, but must
    // not go back.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    const std::vector<Request> seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, file);
    EXPECT_EQ(seen[0].Header("Content-Length"), std::to_string(file.size()));
    // Writing past the declared length is refused.
    EXPECT_FALSE(put.WriteData(Bytes("x")));
}

TEST(HttpRequest, EarlyAnswerIsStillReceived) {
    testing_http::Server server([](const Request&, bool) {
        Response response;
        response.status = 401;
        response.reason = "Unauthorized";
        response.answer_before_body = true;
        return response;
    });
    platform::HttpSession session("test");
    platform::HttpRequest put(session, "PUT", server.BaseUrl() + "/s");
    const std::string piece(1 << 20, 'v');
    // Declares 64 MiB, exactly the 64 pieces of 1 MiB offered below, so a refused write cannot
    // come from passing the declared length. It has to come from the early answer.
    ASSERT_TRUE(put.Send("", {}, 64ull << 20));
    bool wrote = true;
    for (int i = 0; i < 64 && wrote; ++i) wrote = put.WriteData(Bytes(piece));
    EXPECT_FALSE(wrote);
    // The 401 may or may not have been read before the connection broke; either way no success.
    if (put.ReceiveResponse()) {
        EXPECT_EQ(put.StatusCode(), 401);
    }
}

TEST(HttpRequest, BodiesOfFourGibibytesAndMoreDeclareTheirFullLength) {
    // The handler runs on a server thread, so `declared` is guarded by this mutex. These three
    // stand before the server so that they outlive it; its destructor joins the threads that use
    // them.
    std::mutex mutex;
    std::condition_variable seen;
    std::string declared;
    testing_http::Server server([&](const Request& request, bool) {
        {
            std::lock_guard lock(mutex);
            declared = request.Header("Content-Length");
        }
        seen.notify_all();
        Response response;
        response.status = 413;
        response.answer_before_body = true;
        return response;
    });
    platform::HttpSession session("test");
    platform::HttpRequest put(session, "PUT", server.BaseUrl() + "/big");
    // 5368709120 bytes, more than 32 bits can hold: a length cut to 32 bits would be declared as
    // 1073741824. The handler sees the headers first, so the body need not be sent in full.
    const uint64_t five_gib = 5ull << 30;
    ASSERT_TRUE(put.Send("Content-Type: video/*", {}, five_gib));
    // The result is not checked, since the server answers 413 without waiting for the body and the
    // write may already fail.
    put.WriteData(Bytes(std::string(1 << 16, 'x')));
    std::unique_lock lock(mutex);
    // The predicate also covers a handler that ran before this wait began; its notification alone
    // would have been missed.
    ASSERT_TRUE(seen.wait_for(lock, std::chrono::seconds(30), [&] { return !declared.empty(); }));
    EXPECT_EQ(declared, std::to_string(five_gib));
}

TEST(HttpRequest, FailuresAreReportedNotHung) {
    platform::HttpSession session("test");
    session.SetTimeouts(2000, 300);

    // Nobody listens.
    uint16_t free_port;
    {
        // The system picks a port for this server, and the end of the block closes it again, which
        // leaves a port number with no listener behind it.
        testing_http::Server probe([](const Request&, bool) { return Response(); });
        free_port = probe.Port();
    }
    platform::HttpRequest refused(session, "GET", "http://127.0.0.1:" + std::to_string(free_port) + "/");
    // The failure may show in either call, so the test accepts both. The status stays 0 because no
    // answer came.
    EXPECT_TRUE(!refused.Send("") || !refused.ReceiveResponse());
    EXPECT_EQ(refused.StatusCode(), 0);
    EXPECT_FALSE(refused.ErrorText().empty());

    // A peer that never answers runs into the idle time-out.
    testing_http::Server silent([](const Request&, bool) {
        Response response;
        response.never_answer = true;
        return response;
    });
    platform::HttpRequest quiet(session, "GET", silent.BaseUrl() + "/");
    ASSERT_TRUE(quiet.Send(""));
    EXPECT_FALSE(quiet.ReceiveResponse());
    EXPECT_EQ(quiet.ErrorText(), "timed out");

    // A peer that drops the connection.
    testing_http::Server dropper([](const Request&, bool) {
        Response response;
        response.close_without_reply = true;
        return response;
    });
    platform::HttpRequest dropped(session, "POST", dropper.BaseUrl() + "/");
    EXPECT_TRUE(!dropped.Send("", "body") || !dropped.ReceiveResponse());
    EXPECT_EQ(dropped.StatusCode(), 0);

    // Plain http leaves the machine only for tests that allow it; other URLs are refused.
    platform::HttpRequest outside(session, "GET", "http://example.com/");
    EXPECT_FALSE(outside.Send(""));
    // Checking the text tells a refusal by rule from a failed lookup or connection, which would
    // also make Send return false.
    EXPECT_NE(outside.ErrorText().find("plain http"), std::string::npos);
    platform::HttpRequest bad(session, "GET", "gopher://x/");
    EXPECT_FALSE(bad.Send(""));
}

TEST(HttpRequest, CancelFromAnotherThreadEndsTheWait) {
    testing_http::Server silent([](const Request&, bool) {
        Response response;
        response.never_answer = true;
        return response;
    });
    platform::HttpSession session("test");
    session.SetTimeouts(2000, 0);  // no idle limit: only the cancel can end it
    platform::HttpRequest request(session, "GET", silent.BaseUrl() + "/");
    ASSERT_TRUE(request.Send(""));
    // Waits until the server has recorded the request, so the cancel comes after the request has
    // arrived and not before it was sent.
    std::thread canceller([&] {
        while (silent.Requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        session.Cancel();
    });
    EXPECT_FALSE(request.ReceiveResponse());
    canceller.join();
    EXPECT_EQ(request.ErrorText(), "cancelled");
}

}  // namespace
