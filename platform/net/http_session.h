#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// What the requests of one client share (the role of a WinHTTP session handle): the agent name,
// the time-outs and a cancel switch.
//
// Proxies follow the user's environment (http_proxy, https_proxy, no_proxy), which is where a
// Linux desktop keeps its proxy settings. Peers of https requests are always verified against the
// system's certificate store. Plain http is accepted only for loopback hosts (local test peers),
// so credentials never travel in the clear.
class HttpSession {
public:
    explicit HttpSession(std::string agent);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    const std::string& Agent() const { return agent_; }

    // connect_ms: to establish the connection (TLS included). idle_ms: a request fails when no
    // byte moves in either direction for this long. 0 means no limit. Defaults 30000 / 60000.
    void SetTimeouts(uint32_t connect_ms, uint32_t idle_ms);
    uint32_t ConnectTimeoutMs() const { return connect_timeout_ms_; }
    uint32_t IdleTimeoutMs() const { return idle_timeout_ms_; }

    // Makes every running and later request of this session fail soon ("cancelled"). Any thread.
    void Cancel() { cancelled_->store(true); }
    bool IsCancelled() const { return cancelled_->load(); }

    // Test hook: also accept plain http to other hosts than loopback ones.
    void AllowPlainHttpForTesting(bool allow) { allow_plain_http_ = allow; }
    bool AllowsPlainHttp() const { return allow_plain_http_; }

private:
    std::string agent_;
    uint32_t connect_timeout_ms_ = 30000;
    uint32_t idle_timeout_ms_ = 60000;
    bool allow_plain_http_ = false;
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

}  // namespace platform
