/*
 * Hands each reported text to one replaceable observer, called with the mutex held, so it must not
 * call back into these functions.
 */
#include "platform/ui/text_shown.h"

#include <atomic>
#include <mutex>

namespace platform::ui {
namespace {

std::mutex g_mutex;
std::function<void(std::string_view, TextPlace)> g_observer;
std::atomic<bool> g_observed{false};

}  // namespace

void SetShownTextObserver(std::function<void(std::string_view text, TextPlace place)> observer) {
    std::lock_guard lock(g_mutex);
    g_observed.store(static_cast<bool>(observer));
    g_observer = std::move(observer);
}

bool ShownTextObserved() { return g_observed.load(std::memory_order_relaxed); }

void ReportShownText(std::string_view text, TextPlace place) {
    // Without an observer this returns before taking the lock; the test below covers one removed
    // in between.
    if (text.empty() || !ShownTextObserved()) return;
    std::lock_guard lock(g_mutex);
    if (g_observer) g_observer(text, place);
}

}  // namespace platform::ui
