#pragma once
// When the frame queues' waits for the other program end early.
//
// A queue can tell by itself only that the other side's process has ended. The main program
// learns sooner, and in more ways, that its engine is lost (the engine's pipe ended unasked, or its
// process ended) and says so here. From then on every wait of a queue for the other side (a free
// item, an item, a slot the other side still reads or writes, a flush) ends at once, as it would
// on finding that process dead. Any thread.
//
// A worker thread that is being stopped must not wait for the other program on its way out
// either (the other program may stand still, stopped or hung): while a CQueueWaitStopScope of the
// thread lives, the thread's waits also end at once once its stop flag is set.
#include <atomic>
#include <cstdint>

// The other side is lost: waits for it end from now on.
void MarkFrameQueuePeerLost();
// A new connection to a new other side: waits wait again.
void ClearFrameQueuePeerLost();
bool FrameQueuePeerLost();

// For its lifetime, the queue waits of the thread that made it end once `stop` is true. Scopes
// nest (the innermost counts); made and destroyed on the same thread. `stop` must outlive it.
class CQueueWaitStopScope {
public:
    explicit CQueueWaitStopScope(const std::atomic<bool>& stop);
    ~CQueueWaitStopScope();
    CQueueWaitStopScope(const CQueueWaitStopScope&) = delete;
    CQueueWaitStopScope& operator=(const CQueueWaitStopScope&) = delete;

private:
    const std::atomic<bool>* m_pPrevious;
};

// For its lifetime, the queue waits of the thread that made it also end once `bound_ms` have
// passed since it was made: for a thread that others wait for without a bound (the render thread,
// which the window thread sends to), so that an other side standing still holds it no longer.
// Scopes nest (the innermost counts); made and destroyed on the same thread.
class CQueueWaitBoundScope {
public:
    explicit CQueueWaitBoundScope(uint32_t bound_ms);
    ~CQueueWaitBoundScope();
    CQueueWaitBoundScope(const CQueueWaitBoundScope&) = delete;
    CQueueWaitBoundScope& operator=(const CQueueWaitBoundScope&) = delete;

private:
    uint64_t m_previousEndMs;
};

// True when the calling thread's waits for the other side must end now: that side is lost, or
// the thread is being stopped (CQueueWaitStopScope), or its bound ran out (CQueueWaitBoundScope).
bool FrameQueueWaitsEnd();
