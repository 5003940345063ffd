#pragma once
// A camera's web server for tests, on 127.0.0.1: one connection per request, a handler per
// request on the connection's own thread that writes the raw answer, so that tests can answer
// short, chunked, never-ending or stalled. Plus the small helpers the camera-file tests share.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/camera/cam_http_stream.h"
#include "common/base/debug_log.h"
#include "platform/image/jpeg_encoder.h"

namespace fake_camera {

struct Request {
    std::string method;
    std::string target;
    std::string request_line;
    std::vector<std::pair<std::string, std::string>> headers;
    uint16_t port = 0;  // the server's port

    std::string Header(const std::string& name) const {
        for (const auto& [key, value] : headers) {
            if (key.size() == name.size() &&
                std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
                return value;
        }
        return {};
    }
};

class Connection {
public:
    Connection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
    bool Write(const std::string& data) {
        size_t at = 0;
        while (at < data.size()) {
            const ssize_t n = ::send(fd_, data.data() + at, data.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += static_cast<size_t>(n);
        }
        return true;
    }
    // Waits until the client closes the connection or the server stops.
    void WaitForClose() {
        char chunk[4096];
        while (!stopping_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            if (::recv(fd_, chunk, sizeof(chunk), 0) <= 0) return;
        }
    }
    bool Stopping() const { return stopping_; }
    // Ends the connection with a reset (RST) instead of a close once the handler returns.
    void Reset() {
        const linger abort{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
        reset_ = true;
    }
    bool WasReset() const { return reset_; }

private:
    int fd_;
    const std::atomic<bool>& stopping_;
    bool reset_ = false;
};

using Handler = std::function<void(const Request& request, Connection& connection)>;

// A whole answer with a Content-Length.
inline std::string Reply(int status, const std::string& body, const std::string& headers = "") {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Answers to a GET of `document` that cannot be read, as raw bytes: a status line or head that is
// no HTTP, a body cut two bytes into the record that holds `cut_in` (short of its length, inside
// its chunk, or without either by the end of the connection), a whole body whose record that holds
// `cut_in` leaves an element open, each with the text of the failure the user is shown.
struct UnreadableAnswer {
    const char* name;
    std::string bytes;
    uint32_t text_id;
};
inline std::vector<UnreadableAnswer> UnreadableAnswers(const std::string& document, const std::string& cut_in) {
    const std::string length = "Content-Length: " + std::to_string(document.size()) + "\r\n\r\n";
    const std::string cut = document.substr(0, document.find(cut_in) + 2);
    char chunk_size[20];
    std::snprintf(chunk_size, sizeof chunk_size, "%zx", document.size());
    std::string left_open = document;  // without the first end tag after `cut_in`
    const size_t end_tag = left_open.find("</", left_open.find(cut_in));
    left_open.erase(end_tag, left_open.find('>', end_tag) + 1 - end_tag);
    return {
        {"status line without a code", "HTTP/1.1 OK\r\n" + length + document, CCamHttpStream::kMalformedTextId},
        {"status code with a letter", "HTTP/1.1 2x0 OK\r\n" + length + document, CCamHttpStream::kMalformedTextId},
        {"no HTTP head", document + "\r\n\r\n", CCamHttpStream::kMalformedTextId},
        {"cut inside a record", "HTTP/1.1 200 OK\r\n" + length + cut, CCamHttpStream::kShortBodyTextId},
        {"chunked body cut off", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(chunk_size) + "\r\n" + cut,
         CCamHttpStream::kShortBodyTextId},
        {"body without length closed inside a record", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + cut,
         CCamHttpStream::kShortBodyTextId},
        {"whole list with an element of a record left open",
         "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(left_open.size()) + "\r\n\r\n" + left_open,
         CCamHttpStream::kMalformedTextId},
    };
}

class Server {
public:
    explicit Server(Handler handler) : handler_(std::move(handler)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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
    std::vector<Request> Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void AcceptLoop() {
        while (!stopping_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard lock(mutex_);
            connections_.emplace_back([this, fd] {
                Serve(fd);
                ::close(fd);
            });
        }
    }
    void Serve(int fd) {
        std::string buffer;
        char chunk[4096];
        while (buffer.find("\r\n\r\n") == std::string::npos && !stopping_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
            if (n <= 0) return;
            buffer.append(chunk, static_cast<size_t>(n));
        }
        if (stopping_) return;
        Request request;
        request.port = port_;
        const std::string head = buffer.substr(0, buffer.find("\r\n\r\n"));
        std::istringstream lines(head);
        std::string line;
        std::getline(lines, line);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        request.request_line = line;
        const size_t first = line.find(' ');
        const size_t second = line.find(' ', first + 1);
        request.method = line.substr(0, first);
        request.target = line.substr(first + 1, second - first - 1);
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            request.headers.emplace_back(line.substr(0, colon), value);
        }
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        Connection connection(fd, stopping_);
        handler_(request, connection);
        if (connection.WasReset()) return;
        ::shutdown(fd, SHUT_WR);
        connection.WaitForClose();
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

// Sends every camera address (any host) to the given local ports for the test's life; a port
// without an entry goes to `fallback`.
class AddressRedirect {
public:
    AddressRedirect(uint16_t fallback, std::map<uint16_t, uint16_t> ports = {}) {
        CCamHttpStream::SetAddressMapForTesting([fallback, ports](const std::string&, uint16_t port) {
            const auto found = ports.find(port);
            return std::make_pair(std::string("127.0.0.1"), found != ports.end() ? found->second : fallback);
        });
    }
    ~AddressRedirect() { CCamHttpStream::SetAddressMapForTesting(nullptr); }
};

// Sets a flag when it goes: declared after the objects that wait for a peer which runs until the
// flag is set, it ends the peer first, also when a test stops early.
class SetOnExit {
public:
    explicit SetOnExit(std::atomic<bool>& flag) : flag_(flag) {}
    ~SetOnExit() { flag_ = true; }
    SetOnExit(const SetOnExit&) = delete;
    SetOnExit& operator=(const SetOnExit&) = delete;

private:
    std::atomic<bool>& flag_;
};

// A small JPEG picture.
inline std::string MakeJpeg(int width = 16, int height = 8) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0x80);
    std::vector<uint8_t> out;
    platform::CJpegEncoder::Encode(pixels.data(), width, height, static_cast<size_t>(width) * 4, 75, {}, out);
    return std::string(out.begin(), out.end());
}

// A queue that callbacks on other threads fill and the test awaits.
template <typename T>
class EventQueue {
public:
    void Push(T value) {
        {
            std::lock_guard guard(lock_);
            items_.push_back(std::move(value));
        }
        changed_.notify_all();
    }
    bool Pop(T* value, int timeout_ms = 10000) {
        std::unique_lock guard(lock_);
        if (!changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return !items_.empty(); })) return false;
        if (value != nullptr) *value = std::move(items_.front());
        items_.pop_front();
        return true;
    }
    size_t Size() const {
        std::lock_guard guard(lock_);
        return items_.size();
    }

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<T> items_;
};

// Sends the debug log's console stream to a file for the test's life.
class LogCapture {
public:
    LogCapture() {
        path_ = std::filesystem::temp_directory_path() / ("camfiles_log_" + std::to_string(::getpid()) + ".txt");
        std::filesystem::remove(path_);
        OpenLogStream(path_.c_str());
    }
    ~LogCapture() {
        CloseLogStream();
        std::filesystem::remove(path_);
    }
    size_t Count(const std::string& needle) const {
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        const std::string all = text.str();
        size_t count = 0;
        for (size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) ++count;
        return count;
    }

private:
    std::filesystem::path path_;
};

// A fresh folder under the temporary folder, removed with everything in it.
class TempFolder {
public:
    explicit TempFolder(const std::string& tag) {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("camfiles_" + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string Path() const { return path_.string() + "/"; }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace fake_camera
