#include "tools/camera_sim/discovery_responder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <random>

namespace {

// Takes the lock of `port` among the test programs of this machine, held until this program ends
// or has taken many more: false when another program (or an earlier call here) holds it.
bool LockPortForThisProgram(uint16_t port) {
    static std::mutex mutex;
    static std::deque<int> held;  // the newest locks; a fixture is long gone by its 64th successor
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ignored) / "orvika-test-udp-ports";
    std::filesystem::create_directories(folder, ignored);
    const std::string path = (folder / std::to_string(port)).string();
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0) return false;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        return false;
    }
    std::lock_guard<std::mutex> guard(mutex);
    held.push_back(descriptor);
    if (held.size() > 64) {
        ::close(held.front());
        held.pop_front();
    }
    return true;
}

}  // namespace

DiscoveryResponder::DiscoveryResponder(uint16_t reply_port) : reply_port_(reply_port) {
    socket_.Open();
    // No SO_REUSEADDR: the kernel then gives a port that no other socket holds, not one it may
    // share with another program's socket that would take queries meant for this responder.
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
    // The searcher binds its reply port with SO_REUSEADDR, so two programs could both bind one
    // port and take each other's answers: each port is locked for one test program. It lies below
    // the range the kernel hands out to sockets that send unbound (32768 up), as the searcher's
    // send socket, which shares ports too, would now and then take it and its answers.
    static std::mutex mutex;
    static std::minstd_rand random(std::random_device{}());
    for (int attempt = 0; attempt < 1000; ++attempt) {
        uint16_t port = 0;
        {
            std::lock_guard<std::mutex> guard(mutex);
            port = static_cast<uint16_t>(10000 + random() % 20000);
        }
        platform::UdpSocket probe;
        // Free on every address (the searcher binds the wildcard address), then locked.
        if (probe.Open() != 0 || probe.Bind("0.0.0.0", port) != 0) continue;
        if (LockPortForThisProgram(port)) return port;
    }
    return 0;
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
