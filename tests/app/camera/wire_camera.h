#pragma once
// A camera on 127.0.0.1 written from the packet layout alone, for tests that must not take the
// link's word (nor the camera simulator's) for what travels on the wire: every packet is read and
// written here byte by byte. A packet is a 64-byte header of eight little-endian words (version
// 46, data length, command, type, info id, ct, idx, element count) and 32 zero bytes, one 24-byte
// descriptor per element (offset, size, info id, zeros), the element data, and the footer
// FF FF FF FF 00 00 00 00.
//
// Each accepted connection gets a thread that reads packets and hands each to the behaviour set
// by the test; the behaviour answers through the session (any bytes, at any pace) or closes it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace wire {

// Command identifiers and SYN/ACK types as numbers.
inline constexpr uint32_t SEND_APP_STATUS = 1001;
inline constexpr uint32_t GET_DSC_STATUS = 1002;
inline constexpr uint32_t SEND_DATE_TIME = 1003;
inline constexpr uint32_t GET_DSC_PARAM = 1004;
inline constexpr uint32_t CAPTURE = 1007;
inline constexpr uint32_t MOVIE_RECORD = 1008;
inline constexpr uint32_t LIVE_STREAM = 1009;
inline constexpr uint32_t GET_DSC_KEY = 1020;
inline constexpr uint32_t SET_PRIVATE_PROFILE = 1023;
inline constexpr uint32_t GET_MOBILE_DEV_NAME = 2001;
inline constexpr uint32_t GET_MOBILE_HEARTBEAT = 2002;

inline constexpr uint32_t SYN_REQUEST = 0x80000001u;
inline constexpr uint32_t SYN_HEARTBEAT = 0x80000002u;
inline constexpr uint32_t ACK_RESPONSE = 0x80001001u;
inline constexpr uint32_t ACK_SUCCESS = 0x80001002u;
inline constexpr uint32_t ACK_ACTION = 0x80001005u;
inline constexpr uint32_t ACK_SESSION_OK = 0x80002001u;
inline constexpr uint32_t ACK_SESSION_FAIL = 0x80002002u;
inline constexpr uint32_t ACK_CAP_READY = 0x80003001u;
inline constexpr uint32_t ACK_REC_READY = 0x80004001u;

inline void PutWord(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline uint32_t GetWord(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 | static_cast<uint32_t>(bytes[2]) << 16 |
           static_cast<uint32_t>(bytes[3]) << 24;
}

struct Element {
    uint32_t infoId = 0;
    std::vector<uint8_t> bytes;
};

// An element of 32-bit words.
inline Element Words(std::initializer_list<uint32_t> words, uint32_t infoId = 0) {
    Element element{infoId, {}};
    for (uint32_t word : words) PutWord(element.bytes, word);
    return element;
}

// One whole packet.
inline std::vector<uint8_t> PacketBytes(uint32_t command, uint32_t type, uint32_t infoId = 0,
                                        const std::vector<Element>& elements = {}) {
    uint32_t length = 0;
    for (const Element& element : elements) length += static_cast<uint32_t>(element.bytes.size());
    std::vector<uint8_t> out;
    for (uint32_t word : {46u, length, command, type, infoId, 1u, 0u, static_cast<uint32_t>(elements.size())}) PutWord(out, word);
    out.resize(64, 0);
    uint32_t offset = 0;
    for (const Element& element : elements) {
        for (uint32_t word : {offset, static_cast<uint32_t>(element.bytes.size()), element.infoId, 0u, 0u, 0u}) PutWord(out, word);
        offset += static_cast<uint32_t>(element.bytes.size());
    }
    for (const Element& element : elements) out.insert(out.end(), element.bytes.begin(), element.bytes.end());
    for (uint8_t byte : {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}) out.push_back(byte);
    return out;
}

// A packet as read from the wire.
struct Packet {
    uint32_t version = 0, length = 0, command = 0, type = 0, infoId = 0, elementCount = 0;
    std::vector<uint8_t> data;  // the data area
    bool footerOk = false;
    int connection = 0;  // 1 for the first connection accepted

    uint32_t Word(size_t offset) const { return offset + 4 <= data.size() ? GetWord(&data[offset]) : 0; }
};

class Camera;

// One accepted connection.
class Session {
public:
    int Index() const { return index_; }
    bool Send(const std::vector<uint8_t>& bytes) {
        size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += static_cast<size_t>(n);
        }
        return true;
    }
    // One byte at a time, pause_ms apart, until all are sent or the camera stops.
    bool SendSlowly(const std::vector<uint8_t>& bytes, int pause_ms, const std::atomic<bool>& stop) {
        for (uint8_t byte : bytes) {
            if (stop.load() || closed_.load()) return false;
            if (::send(fd_, &byte, 1, MSG_NOSIGNAL) != 1) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        }
        return true;
    }
    // Ends the connection; the reading thread sees its end and lets the socket go.
    void Close() {
        closed_.store(true);
        ::shutdown(fd_, SHUT_RDWR);
    }
    bool Closed() const { return closed_.load(); }

private:
    friend class Camera;
    Session(int fd, int index) : fd_(fd), index_(index) {}
    int fd_;
    int index_;
    std::atomic<bool> closed_{false};
};

class Camera {
public:
    using Behaviour = std::function<void(Session& session, const Packet& packet)>;
    using OnAccept = std::function<void(Session& session)>;

    Camera() {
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
    ~Camera() {
        stopping_.store(true);
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        ::close(listener_);
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
            for (const auto& session : sessions_) ::shutdown(session->fd_, SHUT_RDWR);
        }
        for (std::thread& thread : threads) thread.join();
        for (const auto& session : sessions_) ::close(session->fd_);
    }
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    uint16_t Port() const { return port_; }
    const std::atomic<bool>& Stopping() const { return stopping_; }

    void SetBehaviour(Behaviour behaviour) {
        std::lock_guard lock(mutex_);
        behaviour_ = std::move(behaviour);
    }
    // Runs on the connection's thread before its first read.
    void SetOnAccept(OnAccept on_accept) {
        std::lock_guard lock(mutex_);
        on_accept_ = std::move(on_accept);
    }

    int Connections() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(sessions_.size());
    }
    // Closes the newest connection.
    void CloseNewest() {
        std::lock_guard lock(mutex_);
        if (!sessions_.empty()) sessions_.back()->Close();
    }

    std::vector<Packet> Received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // Requests of that command received so far (SYN_REQUEST unless told).
    size_t Count(uint32_t command, uint32_t type = SYN_REQUEST) const {
        std::lock_guard lock(mutex_);
        size_t count = 0;
        for (const Packet& packet : received_) count += packet.command == command && packet.type == type ? 1 : 0;
        return count;
    }
    template <typename Pred>
    bool WaitUntil(Pred pred, int timeout_ms = 10000) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return pred(); });
    }
    bool WaitForCount(uint32_t command, size_t count, int timeout_ms = 10000) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
            size_t seen = 0;
            for (const Packet& packet : received_) seen += packet.command == command && packet.type == SYN_REQUEST ? 1 : 0;
            return seen >= count;
        });
    }
    bool WaitForConnections(int count, int timeout_ms = 10000) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return static_cast<int>(sessions_.size()) >= count; });
    }

    // Answers the connection handshake of a third-generation camera as it goes: the application
    // status with the session and the camera's own device-name request, then status, parameters,
    // key, clock and profile, each with success. True when the packet was one of these.
    static bool AnswerHandshake(Session& session, const Packet& packet, const std::vector<Element>& parameters = {}) {
        if (packet.type != SYN_REQUEST) return false;
        switch (packet.command) {
        case SEND_APP_STATUS:
            if (packet.Word(0) != 2) return false;  // a mode change, not the handshake's status
            session.Send(PacketBytes(SEND_APP_STATUS, ACK_SESSION_OK));
            session.Send(PacketBytes(GET_MOBILE_DEV_NAME, SYN_REQUEST));
            return true;
        case GET_DSC_STATUS:
            session.Send(PacketBytes(GET_DSC_STATUS, ACK_SUCCESS, 0, {Element{0, std::vector<uint8_t>(224, 0)}}));
            return true;
        case GET_DSC_PARAM:
            session.Send(PacketBytes(GET_DSC_PARAM, ACK_SUCCESS, 0, parameters));
            return true;
        case GET_DSC_KEY: {
            Element key{0, std::vector<uint8_t>(80, 0)};
            std::memcpy(key.bytes.data(), "WIRE-KEY", 8);
            session.Send(PacketBytes(GET_DSC_KEY, ACK_SUCCESS, 0, {key}));
            return true;
        }
        case SEND_DATE_TIME: session.Send(PacketBytes(SEND_DATE_TIME, ACK_SUCCESS)); return true;
        case SET_PRIVATE_PROFILE: session.Send(PacketBytes(SET_PRIVATE_PROFILE, ACK_SUCCESS)); return true;
        default: return false;
        }
    }

    // Parameters of a third-generation VR camera in movie mode: info id 18 (32 bytes, current
    // value in its third word) 0x40, info id 11 (48 bytes, supported set at bytes 8 to 15, current
    // at 16 to 23) bit 40, info id 10 (32 bytes, supported second word, current third) bit 27,
    // info id 35 (32 bytes, third word) 1 = VR, info id 28 (4 bytes).
    static std::vector<Element> MovieVrParameters() {
        Element mode = Words({0, 0, 0x40, 0, 0, 0, 0, 0}, 18);
        Element movie{11, std::vector<uint8_t>(48, 0)};
        const uint64_t bit40 = uint64_t{1} << 40;
        std::memcpy(&movie.bytes[8], &bit40, 8);
        std::memcpy(&movie.bytes[16], &bit40, 8);
        Element still = Words({0, 1u << 27, 1u << 27, 0, 0, 0, 0, 0}, 10);
        Element camera_mode = Words({0, 0, 1, 0, 0, 0, 0, 0}, 35);
        Element unfold = Words({0x80000003u}, 28);
        return {mode, movie, still, camera_mode, unfold};
    }

private:
    void AcceptLoop() {
        while (!stopping_.load()) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard lock(mutex_);
            sessions_.push_back(std::unique_ptr<Session>(new Session(fd, static_cast<int>(sessions_.size()) + 1)));
            Session* session = sessions_.back().get();
            threads_.emplace_back([this, session] { Serve(*session); });
            changed_.notify_all();
        }
    }

    // Reads exactly `size` bytes; false at the end of the connection or when the camera stops.
    bool ReadExactly(Session& session, uint8_t* out, size_t size) {
        size_t at = 0;
        while (at < size) {
            if (stopping_.load()) return false;
            pollfd p{session.fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::recv(session.fd_, out + at, size - at, 0);
            if (n <= 0) return false;
            at += static_cast<size_t>(n);
        }
        return true;
    }

    void Serve(Session& session) {
        OnAccept on_accept;
        {
            std::lock_guard lock(mutex_);
            on_accept = on_accept_;
        }
        if (on_accept) on_accept(session);
        for (;;) {
            uint8_t header[64];
            if (!ReadExactly(session, header, sizeof(header))) break;
            Packet packet;
            packet.version = GetWord(header);
            packet.length = GetWord(header + 4);
            packet.command = GetWord(header + 8);
            packet.type = GetWord(header + 12);
            packet.infoId = GetWord(header + 16);
            packet.elementCount = GetWord(header + 28);
            packet.connection = session.Index();
            if (packet.elementCount > 20 || packet.length > (1u << 20)) break;
            std::vector<uint8_t> descriptors(24u * packet.elementCount);
            packet.data.resize(packet.length);
            uint8_t footer[8];
            if (!ReadExactly(session, descriptors.data(), descriptors.size()) ||
                !ReadExactly(session, packet.data.data(), packet.data.size()) || !ReadExactly(session, footer, sizeof(footer)))
                break;
            packet.footerOk = GetWord(footer) == 0xFFFFFFFFu && GetWord(footer + 4) == 0;
            Behaviour behaviour;
            {
                std::lock_guard lock(mutex_);
                received_.push_back(packet);
                behaviour = behaviour_;
                changed_.notify_all();
            }
            if (behaviour) behaviour(session, packet);
        }
        // The descriptor stays open until the camera goes, so that a late Close cannot reach a
        // descriptor the system gave to someone else.
        session.closed_.store(true);
        ::shutdown(session.fd_, SHUT_RDWR);
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Behaviour behaviour_;
    OnAccept on_accept_;
    std::vector<std::unique_ptr<Session>> sessions_;
    std::vector<std::thread> threads_;
    std::vector<Packet> received_;
};

}  // namespace wire
