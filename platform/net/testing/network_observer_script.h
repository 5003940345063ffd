#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/network_observer.h"

namespace platform {

// A scripted network for tests: the test says which Wi-Fi networks the computer has joined and
// when its addresses change; observers opened from the script read it ("script" backend). Any
// thread may change the script while observers wait.
class NetworkObserverScript {
public:
    NetworkObserverScript();
    ~NetworkObserverScript();
    NetworkObserverScript(const NetworkObserverScript&) = delete;
    NetworkObserverScript& operator=(const NetworkObserverScript&) = delete;

    // Replaces the interfaces that observers report, without signalling a change.
    void SetInterfaces(std::vector<WifiInterfaceState> interfaces);
    // False: the Wi-Fi service cannot be asked (QueryWifiInterfaces fails). True at start.
    void SetAvailable(bool available);
    // One address change for every observer, waiting or not.
    void SignalAddressChange();

    // "wlan0" connected to `ssid`, then an address change (as a DHCP lease after joining).
    void Join(const std::string& ssid);
    // "wlan0" not connected, then an address change.
    void Leave();

    // How often observers of this script have asked for the interfaces.
    int QueryCount() const;

    // A new observer reading this script. It may outlive the script.
    std::unique_ptr<NetworkObserver> Open();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace platform
