/*
 * Picks the backend: a factory set for tests is asked first, then the openers in kOrder, and the
 * first object returned wins. A mutex guards the factory between setter and opener.
 */
#include "platform/net/network_observer.h"

#include <mutex>

namespace platform {

namespace {

std::mutex g_factory_lock;
NetworkObserverFactory g_factory;

}  // namespace

std::unique_ptr<NetworkObserver> OpenNetworkObserver() {
    // Copied under the lock but called after its release, so a factory may call the setter without
    // deadlock.
    NetworkObserverFactory factory;
    {
        std::lock_guard<std::mutex> guard(g_factory_lock);
        factory = g_factory;
    }
    if (factory) {
        if (auto observer = factory()) return observer;
    }
    using Opener = std::unique_ptr<NetworkObserver> (*)();
    static constexpr Opener kOrder[] = {&OpenLinuxNetworkObserver, &OpenNullNetworkObserver};
    for (Opener open : kOrder) {
        if (auto observer = open()) return observer;
    }
    return nullptr;  // not reached: the null backend always opens
}

void SetNetworkObserverFactoryForTesting(NetworkObserverFactory factory) {
    std::lock_guard<std::mutex> guard(g_factory_lock);
    g_factory = std::move(factory);
}

}  // namespace platform
