#include "common/ipc/queue_wait_end.h"

#include <atomic>

namespace {

std::atomic<bool> g_peer_lost{false};

}  // namespace

void MarkFrameQueuePeerLost() { g_peer_lost.store(true); }

void ClearFrameQueuePeerLost() { g_peer_lost.store(false); }

bool FrameQueuePeerLost() { return g_peer_lost.load(); }
