/*
 * Provides an observer that knows no interfaces and sees no address changes: queries fail, and a
 * wait only passes the time until its time-out or Interrupt.
 */
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/net/network_observer.h"

namespace platform {

namespace {

class NullNetworkObserver final : public NetworkObserver {
public:
    bool QueryWifiInterfaces(std::vector<WifiInterfaceState>* interfaces) override {
        if (interfaces != nullptr) interfaces->clear();
        return false;
    }

    bool WaitAddressChange(uint32_t timeout_ms) override {
        std::unique_lock<std::mutex> guard(lock_);
        // The flag is never cleared, so after Interrupt each later wait returns at once.
        interrupted_changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [this] { return interrupted_; });
        return false;
    }

    void Interrupt() override {
        {
            // Setting the flag under the lock keeps a waiter from missing it between its check and
            // its sleep.
            std::lock_guard<std::mutex> guard(lock_);
            interrupted_ = true;
        }
        interrupted_changed_.notify_all();
    }

    const char* Name() const override { return "null"; }

private:
    std::mutex lock_;
    std::condition_variable interrupted_changed_;
    bool interrupted_ = false;
};

}  // namespace

std::unique_ptr<NetworkObserver> OpenNullNetworkObserver() { return std::make_unique<NullNetworkObserver>(); }

}  // namespace platform
