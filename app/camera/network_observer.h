#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "common/base/thread_base.h"
#include "platform/net/network_observer.h"

// (1, SSID) when the computer joined a camera network, (0, null) when it left it; called on the
// observer thread.
using NetworkStateCB_t = void (*)(int connected, const char* ssid, void* user);

// The observer thread's parameter: a heap record that the thread frees when it ends.
struct NetworkObserverParam_t {
    NetworkStateCB_t fn = nullptr;
    void* user = nullptr;
};

inline constexpr uint32_t NO_CHECK = 0x8010;  // check the Wi-Fi state, then wait
inline constexpr uint32_t NO_WAIT = 0x8011;   // only wait

// Watches the computer's network ("NetworkObserver"): reads the Wi-Fi state on NO_CHECK and after
// every signalled address change, and reports joining or leaving a network whose SSID holds
// "ORVIKA". Start takes a NetworkObserverParam_t*.
class CNetworkObserver : public CThreadBase {
public:
    static constexpr uint32_t kAddressWaitMs = 5000;
    static constexpr size_t kSsidBufferSize = 32;  // 31 characters and the terminator

    CNetworkObserver();
    ~CNetworkObserver() override;

    // Opens the platform observer for the new thread, then starts it.
    bool Start(void* parameter) override;
    // Ends a pending address wait at once, then stops the thread.
    bool Stop() override;

    // True when the connected Wi-Fi network's SSID holds "ORVIKA" (upper case); the SSID, cut to 31
    // characters, is then copied to ssid (32 bytes). With several connected interfaces the last one
    // decides. False when the Wi-Fi state cannot be read.
    virtual bool isDVConnected(char* ssid);
    // True when an address change was signalled within 5000 ms.
    virtual bool waitAddrChange();

    // Test hook: the length of one address wait (0 restores 5000 ms).
    static void SetAddressWaitForTesting(uint32_t wait_ms);

protected:
    uint32_t threadProc(void* parameter) override;

private:
    std::mutex watch_lock_;
    std::shared_ptr<platform::NetworkObserver> watch_;  // replaced only while no thread runs
    std::atomic<bool> starting_{false};
};
