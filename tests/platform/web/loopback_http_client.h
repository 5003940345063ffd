#pragma once
// A minimal HTTP/1.1 client for tests that plays a browser against peers on 127.0.0.1: one
// request per connection, the whole answer read until the peer closes. Written on raw sockets so
// that it shares nothing with the code under test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

namespace web_test {

struct HttpAnswer {
    bool connected = false;  // false: the connection was refused (errno in `error`)
    int error = 0;
    int status = 0;          // 0 when no status line came
    std::string head;        // status line and headers
    std::string body;

    // A header's value ("" when absent); the name is matched as given.
    std::string Header(const std::string& name) const {
        const std::string key = "\r\n" + name + ": ";
        const size_t at = head.find(key);
        if (at == std::string::npos) return std::string();
        const size_t start = at + key.size();
        return head.substr(start, head.find("\r\n", start) - start);
    }
};

// Connects to 127.0.0.1:port; -1 with *error set when refused. Receives time out after 30 s so
// that a broken peer ends the test instead of hanging it.
inline int ConnectLoopback(uint16_t port, int* error) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        *error = errno;
        ::close(fd);
        return -1;
    }
    timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

// Sends `request` as it stands and reads the answer until the peer closes.
inline HttpAnswer SendRaw(uint16_t port, const std::string& request) {
    HttpAnswer answer;
    const int fd = ConnectLoopback(port, &answer.error);
    if (fd < 0) return answer;
    answer.connected = true;
    size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    std::string all;
    char buffer[4096];
    while (true) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        all.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    const size_t end = all.find("\r\n\r\n");
    answer.head = all.substr(0, end);
    if (end != std::string::npos) answer.body = all.substr(end + 4);
    if (all.starts_with("HTTP/1.")) answer.status = std::atoi(all.c_str() + 9);
    return answer;
}

// "http://127.0.0.1:<port><target>" cut into port and target; nothing for other addresses.
inline std::optional<std::pair<uint16_t, std::string>> SplitLoopbackUrl(const std::string& url) {
    const std::string prefix = "http://127.0.0.1:";
    if (!url.starts_with(prefix)) return std::nullopt;
    const size_t slash = url.find('/', prefix.size());
    const std::string port = url.substr(prefix.size(), slash == std::string::npos ? std::string::npos : slash - prefix.size());
    if (port.empty()) return std::nullopt;
    return std::make_pair(static_cast<uint16_t>(std::stoi(port)), slash == std::string::npos ? "/" : url.substr(slash));
}

// A browser's GET of `url` (http on 127.0.0.1 only).
inline HttpAnswer Get(const std::string& url) {
    const auto parts = SplitLoopbackUrl(url);
    if (!parts) return HttpAnswer{};
    return SendRaw(parts->first, "GET " + parts->second + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(parts->first) +
                                     "\r\nUser-Agent: test-browser\r\nAccept: text/html\r\nConnection: close\r\n\r\n");
}

}  // namespace web_test
