#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/udp_socket.h"

// The camera's discovery answer for tests: listens for "RIZIRIVA:" queries on a UDP port of
// 127.0.0.1 and answers each with the datagrams a test gives, sent to the querying host's reply
// port (the searcher's receive port).
class DiscoveryResponder {
public:
    explicit DiscoveryResponder(uint16_t reply_port);
    ~DiscoveryResponder();
    DiscoveryResponder(const DiscoveryResponder&) = delete;
    DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

    // The port queries go to.
    uint16_t QueryPort() const { return socket_.LocalPort(); }

    // Datagrams sent, in order, for every query from now on (none: the camera stays silent).
    void SetReplies(std::vector<std::string> replies);
    // Answers go out from this address of the loopback network ("127.0.0.2"): another host
    // answering in the camera's place. Empty: from the query port's own address.
    void SetReplySource(const std::string& address);
    // The usual answer of a camera named `name` whose command port is tcp_port on 127.0.0.1.
    static std::string CameraReply(const std::string& name, uint16_t tcp_port);

    // Queries received so far and their texts.
    int QueryCount() const;
    std::vector<std::string> Queries() const;
    // Waits until `count` queries have come; false on time-out.
    bool WaitForQueries(int count, uint32_t timeout_ms = 5000) const;

    // A UDP port that was free on every address a moment ago and that no other test program
    // running now gets from here (for the searcher's reply port); 0 when none was found.
    static uint16_t FreeUdpPort();

private:
    void Loop();

    platform::UdpSocket socket_;
    platform::UdpSocket other_source_;  // guarded by lock_
    uint16_t reply_port_;
    mutable std::mutex lock_;
    mutable std::condition_variable arrived_;
    std::vector<std::string> replies_;
    std::vector<std::string> queries_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};
