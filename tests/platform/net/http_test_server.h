#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: one connection per request (the reply closes
// it), a handler per request on the connection's own thread. Header-only so that other test
// folders can use it as a base for their peers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_http {

struct Request {
    std::string method;
    std::string target;  // path and query
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Last header of that name, without regard to case; "" when absent.
    std::string Header(const std::string& name) const {
        std::string value;
        for (const auto& [key, text] : headers) {
            if (key.size() == name.size() &&
                std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
                value = text;
        }
        return value;
    }
    bool HasHeader(const std::string& name) const {
        for (const auto& [key, text] : headers) {
            if (key.size() == name.size() &&
                std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
                return true;
        }
        return false;
    }
};

struct Response {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool close_without_reply = false;   // drop the connection instead of answering
    bool answer_before_body = false;    // reply right after the headers, without reading the body
    bool never_answer = false;          // keep the connection open and silent until the server stops
};

// A handler may also be called with a request whose body is still unread (answer_before_body
// decisions are taken on the headers): `headers_only` tells which call it is.
using Handler = std::function<Response(const Request& request, bool headers_only)>;

class Server {
public:
    explicit Server(Handler handler) : handler_(std::move(handler)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(listener_, 16);
        socklen_t length = sizeof(address);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }

    ~Server() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        ::close(listener_);
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(connections_);
        }
        for (std::thread& t : threads) t.join();
    }

    uint16_t Port() const { return port_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Every request received whole (headers and body), in arrival order.
    std::vector<Request> Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void AcceptLoop() {
        while (!stopping_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard lock(mutex_);
            connections_.emplace_back([this, fd] {
                Serve(fd);
                ::close(fd);
            });
        }
    }

    // Appends what arrives next to `buffer`; false when the peer closed or the server stops.
    bool ReadMore(int fd, std::string& buffer) {
        char chunk[65536];
        while (!stopping_) {
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, 50);
            if (ready < 0) return false;
            if (ready == 0) continue;
            const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<size_t>(n));
            return true;
        }
        return false;
    }

    void Serve(int fd) {
        std::string buffer;
        size_t header_end;
        while ((header_end = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!ReadMore(fd, buffer)) return;
        }
        Request request;
        const std::string head = buffer.substr(0, header_end);
        buffer.erase(0, header_end + 4);
        size_t line_end = head.find("\r\n");
        const std::string request_line = head.substr(0, line_end);
        const size_t first = request_line.find(' ');
        const size_t second = request_line.find(' ', first + 1);
        request.method = request_line.substr(0, first);
        request.target = request_line.substr(first + 1, second - first - 1);
        while (line_end != std::string::npos) {
            const size_t start = line_end + 2;
            line_end = head.find("\r\n", start);
            const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
            const size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            request.headers.emplace_back(line.substr(0, colon), value);
        }
        Response early = handler_(request, true);
        Response response = early;
        if (!early.answer_before_body) {
            const std::string length_text = request.Header("Content-Length");
            const uint64_t length = length_text.empty() ? 0 : std::stoull(length_text);
            while (buffer.size() < length) {
                if (!ReadMore(fd, buffer)) return;
            }
            request.body = buffer.substr(0, length);
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            response = handler_(request, false);
        }
        if (response.close_without_reply) return;
        if (response.never_answer) {
            while (!stopping_) {
                std::string ignored;
                if (!ReadMore(fd, ignored)) break;
            }
            return;
        }
        std::string reply = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
        for (const auto& [name, value] : response.headers) reply += name + ": " + value + "\r\n";
        reply += "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n" + response.body;
        size_t at = 0;
        while (at < reply.size()) {
            const ssize_t n = ::send(fd, reply.data() + at, reply.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return;
            at += static_cast<size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
        // Let the client read the reply before the socket goes.
        std::string rest;
        while (ReadMore(fd, rest) && rest.size() < (64u << 20)) rest.clear();
    }

    Handler handler_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::vector<Request> requests_;
};

}  // namespace testing_http
