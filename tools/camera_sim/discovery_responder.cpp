#include "tools/camera_sim/discovery_responder.h"

#include <chrono>

DiscoveryResponder::DiscoveryResponder(uint16_t reply_port) : reply_port_(reply_port) {
    socket_.Open();
    socket_.SetReuseAddress(true);
    socket_.Bind("127.0.0.1", 0);
    thread_ = std::thread(&DiscoveryResponder::Loop, this);
}

DiscoveryResponder::~DiscoveryResponder() {
    stopping_.store(true);
    if (thread_.joinable()) thread_.join();
}

void DiscoveryResponder::SetReplySource(const std::string& address) {
    std::lock_guard<std::mutex> guard(lock_);
    other_source_.Close();
    if (address.empty()) return;
    other_source_.Open();
    other_source_.Bind(address, 0);
}

void DiscoveryResponder::SetReplies(std::vector<std::string> replies) {
    std::lock_guard<std::mutex> guard(lock_);
    replies_ = std::move(replies);
}

std::string DiscoveryResponder::CameraReply(const std::string& name, uint16_t tcp_port) {
    return "ZARERURA:" + name + ",1,x,127.0.0.1,a,b,c," + std::to_string(tcp_port);
}

int DiscoveryResponder::QueryCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(queries_.size());
}

std::vector<std::string> DiscoveryResponder::Queries() const {
    std::lock_guard<std::mutex> guard(lock_);
    return queries_;
}

bool DiscoveryResponder::WaitForQueries(int count, uint32_t timeout_ms) const {
    std::unique_lock<std::mutex> guard(lock_);
    return arrived_.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                             [&] { return static_cast<int>(queries_.size()) >= count; });
}

uint16_t DiscoveryResponder::FreeUdpPort() {
    platform::UdpSocket probe;
    probe.Open();
    probe.Bind("127.0.0.1", 0);
    return probe.LocalPort();
}

void DiscoveryResponder::Loop() {
    char buffer[512];
    while (!stopping_.load()) {
        std::string from;
        int32_t error = 0;
        const int64_t count = socket_.ReceiveFrom(buffer, sizeof(buffer), 50, &from, nullptr, &error);
        if (count <= 0) continue;
        std::vector<std::string> replies;
        {
            std::lock_guard<std::mutex> guard(lock_);
            queries_.emplace_back(buffer, static_cast<size_t>(count));
            replies = replies_;
            platform::UdpSocket& source = other_source_.IsOpen() ? other_source_ : socket_;
            for (const std::string& reply : replies) source.SendTo(reply.data(), reply.size(), from, reply_port_, &error);
        }
        arrived_.notify_all();
    }
}
