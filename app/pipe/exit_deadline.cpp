#include "app/pipe/exit_deadline.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "platform/base/event.h"
#include "platform/base/waitable.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int64_t> g_deadline_ms{0};  // steady-clock milliseconds; 0 while none runs
std::atomic<uint32_t> g_answer_ms{CExitDeadline::kEngineAnswerMs};

// Set while a deadline runs, so that a wait begun before it wakes to take it into account.
platform::Event& DeadlineStarted() {
    // Never destroyed: a thread left running at the process's end may still wait with it.
    static auto* started = new platform::Event(platform::Event::Reset::Manual, false);
    return *started;
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count() + 1;
}

}  // namespace

void CExitDeadline::Start() {
    int64_t none = 0;
    g_deadline_ms.compare_exchange_strong(none, NowMs() + g_answer_ms.load());
    DeadlineStarted().Set();
}

void CExitDeadline::Clear() {
    g_deadline_ms.store(0);
    DeadlineStarted().ResetEvent();
}

bool CExitDeadline::Passed() {
    const int64_t deadline = g_deadline_ms.load();
    return deadline != 0 && NowMs() >= deadline;
}

uint32_t CExitDeadline::Remaining(uint32_t bound_ms) {
    const int64_t deadline = g_deadline_ms.load();
    if (deadline == 0) return bound_ms;
    return static_cast<uint32_t>(std::clamp<int64_t>(deadline - NowMs(), 0, bound_ms));
}

uint32_t CExitDeadline::AnswerMs() { return g_answer_ms.load(); }

uint32_t CExitDeadline::WaitFor(platform::Waitable& object, uint32_t bound_ms) {
    const int64_t end = NowMs() + bound_ms;
    for (;;) {
        const auto left = static_cast<uint32_t>(std::max<int64_t>(end - NowMs(), 0));
        if (g_deadline_ms.load() != 0) return object.WaitFor(Remaining(left));
        platform::Waitable* objects[] = {&object, &DeadlineStarted()};
        const uint32_t result = platform::WaitForAny(objects, 2, left);
        // The deadline started meanwhile: wait on, up to it.
        if (result != WAIT_OBJECT_0 + 1) return result;
    }
}

void CExitDeadline::SetAnswerTimeForTesting(uint32_t answer_ms) {
    g_answer_ms.store(answer_ms != 0 ? answer_ms : kEngineAnswerMs);
}
