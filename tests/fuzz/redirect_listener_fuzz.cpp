// libFuzzer target for the sign-in's loopback redirect listener, which any local user can reach.
// The input is what browsers (or anyone else) send to it: pieces separated by kSeparator, each
// sent on a connection of its own in order. A piece is sent up to the end of its head (a browser
// sends no more with a GET; bytes the listener never reads would reset the connection and lose
// its answer), then the sending side is closed and the answer read to its end, before the next
// piece goes; an empty piece opens a connection that stays idle to the end (as browsers' spare
// connections do). Once the pieces are sent the wait is cancelled.
//
// Held against what the listener promises: a whole GET of "/" whose query carries the expected
// state is taken, and only such a one (the request line read with the listener's own reader), at
// most one request is, and the listener is closed at once after it; the wait
// ends with that request's code (or as refused, when it has none), else as cancelled; every
// answer is a whole HTTP/1.1 answer with a length that matches its body; idle connections never
// hold a request up. See tests/fuzz/CMakeLists.txt. Seeds: tests/fuzz/corpus/redirect_listener_fuzz
// (build/fuzz/make_fuzz_seeds tests/fuzz/corpus).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/loopback_redirect_listener.h"
#include "platform/web/redirect_request.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using platform::web::LoopbackRedirectListener;
using platform::web::ParseRedirectRequest;
using platform::web::RedirectRequest;
using platform::web::RedirectResult;

constexpr std::string_view kSeparator = "\n--next--\n";
// The state the seeds carry: a request's state as the sign-in makes it (43 base64url characters).
constexpr std::string_view kState = "fUzZsTaTe0123456789abcdefghijklmnopqrstuvwx";
// More idle connections than the listener keeps, so that the oldest ones are let go.
constexpr size_t kMaxIdle = LoopbackRedirectListener::kMaxConnections + 4;
constexpr size_t kMaxPieces = 64;

int Connect(uint16_t port, int* error) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    fuzz::Check(fd >= 0, "no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    int result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (result != 0 && errno == EINTR) {
        // libFuzzer's alarm interrupted a connect that waits for room in the listener's queue: the
        // connection goes on being made; its outcome comes when the socket turns writable.
        pollfd made{fd, POLLOUT, 0};
        while (::poll(&made, 1, 60000) < 0 && errno == EINTR) {
        }
        socklen_t length = sizeof result;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &length) != 0) result = errno;
        errno = result;
    }
    if (result != 0) {
        *error = errno;
        ::close(fd);
        return -1;
    }
    // A bound that ends the run should the listener never answer; never reached otherwise.
    timeval limit{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

struct Answer {
    bool connected = false;
    int status = 0;  // 0: the connection ended without an answer
};

// Sends the piece, ends the sending side and reads the answer to its end.
Answer Exchange(uint16_t port, std::string_view piece) {
    Answer answer;
    int error = 0;
    const int fd = Connect(port, &error);
    if (fd < 0) {
        fuzz::Check(error == ECONNREFUSED, "a connection failed other than refused");
        return answer;
    }
    answer.connected = true;
    size_t sent = 0;
    while (sent < piece.size()) {
        const ssize_t n = ::send(fd, piece.data() + sent, piece.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the listener may refuse a long request before it is all sent
        sent += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string all;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        fuzz::Check(n >= 0 || errno == ECONNRESET, "no answer within a minute");
        if (n <= 0) break;
        all.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (all.empty()) return answer;
    fuzz::Check(all.starts_with("HTTP/1.1 "), "an answer without its status line");
    answer.status = std::atoi(all.c_str() + 9);
    const size_t head_end = all.find("\r\n\r\n");
    fuzz::Check(head_end != std::string::npos, "an answer without the end of its head");
    const std::string head = all.substr(0, head_end + 2);
    const size_t length_at = head.find("\r\nContent-Length: ");
    fuzz::Check(length_at != std::string::npos, "an answer without its length");
    const size_t length = std::strtoull(head.c_str() + length_at + 18, nullptr, 10);
    fuzz::Check(all.size() - head_end - 4 == length, "an answer whose body is not its length");
    return answer;
}

// What the listener must take: a whole GET of "/" whose request line parses and whose state is
// the expected one. The request line is read with the listener's own reader; this target checks
// what the listener does with a request, not how the line is decoded (see the unit tests).
bool MustBeTaken(std::string_view request, const std::optional<RedirectRequest>& line) {
    return request.find("\r\n\r\n") != std::string_view::npos && line && line->method == "GET" && line->path == "/" &&
           line->query.contains("state") && line->query.at("state") == kState;
}

std::vector<std::string_view> Pieces(std::string_view input) {
    std::vector<std::string_view> pieces;
    while (pieces.size() < kMaxPieces) {
        const size_t at = input.find(kSeparator);
        pieces.push_back(input.substr(0, at));
        if (at == std::string_view::npos) break;
        input.remove_prefix(at + kSeparator.size());
    }
    return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    LoopbackRedirectListener listener;
    fuzz::Check(listener.Open(), "cannot listen on the loopback");
    const uint16_t port = listener.Port();
    platform::web::RedirectPages pages;
    pages.done = {"Signed in", "done", "Sign out", "https://accounts.example/logout"};
    pages.denied = {"Not signed in", "denied", {}, {}};
    std::future<RedirectResult> waited = std::async(std::launch::async, [&] {
        return listener.WaitForRedirect(kState, std::chrono::hours(1), pages);
    });

    std::vector<int> idle;
    std::optional<RedirectRequest> taken;
    for (const std::string_view piece : Pieces(input)) {
        if (piece.empty()) {
            if (idle.size() >= kMaxIdle) continue;
            int error = 0;
            const int fd = Connect(port, &error);
            if (fd < 0 && !(taken && error == ECONNREFUSED)) {
                std::fprintf(stderr, "idle connection: %s\n", std::strerror(error));
                fuzz::Fail("an idle connection failed while listening");
            }
            if (fd >= 0) idle.push_back(fd);
            continue;
        }
        const size_t head_end = piece.find("\r\n\r\n");
        const std::string_view request = head_end == std::string_view::npos ? piece : piece.substr(0, head_end + 4);
        const Answer answer = Exchange(port, request);
        if (taken) {
            fuzz::Check(!answer.connected, "a connection was taken after the redirect");
            continue;
        }
        fuzz::Check(answer.connected, "a connection was refused before the redirect");
        const std::optional<RedirectRequest> line = ParseRedirectRequest(request);
        // A head longer than the listener reads may be refused before its end is seen.
        const bool must_be_taken = MustBeTaken(request, line) && request.size() <= LoopbackRedirectListener::kMaxRequestBytes;
        fuzz::Check(answer.status == 200 || !must_be_taken, "the redirect with the state was not taken");
        if (answer.status == 200) {
            fuzz::Check(MustBeTaken(request, line), "a request without the state was taken");
            taken = line;
        } else {
            fuzz::Check(answer.status == 0 || answer.status == 400 || answer.status == 404 || answer.status == 405 ||
                            answer.status == 431,
                        "an answer other than the listener gives");
            // A head longer than the listener takes is refused before it is all read: its answer
            // may be lost to the reset that follows.
            fuzz::Check(answer.status != 0 || head_end == std::string_view::npos ||
                            head_end + 4 > LoopbackRedirectListener::kMaxRequestBytes,
                        "a whole request went unanswered");
        }
    }
    listener.Cancel();
    const RedirectResult result = waited.get();
    for (const int fd : idle) ::close(fd);
    if (!taken) {
        fuzz::Check(result.outcome == RedirectResult::Outcome::kCancelled, "the wait ended without a redirect");
        return 0;
    }
    const std::map<std::string, std::string>& query = taken->query;
    const auto code = query.find("code");
    if (code != query.end() && !code->second.empty()) {
        fuzz::Check(result.outcome == RedirectResult::Outcome::kCode, "a redirect with a code did not end with it");
        fuzz::Check(result.code == code->second, "the code was not the redirect's");
    } else {
        fuzz::Check(result.outcome == RedirectResult::Outcome::kDenied, "a redirect without a code did not end as refused");
        fuzz::Check(!result.error.empty(), "a refusal without its error");
        // The service's word goes to the log and the user: printable ASCII, bounded.
        fuzz::Check(result.error.size() <= 100, "an error word longer than its bound");
        for (const char c : result.error) fuzz::Check(c >= 0x20 && c < 0x7F, "an error word that is not printable ASCII");
    }
    return 0;
}
