/*
 * Simulates a network whose Wi-Fi state and address changes are set by calls. The script and the
 * observers it opens share one State through a shared_ptr, so either side may go first. Setters
 * change it under its lock, and SignalAddressChange and Interrupt then wake the waiters. Each
 * observer remembers how many changes it has seen, so one observer's wait doesn't use up a change
 * for another.
 */
#include "platform/net/testing/network_observer_script.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

// The lock guards all the other data here and also the private fields of each observer, because
// the shared condition is checked against both.
struct NetworkObserverScript::State {
    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<WifiInterfaceState> interfaces;
    bool available = true;
    // A running count instead of a flag: observers compare it with their own number, and nobody
    // has to reset it.
    uint64_t address_changes = 0;
    int queries = 0;
};

namespace {

class ScriptedNetworkObserver final : public NetworkObserver {
public:
    explicit ScriptedNetworkObserver(std::shared_ptr<NetworkObserverScript::State> state)
        : state_(std::move(state)) {
        std::lock_guard<std::mutex> guard(state_->lock);
        // Starting from the current count means that changes signalled before the observer was
        // opened are not reported to it.
        seen_changes_ = state_->address_changes;
    }

    bool QueryWifiInterfaces(std::vector<WifiInterfaceState>* interfaces) override {
        std::lock_guard<std::mutex> guard(state_->lock);
        // Counted before the availability check, so failed queries are included in QueryCount.
        ++state_->queries;
        if (interfaces != nullptr) interfaces->clear();
        if (!state_->available) return false;
        if (interfaces != nullptr) *interfaces = state_->interfaces;
        return true;
    }

    bool WaitAddressChange(uint32_t timeout_ms) override {
        std::unique_lock<std::mutex> guard(state_->lock);
        // A change that came between two waits already makes the condition true, so the call
        // returns without sleeping.
        state_->changed.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                                 [this] { return interrupted_ || state_->address_changes != seen_changes_; });
        // Interruption wins over a pending change, and as the flag is never cleared, all later
        // waits return false as well.
        if (interrupted_ || state_->address_changes == seen_changes_) return false;
        // Catches up in one go: if the count went from 3 to 5, this wait returns true once and the
        // next one sleeps.
        seen_changes_ = state_->address_changes;
        return true;
    }

    void Interrupt() override {
        {
            std::lock_guard<std::mutex> guard(state_->lock);
            interrupted_ = true;
        }
        // The condition is shared, so other observers wake too; they find their own flag unset and
        // go back to sleep.
        state_->changed.notify_all();
    }

    const char* Name() const override { return "script"; }

private:
    std::shared_ptr<NetworkObserverScript::State> state_;
    uint64_t seen_changes_ = 0;  // guarded by state_->lock
    bool interrupted_ = false;   // guarded by state_->lock
};

}  // namespace

NetworkObserverScript::NetworkObserverScript() : state_(std::make_shared<State>()) {}

NetworkObserverScript::~NetworkObserverScript() = default;

void NetworkObserverScript::SetInterfaces(std::vector<WifiInterfaceState> interfaces) {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->interfaces = std::move(interfaces);
}

void NetworkObserverScript::SetAvailable(bool available) {
    std::lock_guard<std::mutex> guard(state_->lock);
    // The interface list is kept while unavailable and is reported again once this is set back to
    // true.
    state_->available = available;
}

void NetworkObserverScript::SignalAddressChange() {
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        ++state_->address_changes;
    }
    state_->changed.notify_all();
}

void NetworkObserverScript::Join(const std::string& ssid) {
    // The list is replaced before the signal, so an observer that wakes and queries finds the new
    // state. In the other order it could still read the old one.
    SetInterfaces({WifiInterfaceState{"wlan0", true, ssid}});
    SignalAddressChange();
}

void NetworkObserverScript::Leave() {
    SetInterfaces({WifiInterfaceState{"wlan0", false, {}}});
    SignalAddressChange();
}

int NetworkObserverScript::QueryCount() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->queries;
}

std::unique_ptr<NetworkObserver> NetworkObserverScript::Open() {
    // Handing over the shared state, not a pointer to the script, is what lets the observer
    // outlive it.
    return std::make_unique<ScriptedNetworkObserver>(state_);
}

}  // namespace platform
