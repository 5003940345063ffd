#include "app/camera/one_shot_timer.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/event.h"
#include "platform/base/thread_message_queue.h"
#include "platform/base/win_defs.h"

namespace {

// A new thread on a busy machine may take well over a second to run: an entry scheduled before
// its queue exists would be lost, and with it, say, the time-out of a request.
constexpr uint32_t kStartWaitMs = 10000;
constexpr uint32_t kStopWaitMs = 10000;
constexpr uint32_t kTurnMs = 10;

std::atomic<uint32_t> g_start_delay_ms{0};

struct TimerState {
    std::mutex lock;  // guards the thread's creation and its end
    std::thread thread;
    std::atomic<platform::ThreadId> threadId{0};
    std::atomic<uint32_t> nextKey{1};
};

TimerState& State() {
    static TimerState* const state = new TimerState;  // never destroyed: the thread may outlive exit
    return *state;
}

struct TableEntry {
    uint32_t dueTick = 0;
    TimerCallback callback = nullptr;
    void* param = nullptr;
};

void TimerThreadProc(std::shared_ptr<platform::Event> started) {
    if (const uint32_t delay_ms = g_start_delay_ms.load(); delay_ms != 0) platform::SleepMs(delay_ms);
    platform::ThreadMessage peeked;
    platform::PeekMessage(peeked, false);  // creates this thread's queue
    State().threadId.store(platform::CurrentThreadId());
    started->Set();
    started.reset();

    std::map<uint32_t, TableEntry> table;
    for (;;) {
        platform::ThreadMessage message;
        if (platform::PeekMessage(message, true)) {
            if (message.message == WM_QUIT) {
                table.clear();
                auto* stopped = reinterpret_cast<std::shared_ptr<platform::Event>*>(message.wParam);
                if (stopped != nullptr) {
                    (*stopped)->Set();
                    delete stopped;
                }
                return;
            }
            if (message.message == TMR_SCHEDULE && message.wParam != 0) {
                std::unique_ptr<TimerEntry_t> entry(reinterpret_cast<TimerEntry_t*>(message.wParam));
                table[static_cast<uint32_t>(message.lParam)] = TableEntry{entry->dueTick, entry->callback, entry->param};
            } else if (message.message == TMR_CANCEL) {
                table.erase(static_cast<uint32_t>(message.wParam));
            }
        }
        platform::SleepMs(kTurnMs);
        if (table.empty()) continue;
        const uint32_t now = platform::TickCountMs();
        for (auto& [key, entry] : table) {
            if (entry.callback == nullptr || !TimerIsDue(now, entry.dueTick)) continue;
            const TimerCallback callback = entry.callback;
            entry.callback = nullptr;
            callback(key, entry.param);
            platform::PostThreadMessage(platform::CurrentThreadId(), TMR_CANCEL, key, 0);
        }
    }
}

// Starts the thread when none runs. Called with the state lock held.
void EnsureThread(TimerState& state) {
    if (state.thread.joinable()) return;
    auto started = std::make_shared<platform::Event>(platform::Event::Reset::Auto);
    state.threadId.store(0);
    state.thread = std::thread(TimerThreadProc, started);
    started->WaitFor(kStartWaitMs);
}

bool PostEntry(uint32_t key, uint32_t delay_ms, TimerCallback fn, void* param) {
    TimerState& state = State();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        EnsureThread(state);
    }
    auto entry = std::make_unique<TimerEntry_t>(TimerEntry_t{platform::TickCountMs() + delay_ms, fn, param});
    if (!platform::PostThreadMessage(state.threadId.load(), TMR_SCHEDULE, reinterpret_cast<uintptr_t>(entry.get()),
                                     key)) {
        return false;
    }
    entry.release();  // the timer thread's now
    return true;
}

}  // namespace

// The signed difference of the two ticks keeps this right across the wrap of the tick count.
bool TimerIsDue(uint32_t now, uint32_t due) { return static_cast<int32_t>(now - due) >= 0; }

uint32_t TimerSchedule(uint32_t delay_ms, TimerCallback fn, void* param) {
    const uint32_t key = State().nextKey.fetch_add(1);
    return PostEntry(key, delay_ms, fn, param) ? key : 0;
}

void TimerStop() {
    TimerState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.thread.joinable()) return;
    auto stopped = std::make_shared<platform::Event>(platform::Event::Reset::Auto);
    auto* carried = new std::shared_ptr<platform::Event>(stopped);
    // A thread that has not made its queue yet (slow start) refuses the post for a moment.
    bool posted = false;
    const uint64_t give_up = platform::MonotonicMs() + kStopWaitMs;
    while (!(posted = platform::PostThreadMessage(state.threadId.load(), WM_QUIT,
                                                  reinterpret_cast<uintptr_t>(carried), 0)) &&
           platform::MonotonicMs() < give_up) {
        platform::SleepMs(kTurnMs);
    }
    bool ended = false;
    if (posted) {
        ended = stopped->WaitFor(kStopWaitMs) == WAIT_OBJECT_0;
    } else {
        delete carried;
    }
    if (ended) {
        state.thread.join();
    } else {
        state.thread.detach();
    }
    state.threadId.store(0);
}

bool TimerIsRunning() {
    TimerState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.thread.joinable();
}

uint32_t TimerPeekNextKeyForTesting() { return State().nextKey.load(); }

void TimerSetStartDelayForTesting(uint32_t delay_ms) { g_start_delay_ms.store(delay_ms); }

bool TimerScheduleWithKeyForTesting(uint32_t key, uint32_t delay_ms, TimerCallback fn, void* param) {
    return PostEntry(key, delay_ms, fn, param);
}
