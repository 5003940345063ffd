#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/base/thread_base.h"
#include "platform/net/udp_socket.h"

// Called once per search on the searcher thread: the camera's name, TCP port and IPv4 address, or
// (null, 0, null) when nothing was found.
using ServerSearchCB_t = void (*)(const char* name, int port, const char* address, void* user);

// The heap record posted with SS_SEARCH; the searcher frees it.
struct SearchRequest_t {
    uint32_t queryNumber = 0;
    uint8_t address[4] = {};  // target IPv4 address in dotted order
    ServerSearchCB_t fn = nullptr;
    void* user = nullptr;
};

inline constexpr uint32_t SS_SEARCH = 0x8001;      // wParam: SearchRequest_t*
inline constexpr uint32_t SS_RESEND = 0x8002;      // send the query again
inline constexpr uint32_t SS_WAIT_REPLY = 0x8003;  // wait for one reply
inline constexpr uint32_t SS_GIVE_UP = 0x8004;     // end the search as not found

// Camera discovery ("ServerSearcher"): sends "RIZIRIVA:WIFILIB,<n>" to UDP port 5175 of the target
// and waits for a "ZARERURA:" answer on port 5176; up to 5 queries 2 seconds apart. One search at a
// time: a request while one runs is dropped without a callback. All state lives on its thread.
//
// The answer decides where the link connects, so only the camera may give it: a query sent to one
// address is answered from that address; a query broadcast on the camera's network is answered
// from the gateway of the link that reaches it (the camera is its own access point), or, where the
// computer knows no such gateway, from an address of the broadcast's own network. Other senders
// are logged and waited past.
class CServerSearcher : public CThreadBase {
public:
    static constexpr uint16_t kQueryPort = 5175;
    static constexpr uint16_t kReplyPort = 5176;
    static constexpr int kMaxQueries = 5;
    static constexpr uint32_t kReplyWaitMs = 2000;
    static constexpr size_t kReplyBufferSize = 250;  // 249 characters of reply text are kept

    CServerSearcher();
    ~CServerSearcher() override;

    // A "ZARERURA:" answer split into its fields: at most 90, each cut to 319 characters, an empty
    // one as "(empty)". Empty when the text does not begin with "ZARERURA:".
    static std::vector<std::string> SplitReply(const char* text);

    // Test hooks. The map may change the target address and query port of every search (the
    // camera network's addresses do not exist on a test machine); the reply port (0 restores 5176)
    // and the reply wait (0 restores 2000 ms).
    using TargetMap_t = std::function<void(std::string& address, uint16_t& port)>;
    static void SetTargetMapForTesting(TargetMap_t map);
    static void SetReplyPortForTesting(uint16_t port);
    static void SetReplyWaitForTesting(uint32_t wait_ms);
    // Test hook: the gateway of the link that reaches an address (platform::GatewayTowards);
    // empty restores it.
    using GatewayLookup_t = std::function<std::string(const std::string& address)>;
    static void SetGatewayLookupForTesting(GatewayLookup_t lookup);

    // Whether an answer from `sender` is the camera's, for a query to `target` (before any test
    // mapping) sent to `queried`, with `gateway` the gateway that reaches the target.
    static bool IsCameraSender(const std::string& sender, const std::string& target, const std::string& queried,
                               const std::string& gateway);

protected:
    uint32_t threadProc(void* parameter) override;

    virtual bool createSendSocket(const SearchRequest_t& request);
    virtual bool createRecvSocket();
    // Sends the query with that number; false (logged) when it could not be sent.
    virtual bool sendRequest(uint32_t queryNumber);
    // Waits for one reply until the current query's wait ends; the next step is posted.
    virtual void waitReply();

private:
    bool searching() const { return recv_socket_.IsOpen() || send_socket_.IsOpen(); }
    void onSearch(std::unique_ptr<SearchRequest_t> request);
    // Reports to the current request and closes both sockets.
    void finish(const char* name, int port, const char* address);
    void closeSockets();
    // True when the answer names a camera (its name, address and port are then kept).
    bool takeReply(const char* text);

    platform::UdpSocket recv_socket_;
    platform::UdpSocket send_socket_;
    int32_t send_count_ = 0;
    char address_[16] = {};
    uint16_t port_ = 0;
    char name_[64] = {};
    std::string target_address_;
    uint16_t target_port_ = kQueryPort;
    std::string requested_target_;  // the address of the request, before any test mapping
    std::string target_gateway_;    // for a broadcast query

    std::unique_ptr<SearchRequest_t> request_;
    std::chrono::steady_clock::time_point reply_deadline_{};
};
