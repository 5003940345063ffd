/*
 * Runs window timers either on QTimer objects or on a list of due times that moves only when a
 * test advances it. Both are keyed by window, id and kind, and both end in Fire, which turns an
 * expiry into a hover notice or a WM_TIMER message. The shared state has no lock.
 */
#include "platform/ui/timer_clock.h"

#include <QTimer>
#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "platform/ui/window_impl.h"

namespace platform::ui {
namespace {

using Key = std::tuple<WindowHandle, uintptr_t, int>;

struct ManualTimer {
    Key key;
    uint32_t interval_ms;
    uint64_t due_ms;
    uint64_t order;  // ties fire in the order the timers were set
};

struct TimerState {
    bool manual = false;
    std::map<Key, QTimer*> real;
    std::vector<ManualTimer> pending;
    uint64_t now_ms = 0;
    uint64_t next_order = 0;
};

TimerState& State() {
    static TimerState state;
    return state;
}

void Fire(const Key& key) {
    const auto [window, id, kind] = key;
    if (static_cast<detail::TimerKind>(kind) == detail::TimerKind::Hover) {
        // A hover timer fires once. Stopping it before the notice lets a handler start it again
        // without losing the new one.
        detail::StopTimer(window, id, detail::TimerKind::Hover);
        detail::FireHover(window);
        return;
    }
    // Timers can outlast their window; the first one to expire then removes the rest.
    if (!Window::FromHandle(window)) {
        detail::StopAllTimers(window);
        return;
    }
    SendMessage(window, WM_TIMER, id, 0);
}

void DropReal(TimerState& state) {
    for (auto& [key, timer] : state.real) {
        timer->stop();
        timer->deleteLater();
    }
    state.real.clear();
}

}  // namespace

// Manual time is not set back to zero; later timers count on from where it stood.
void UseManualTimerClock(bool manual) {
    TimerState& state = State();
    DropReal(state);
    state.pending.clear();
    state.manual = manual;
}

bool IsManualTimerClock() { return State().manual; }

void AdvanceManualTimerClock(uint32_t duration_ms) {
    TimerState& state = State();
    if (!state.manual) return;
    const uint64_t end = state.now_ms + duration_ms;
    for (;;) {
        auto next = std::min_element(state.pending.begin(), state.pending.end(), [](const ManualTimer& a, const ManualTimer& b) {
            return std::tie(a.due_ms, a.order) < std::tie(b.due_ms, b.order);
        });
        if (next == state.pending.end() || next->due_ms > end) break;
        state.now_ms = next->due_ms;
        // Copied because handlers may change the list, which would leave `next` dangling.
        const Key key = next->key;
        // Counted from the due time, so a 10 ms timer set at 0 and advanced by 35 fires at 10, 20
        // and 30. The minimum of 1 keeps a zero interval from looping forever at one instant.
        next->due_ms += std::max<uint32_t>(next->interval_ms, 1);
        next->order = state.next_order++;
        Fire(key);  // may add, restart or remove timers
    }
    state.now_ms = end;
}

namespace detail {

void StartTimer(WindowHandle window, uintptr_t id, uint32_t interval_ms, TimerKind kind) {
    TimerState& state = State();
    const Key key{window, id, static_cast<int>(kind)};
    if (state.manual) {
        // Setting a timer again replaces it and starts its interval afresh.
        std::erase_if(state.pending, [&](const ManualTimer& t) { return t.key == key; });
        state.pending.push_back({key, interval_ms, state.now_ms + std::max<uint32_t>(interval_ms, 1), state.next_order++});
        return;
    }
    // A new key yields a null slot. An existing timer is only restarted, as a second connection
    // would fire it twice.
    QTimer*& timer = state.real[key];
    if (!timer) {
        timer = new QTimer();
        QObject::connect(timer, &QTimer::timeout, [key] { Fire(key); });
    }
    timer->start(static_cast<int>(std::min<uint32_t>(interval_ms, INT_MAX)));
}

void StopTimer(WindowHandle window, uintptr_t id, TimerKind kind) {
    TimerState& state = State();
    const Key key{window, id, static_cast<int>(kind)};
    std::erase_if(state.pending, [&](const ManualTimer& t) { return t.key == key; });
    auto found = state.real.find(key);
    if (found != state.real.end()) {
        found->second->stop();
        found->second->deleteLater();  // it may be the one whose timeout is running
        state.real.erase(found);
    }
}

void StopAllTimers(WindowHandle window) {
    TimerState& state = State();
    std::erase_if(state.pending, [&](const ManualTimer& t) { return std::get<0>(t.key) == window; });
    for (auto it = state.real.begin(); it != state.real.end();) {
        if (std::get<0>(it->first) == window) {
            it->second->stop();
            it->second->deleteLater();
            it = state.real.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace detail
}  // namespace platform::ui
