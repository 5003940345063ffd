/*
 * Tells a callback when the computer joins or leaves a Wi-Fi network whose SSID contains a fixed
 * word. The thread drives itself by messages: handling NO_CHECK or NO_WAIT includes one address
 * wait and posts the next message, but threadProc does not post the first one itself. Start opens
 * the platform observer before the thread runs, and Stop interrupts it so that a pending wait does
 * not delay the end.
 */
#include "app/camera/network_observer.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

namespace {

std::atomic<uint32_t> g_address_wait_ms{CNetworkObserver::kAddressWaitMs};

}  // namespace

CNetworkObserver::CNetworkObserver() : CThreadBase("NetworkObserver") {}

// Called here because the base destructor could no longer reach this class's Stop, and with it the
// interruption of the wait.
CNetworkObserver::~CNetworkObserver() { Stop(); }

void CNetworkObserver::SetAddressWaitForTesting(uint32_t wait_ms) {
    g_address_wait_ms.store(wait_ms != 0 ? wait_ms : kAddressWaitMs);
}

bool CNetworkObserver::Start(void* parameter) {
    Stop();
    {
        std::lock_guard<std::mutex> guard(watch_lock_);
        watch_ = platform::OpenNetworkObserver();
    }
    // The base Start stops once more before it creates the thread; that stop must not interrupt
    // the new observer, whose interruption would last.
    starting_.store(true);
    const bool started = CThreadBase::Start(parameter);
    starting_.store(false);
    return started;
}

bool CNetworkObserver::Stop() {
    {
        std::lock_guard<std::mutex> guard(watch_lock_);
        // Sticky: a wait that begins after this returns at once, so WM_QUIT is reached quickly.
        if (watch_ && !starting_.load()) watch_->Interrupt();
    }
    return CThreadBase::Stop();
}

bool CNetworkObserver::isDVConnected(char* ssid) {
    std::shared_ptr<platform::NetworkObserver> watch;
    {
        std::lock_guard<std::mutex> guard(watch_lock_);
        watch = watch_;
    }
    std::vector<platform::WifiInterfaceState> interfaces;
    // An unreadable state counts as not connected, so after a reported join threadProc reports a
    // leave.
    if (!watch || !watch->QueryWifiInterfaces(&interfaces)) return false;
    bool connected = false;
    for (const platform::WifiInterfaceState& state : interfaces) {
        if (!state.connected) continue;
        // An SSID is any 0 to 32 bytes; as text it ends at its first zero byte.
        const std::string name(state.ssid.c_str(), strnlen(state.ssid.c_str(), state.ssid.size()));
        LogPrint(1, QIV_HERE, "SSID:%s\n", name.c_str());
        connected = name.find("ORVIKA") != std::string::npos;
        if (connected && ssid != nullptr) {
            std::memset(ssid, 0, kSsidBufferSize);
            // At most 31 bytes are copied, so the zeroed buffer keeps its terminator: a 32-byte
            // SSID loses its last byte.
            std::memcpy(ssid, name.data(), name.size() < kSsidBufferSize ? name.size() : kSsidBufferSize - 1);
        }
    }
    return connected;
}

bool CNetworkObserver::waitAddrChange() {
    // The copy keeps the observer alive during the wait while the lock is free again; holding the
    // lock would block Stop before it could interrupt.
    std::shared_ptr<platform::NetworkObserver> watch;
    {
        std::lock_guard<std::mutex> guard(watch_lock_);
        watch = watch_;
    }
    return watch && watch->WaitAddressChange(g_address_wait_ms.load());
}

uint32_t CNetworkObserver::threadProc(void* parameter) {
    std::unique_ptr<NetworkObserverParam_t> param(static_cast<NetworkObserverParam_t*>(parameter));
    bool connected = false;
    char ssid[kSsidBufferSize] = {};
    for (;;) {
        uint32_t message = 0;
        uintptr_t wParam = 0;
        uintptr_t lParam = 0;
        if (!GetMsg(&message, &wParam, &lParam)) break;
        if (message == NO_CHECK) {
            const bool now = isDVConnected(ssid);
            // Only a change is reported: three checks that all find the network give one call with
            // 1.
            if (now && !connected) {
                connected = true;
                if (param && param->fn != nullptr) param->fn(1, ssid, param->user);
            } else if (!now && connected) {
                connected = false;
                if (param && param->fn != nullptr) param->fn(0, nullptr, param->user);
            }
        }
        // A signalled change leads to a new check, a wait without one only to another wait.
        // Posting just one successor keeps a single chain going for each message that started one.
        if (message == NO_CHECK || message == NO_WAIT) PostMsg(waitAddrChange() ? NO_CHECK : NO_WAIT, 0);
        // Comes before the WM_QUIT test so that the sender of that message is released as well.
        platform::SignalMessageEvent(lParam);
        if (message == WM_QUIT) break;
    }
    return 0;
}
