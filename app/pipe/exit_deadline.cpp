#include "app/pipe/exit_deadline.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int64_t> g_deadline_ms{0};  // steady-clock milliseconds; 0 while none runs
std::atomic<uint32_t> g_answer_ms{CExitDeadline::kEngineAnswerMs};

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count() + 1;
}

}  // namespace

void CExitDeadline::Start() {
    int64_t none = 0;
    g_deadline_ms.compare_exchange_strong(none, NowMs() + g_answer_ms.load());
}

void CExitDeadline::Clear() { g_deadline_ms.store(0); }

bool CExitDeadline::Passed() {
    const int64_t deadline = g_deadline_ms.load();
    return deadline != 0 && NowMs() >= deadline;
}

uint32_t CExitDeadline::Remaining(uint32_t bound_ms) {
    const int64_t deadline = g_deadline_ms.load();
    if (deadline == 0) return bound_ms;
    return static_cast<uint32_t>(std::clamp<int64_t>(deadline - NowMs(), 0, bound_ms));
}

void CExitDeadline::SetAnswerTimeForTesting(uint32_t answer_ms) {
    g_answer_ms.store(answer_ms != 0 ? answer_ms : kEngineAnswerMs);
}
