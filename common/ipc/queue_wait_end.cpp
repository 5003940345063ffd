/*
 * Decides whether a queue wait should be given up, from one process-wide flag and two values kept
 * per thread. Each scope saves the thread's previous value and puts it back when destroyed, so
 * nested scopes must end in reverse order.
 */
#include "common/ipc/queue_wait_end.h"

#include "platform/base/clock.h"

namespace {

std::atomic<bool> g_peer_lost{false};
thread_local const std::atomic<bool>* t_stop = nullptr;
thread_local uint64_t t_end_ms = 0;  // monotonic; 0 while no bound runs

}  // namespace

void MarkFrameQueuePeerLost() { g_peer_lost.store(true); }

void ClearFrameQueuePeerLost() { g_peer_lost.store(false); }

bool FrameQueuePeerLost() { return g_peer_lost.load(); }

CQueueWaitStopScope::CQueueWaitStopScope(const std::atomic<bool>& stop) : m_pPrevious(t_stop) { t_stop = &stop; }

CQueueWaitStopScope::~CQueueWaitStopScope() { t_stop = m_pPrevious; }

CQueueWaitBoundScope::CQueueWaitBoundScope(uint32_t bound_ms) : m_previousEndMs(t_end_ms) {
    t_end_ms = platform::MonotonicMs() + bound_ms;
}

CQueueWaitBoundScope::~CQueueWaitBoundScope() { t_end_ms = m_previousEndMs; }

bool FrameQueueWaitsEnd() {
    // The clock is read only when a bound is set and neither flag already ends the wait.
    return FrameQueuePeerLost() || (t_stop != nullptr && t_stop->load()) ||
           (t_end_ms != 0 && platform::MonotonicMs() >= t_end_ms);
}
