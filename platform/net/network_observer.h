#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// One Wi-Fi interface of the computer as the observer reads it.
struct WifiInterfaceState {
    std::string name;        // interface name ("wlan0")
    bool connected = false;  // associated with a network
    std::string ssid;        // that network's SSID when connected: raw bytes, at most 32 (802.11's limit)
};

// The role of the native Wi-Fi API and of IP Helper's address-change notice: which Wi-Fi network the
// computer has joined, and when its IP addresses change. One object serves one watching thread;
// Interrupt may come from any thread.
//
// Backends: "linux" (rtnetlink for address changes, nl80211 for the network name), "null" (no Wi-Fi
// service: nothing is connected and no change is ever signalled), and the scripted one of
// testing/network_observer_script.h for tests.
class NetworkObserver {
public:
    virtual ~NetworkObserver() = default;

    // The Wi-Fi interfaces with, for each connected one, its network's SSID. False when the Wi-Fi
    // service cannot be asked at all (the caller then counts the computer as not connected).
    virtual bool QueryWifiInterfaces(std::vector<WifiInterfaceState>* interfaces) = 0;

    // Waits up to timeout_ms for an IP address of the computer to be added or removed since the
    // previous wait (or since the object was made). True when one was; false on time-out, on
    // failure, and at once during and after Interrupt.
    virtual bool WaitAddressChange(uint32_t timeout_ms) = 0;

    // Ends the current wait and makes every later one return false at once (for shutting down).
    virtual void Interrupt() = 0;

    // "linux", "null" or "script".
    virtual const char* Name() const = 0;
};

// The observer of this computer: the Linux backend when it can be opened, else the null one. Never
// null.
std::unique_ptr<NetworkObserver> OpenNetworkObserver();

// Test hook: every OpenNetworkObserver goes to this factory while one is set (an empty one removes
// it).
using NetworkObserverFactory = std::function<std::unique_ptr<NetworkObserver>()>;
void SetNetworkObserverFactoryForTesting(NetworkObserverFactory factory);

// The backends; null when one cannot open.
std::unique_ptr<NetworkObserver> OpenLinuxNetworkObserver();
std::unique_ptr<NetworkObserver> OpenNullNetworkObserver();

}  // namespace platform
