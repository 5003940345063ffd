/*
 * Passes overflow reports from drawing code to one replaceable observer. The observer runs with
 * the mutex held, so setting another waits for a running report, and an observer must not call the
 * setter or report itself.
 */
#include "platform/ui/text_overflow.h"

#include <atomic>
#include <mutex>

namespace platform::ui {
namespace {

std::mutex g_mutex;
std::function<void(const TextOverflow&)> g_observer;
std::atomic<bool> g_observed{false};

}  // namespace

void SetTextOverflowObserver(std::function<void(const TextOverflow&)> observer) {
    std::lock_guard lock(g_mutex);
    g_observed.store(static_cast<bool>(observer));
    g_observer = std::move(observer);
}

bool TextOverflowObserved() { return g_observed.load(std::memory_order_relaxed); }

void ReportTextOverflow(const TextOverflow& overflow) {
    std::lock_guard lock(g_mutex);
    if (g_observer) g_observer(overflow);
}

}  // namespace platform::ui
