#include "common/ipc/queue_wait_end.h"

namespace {

std::atomic<bool> g_peer_lost{false};
thread_local const std::atomic<bool>* t_stop = nullptr;

}  // namespace

void MarkFrameQueuePeerLost() { g_peer_lost.store(true); }

void ClearFrameQueuePeerLost() { g_peer_lost.store(false); }

bool FrameQueuePeerLost() { return g_peer_lost.load(); }

CQueueWaitStopScope::CQueueWaitStopScope(const std::atomic<bool>& stop) : m_pPrevious(t_stop) { t_stop = &stop; }

CQueueWaitStopScope::~CQueueWaitStopScope() { t_stop = m_pPrevious; }

bool FrameQueueWaitsEnd() { return FrameQueuePeerLost() || (t_stop != nullptr && t_stop->load()); }
