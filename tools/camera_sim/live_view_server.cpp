/*
 * Serves a simulated live view over HTTP. One thread accepts connections and gives each its own
 * thread in Serve, which reads one request head, records it, asks the route for a reply and then
 * ends or holds the connection as the reply's end says. Requests, route, thread list and close
 * count share lock_, and changed_ wakes tests waiting for requests or client closes. Blocking
 * waits are short so that stopping_ is soon noticed.
 */
#include "tools/camera_sim/live_view_server.h"

#include <chrono>
#include <cctype>

namespace {

constexpr size_t kMaxRequestBytes = 64 * 1024;
constexpr uint32_t kPollMs = 20;
// Measured by adding up kPollMs, so ten quiet polls of 20 ms pass between two keep-alive sends.
constexpr uint32_t kKeepAliveMs = 200;

// The search starts after the first line end, so the request line is never taken for a header.
// Names match without regard to case, spaces before the value are dropped and the first match
// wins; with no match the result is empty.
std::string HeaderValue(const std::string& head, const std::string& name) {
    size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        at += 2;
        if (head.size() - at < name.size() + 1) break;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(head[at + i])) == std::tolower(static_cast<unsigned char>(name[i]));
        if (!same || head[at + name.size()] != ':') continue;
        size_t begin = at + name.size() + 1;
        while (begin < head.size() && head[begin] == ' ') ++begin;
        return head.substr(begin, head.find("\r\n", begin) - begin);
    }
    return {};
}

}  // namespace

LiveViewServer::LiveViewServer() {
    listener_.Listen("127.0.0.1", 0);
    acceptor_ = std::thread(&LiveViewServer::AcceptLoop, this);
}

LiveViewServer::~LiveViewServer() {
    stopping_ = true;
    // With the acceptor joined first, no connection can be added any more. The list is then
    // swapped out and joined without lock_, which a Serve thread may still need to finish.
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard<std::mutex> guard(lock_);
        connections.swap(connections_);
    }
    for (std::thread& connection : connections) connection.join();
    listener_.Close();
}

void LiveViewServer::SetRoute(Route route) {
    std::lock_guard<std::mutex> guard(lock_);
    route_ = std::move(route);
}

std::vector<LiveViewServer::Request> LiveViewServer::Requests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

bool LiveViewServer::WaitForRequests(size_t count, uint32_t timeout_ms) const {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return requests_.size() >= count; });
}

// Counts only connections that were held open and that the client then ended, not those the server
// closed or reset itself.
bool LiveViewServer::WaitForClientCloses(size_t count, uint32_t timeout_ms) const {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return clientCloses_ >= count; });
}

std::string LiveViewServer::FirstFormPart(const std::vector<uint8_t>& picture) {
    std::string part = "--boundary\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(picture.size()) + "\r\n";
    part.append(picture.begin(), picture.end());
    return part + "\r\n";
}

std::string LiveViewServer::SecondFormPart(const std::vector<uint8_t>& payload, const std::string& lengthName) {
    // The announced length includes the 12-byte frame header: a payload of 100 bytes is sent as
    // 112.
    std::string part = "--boundary\r\nContent-Type: application/octet-stream\r\n" + lengthName + ": " +
                       std::to_string(payload.size() + 12) + "\r\n\r\n";
    // A frame header whose bytes would upset a line reader that did not skip it.
    part += std::string("\r\n\x01\x02Content-", 12);
    part.append(payload.begin(), payload.end());
    return part + "\r\n";
}

void LiveViewServer::AcceptLoop() {
    while (!stopping_) {
        platform::TcpSocket accepted = listener_.Accept(kPollMs * 5);
        if (!accepted.IsOpen()) continue;
        auto socket = std::make_shared<platform::TcpSocket>(std::move(accepted));
        std::lock_guard<std::mutex> guard(lock_);
        // Finished threads stay in the list until the destructor joins them.
        connections_.emplace_back(&LiveViewServer::Serve, this, socket);
    }
}

void LiveViewServer::Serve(std::shared_ptr<platform::TcpSocket> socket) {
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
        // A head that grows past the limit without its blank line, or a server being stopped,
        // drops the connection unrecorded.
        if (stopping_ || head.size() > kMaxRequestBytes) return;
        int32_t error = 0;
        const int ready = socket->WaitReadable(kPollMs, &error);
        if (ready < 0) return;
        if (ready == 0) continue;
        char chunk[4096];
        const int64_t count = socket->Receive(chunk, sizeof(chunk), &error);
        if (count <= 0) return;
        head.append(chunk, static_cast<size_t>(count));
    }
    Request request;
    request.line = head.substr(0, head.find("\r\n"));
    const size_t space = request.line.find(' ');
    const size_t last = request.line.rfind(' ');
    // The target lies between the first and last space: "GET /live HTTP/1.1" has them at 3 and 9,
    // which gives "/live". A line with fewer than two spaces leaves it empty.
    if (space != std::string::npos && last > space) request.target = request.line.substr(space + 1, last - space - 1);
    request.agent = HeaderValue(head, "User-Agent");
    request.contentType = HeaderValue(head, "Content-Type");

    Route route;
    {
        // The request is recorded before the route runs, so waiters may see it before any answer
        // is sent. The route is copied and called unlocked, so it may use the server's own
        // methods.
        std::lock_guard<std::mutex> guard(lock_);
        requests_.push_back(request);
        route = route_;
    }
    changed_.notify_all();
    Reply reply = route ? route(request) : Reply{404, {}, End::Close};

    std::string answer = "HTTP/1.1 " + std::to_string(reply.status) + (reply.status < 400 ? " OK" : " Error") +
                         "\r\nContent-Type: multipart/x-mixed-replace; boundary=boundary\r\n";
    if (reply.end == End::Close) answer += "Connection: close\r\n";
    answer += "\r\n" + reply.body;
    // Replaces the whole answer with a header line that never ends; the loop below lengthens it by
    // one letter at a time, so the client never sees the end of the head.
    if (reply.end == End::Trickle) answer = "HTTP/1.1 200 OK\r\nX-Waiting: ";
    // A client that takes nothing for a second is given up rather than waited for.
    if (reply.end == End::BackToBack) socket->SetSendTimeout(1000);
    int32_t error = 0;
    socket->Send(answer.data(), answer.size(), &error);

    if (reply.end == End::Reset) {
        // Must come before Close, which then resets the connection instead of ending the stream in
        // order.
        socket->SetLingerReset();
        socket->Close();
        return;
    }
    if (reply.end == End::Close) {
        socket->Close();
        return;
    }
    // A live stream never falls silent: line ends keep the client's receive time-out away until it
    // closes the connection.
    uint32_t quietMs = 0;
    bool clientClosed = false;
    while (!stopping_ && !clientClosed) {
        // BackToBack only glances at the socket, so bodies follow each other without a pause; the
        // other modes use this wait as their clock.
        const int ready = socket->WaitReadable(reply.end == End::BackToBack ? 0 : kPollMs, &error);
        if (ready < 0) break;
        if (ready > 0) {
            char chunk[256];
            clientClosed = socket->Receive(chunk, sizeof(chunk), &error) <= 0;
        } else if (reply.end == End::BackToBack) {
            // A failed send here leaves the loop without counting a client close, unlike in the
            // modes below.
            if (socket->Send(reply.body.data(), reply.body.size(), &error) < 0) break;
        } else if (reply.end == End::Trickle && (quietMs += kPollMs) >= kKeepAliveMs) {
            quietMs = 0;
            clientClosed = socket->Send("a", 1, &error) < 0;
        } else if ((reply.end == End::KeepOpen || reply.end == End::Repeat) && (quietMs += kPollMs) >= kKeepAliveMs) {
            quietMs = 0;
            const std::string next = reply.end == End::Repeat ? reply.body : std::string("\r\n");
            clientClosed = socket->Send(next.data(), next.size(), &error) < 0;
        }
    }
    if (clientClosed) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            ++clientCloses_;
        }
        changed_.notify_all();
    }
    socket->Close();
}
