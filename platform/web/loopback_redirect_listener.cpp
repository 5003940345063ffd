/*
 * Takes a single HTTP request from a browser on a loopback socket and turns it into a result. Open
 * binds the socket; WaitForRedirect then polls it together with the cancel event and the open
 * connections, gathers each request head up to its blank line and passes it to Handle, which
 * answers and decides whether the wait ends. The descriptors and the used flag live in Impl, so
 * Open must succeed before the wait. Cancel touches only the event descriptor, which is how
 * another thread reaches a blocked wait.
 */
#include "platform/web/loopback_redirect_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

#include "platform/web/redirect_request.h"

namespace platform::web {

namespace {

using Clock = std::chrono::steady_clock;

// An accepted socket and the bytes read from it so far. Nothing closes the socket on destruction:
// -1 in fd marks one already closed or handed to Answer, and the wait then erases the entry.
struct Connection {
    int fd = -1;
    std::string head;
};

// Compares without an early exit, so the time taken tells nothing about the expected state.
bool SameSecret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    // Differing bits pile up and are never cleared: 'a' ^ 'b' is 3, so the result stays nonzero
    // whatever follows. Indexing b by the size of a relies on the length check above.
    for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// The service's error word as it may go to the log: visible ASCII only, at most 100 characters.
std::string Printable(std::string_view text) {
    std::string out;
    // The cut comes before the filter, so dropped characters count towards the 100. Blanks go too:
    // "not allowed" becomes "notallowed".
    for (const char c : text.substr(0, 100))
        if (c > 0x20 && c < 0x7F) out += c;
    return out;
}

// One pass over the input, so the '&' of an escape just written is not escaped again. Quotes are
// covered because the result also stands inside the href attribute.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string PageHtml(const RedirectPage& page) {
    std::string html =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + HtmlEscape(page.title) +
        "</title><style>body{font-family:sans-serif;margin:3em;color:#222}</style></head><body><h1>" +
        HtmlEscape(page.title) + "</h1><p>" + HtmlEscape(page.text) + "</p>";
    if (!page.link_text.empty() && !page.link_url.empty())
        html += "<p><a href=\"" + HtmlEscape(page.link_url) + "\">" + HtmlEscape(page.link_text) + "</a></p>";
    return html + "</body></html>";
}

// Sends the whole answer and closes the connection. The socket is made blocking with a short
// send limit: the pages are small, and a peer that reads nothing must not hold the listener.
void Answer(int fd, int status, const char* reason, const std::string& body) {
    // Accepted sockets are non-blocking; left so, a full send buffer would fail with EAGAIN and
    // the loop below would stop in the middle of the page.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    timeval limit{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    // Content-Length counts bytes, which is what size() gives for UTF-8. The policy blocks all
    // loading but must allow inline styles for the style element of PageHtml.
    const std::string response =
        "HTTP/1.1 " + std::to_string(status) + " " + reason +
        "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n"
        "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'\r\nConnection: close\r\n\r\n" + body;
    size_t sent = 0;
    while (sent < response.size()) {
        // Without MSG_NOSIGNAL a browser that has already closed the connection would raise
        // SIGPIPE, which by default ends the process.
        const ssize_t n = ::send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

std::string ErrorBody(const char* text) { return PageHtml(RedirectPage{text, text, {}, {}}); }

}  // namespace

struct LoopbackRedirectListener::Impl {
    int listener = -1;
    int cancel_event = -1;
    uint16_t port = 0;
    // Set when a wait starts and never cleared, so neither Open nor a second wait succeeds
    // afterwards, even after a time-out.
    bool used = false;

    ~Impl() {
        CloseListener();
        if (cancel_event >= 0) ::close(cancel_event);
    }
    // May run twice, from Handle and again at the end of the wait; the -1 keeps the second call
    // from closing a descriptor number that has been reused.
    void CloseListener() {
        if (listener >= 0) ::close(listener);
        listener = -1;
    }

    // What the request means for the wait: a result ends it, nothing lets it go on.
    std::optional<RedirectResult> Handle(Connection& connection, std::string_view state, const RedirectPages& pages) {
        const std::optional<RedirectRequest> request = ParseRedirectRequest(connection.head);
        const int fd = connection.fd;
        // Answer closes the socket on each path below, so the entry gives it up here.
        connection.fd = -1;
        if (!request) {
            Answer(fd, 400, "Bad Request", ErrorBody("Bad Request"));
            return std::nullopt;
        }
        if (request->method != "GET") {
            Answer(fd, 405, "Method Not Allowed", ErrorBody("Method Not Allowed"));
            return std::nullopt;
        }
        // The path excludes the query, so "/?code=x" passes, while a browser's own request for
        // "/favicon.ico" gets the 404 and the wait goes on.
        if (request->path != "/") {
            Answer(fd, 404, "Not Found", ErrorBody("Not Found"));
            return std::nullopt;
        }
        const auto given = request->query.find("state");
        // Checked before code and error are looked at, so an error without the right state cannot
        // end the wait either.
        if (given == request->query.end() || !SameSecret(given->second, state)) {
            Answer(fd, 400, "Bad Request", ErrorBody("Bad Request"));
            return std::nullopt;
        }
        // The one request is taken: from now on every connection is refused.
        CloseListener();
        RedirectResult result;
        const auto code = request->query.find("code");
        // An empty code counts as none: "?code=&state=s" with the right state ends as kDenied with
        // "no authorization code".
        if (code != request->query.end() && !code->second.empty()) {
            result.outcome = RedirectResult::Outcome::kCode;
            result.code = code->second;
            Answer(fd, 200, "OK", PageHtml(pages.done));
        } else {
            const auto error = request->query.find("error");
            result.outcome = RedirectResult::Outcome::kDenied;
            result.error = error != request->query.end() ? Printable(error->second) : std::string();
            if (result.error.empty()) result.error = "no authorization code";
            Answer(fd, 200, "OK", PageHtml(pages.denied));
        }
        return result;
    }
};

LoopbackRedirectListener::LoopbackRedirectListener() : impl_(std::make_unique<Impl>()) {
    impl_->cancel_event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

LoopbackRedirectListener::~LoopbackRedirectListener() = default;

bool LoopbackRedirectListener::Open() {
    if (impl_->listener >= 0 || impl_->used || impl_->cancel_event < 0) return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname after bind tells which port it was.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return false;
    }
    impl_->listener = fd;
    impl_->port = ntohs(address.sin_port);
    return true;
}

uint16_t LoopbackRedirectListener::Port() const { return impl_->port; }

std::string LoopbackRedirectListener::RedirectUri() const {
    return impl_->port == 0 ? std::string() : "http://127.0.0.1:" + std::to_string(impl_->port) + "/";
}

void LoopbackRedirectListener::Cancel() {
    if (impl_->cancel_event < 0) return;
    // An eventfd takes an eight-byte count. Nothing reads it back, so it stays readable and a
    // Cancel before the wait also ends it.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(impl_->cancel_event, &one, sizeof one);
}

RedirectResult LoopbackRedirectListener::WaitForRedirect(std::string_view state, std::chrono::milliseconds timeout,
                                                         const RedirectPages& pages) {
    RedirectResult result;
    // An empty expected state is refused because a request with a bare "state=" would match it.
    if (impl_->listener < 0 || impl_->used || state.empty()) {
        result.error = "the listener is not open";
        return result;
    }
    impl_->used = true;
    std::deque<Connection> connections;
    auto close_all = [&] {
        for (Connection& connection : connections)
            if (connection.fd >= 0) ::close(connection.fd);
        connections.clear();
        impl_->CloseListener();
    };
    // Fixed once, so interrupted polls and stray requests do not lengthen the wait.
    const Clock::time_point deadline = Clock::now() + timeout;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            result.outcome = RedirectResult::Outcome::kTimedOut;
            break;
        }
        std::vector<pollfd> watched;
        // The order matters: index 0 is the cancel event, 1 the listener, and 2 + i belongs to
        // connections[i].
        watched.push_back({impl_->cancel_event, POLLIN, 0});
        watched.push_back({impl_->listener, POLLIN, 0});
        for (const Connection& connection : connections) watched.push_back({connection.fd, POLLIN, 0});
        // The cap keeps the value within an int. With 150000 ms left the polls last at most 60000,
        // 60000 and 30000; one that finds nothing just starts the next round.
        const int ready = ::poll(watched.data(), watched.size(), static_cast<int>(std::min<int64_t>(left.count(), 60000)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            result.error = std::string("poll: ") + std::strerror(errno);
            break;
        }
        // Looked at first, so a cancel wins over a redirect that arrives in the same round.
        if (watched[0].revents != 0) {
            result.outcome = RedirectResult::Outcome::kCancelled;
            break;
        }
        // Connections first: a request already read must not wait behind new connections.
        std::optional<RedirectResult> ended;
        for (size_t i = 0; i < connections.size() && !ended; ++i) {
            const short events = watched[2 + i].revents;
            if (events == 0) continue;
            Connection& connection = connections[i];
            char buffer[4096];
            const ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, 0);
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (got <= 0) {
                ::close(connection.fd);
                connection.fd = -1;
                continue;
            }
            connection.head.append(buffer, static_cast<size_t>(got));
            // Searches all the bytes gathered so far, since the blank line may be split between
            // two reads.
            if (connection.head.find("\r\n\r\n") != std::string::npos) {
                ended = impl_->Handle(connection, state, pages);
            } else if (connection.head.size() > kMaxRequestBytes) {
                Answer(connection.fd, 431, "Request Header Fields Too Large", ErrorBody("Request Too Large"));
                connection.fd = -1;
            }
        }
        // Entries are erased only after the loop, because removing one earlier would shift the
        // indices away from watched. Doing it before the accept frees their places.
        std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });
        if (ended) {
            result = std::move(*ended);
            break;
        }
        // Takes one connection per round; others stay in the backlog and make the next poll return
        // at once.
        if (watched[1].revents != 0) {
            const int fd = ::accept4(impl_->listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                if (connections.size() >= kMaxConnections) {
                    ::close(connections.front().fd);
                    connections.pop_front();
                }
                connections.push_back(Connection{fd, {}});
            }
        }
    }
    close_all();
    return result;
}

}  // namespace platform::web
