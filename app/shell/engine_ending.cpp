/*
 * Ends the engine process, logs how it went, and provides a timer thread that does the same when
 * the program's end takes too long. Arm starts the thread, which sleeps on m_wake until its time
 * is up or Disarm sets m_disarmed. m_mutex guards the engine id, both flags and the thread handle,
 * and is held neither while the engine is being ended nor during the join. The id is read only
 * when the time is up, so SetEngine still counts after Arm.
 */
#include "app/shell/engine_ending.h"

#include <atomic>
#include <chrono>
#include <system_error>

#include "app/pipe/exit_deadline.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "common/ipc/queue_wait_end.h"
#include "platform/ipc/stale_sweep.h"

namespace {

// Atomic because Arm may run on any thread. It is read once for each count, so a change does not
// alter a count under way.
std::atomic<uint32_t> g_stall_grace_ms{CEngineEndBackstop::kStallGraceMs};

}  // namespace

platform::ChildEnding EndEngineProcess(platform::ProcessId engine, uint32_t wait_ms, uint32_t grace_ms) {
    const platform::ChildEnding ending = platform::EndChildProcess(engine, wait_ms, grace_ms);
    switch (ending) {
    case platform::ChildEnding::kByItself:
        break;
    case platform::ChildEnding::kTerminated:
        LogPrint(1, QIV_HERE, "OrvikaServer (%u) ended on SIGTERM\n", engine);
        break;
    // Only a kill is followed by a sweep: an engine that ended on SIGTERM had the chance to remove
    // its own objects.
    case platform::ChildEnding::kKilled: {
        // It is gone, so everything that names it is a leftover.
        const int removed = platform::SweepStaleIpcObjects();
        LogPrint(1, QIV_HERE, "OrvikaServer (%u) killed %u ms after SIGTERM; %d leftovers removed\n", engine, grace_ms,
                 removed);
        break;
    }
    // Nothing is swept here, since the process still exists and may be using its objects.
    case platform::ChildEnding::kNotEnded:
        LogPrint(1, QIV_HERE, "OrvikaServer (%u) does not end, even when killed\n", engine);
        break;
    }
    return ending;
}

CEngineEndBackstop::CEngineEndBackstop(uint32_t term_grace_ms) : m_termGraceMs(term_grace_ms) {}

// Destroying a std::thread that is still joinable would terminate the program, so the thread is
// joined first.
CEngineEndBackstop::~CEngineEndBackstop() { Disarm(); }

void CEngineEndBackstop::SetEngine(platform::ProcessId engine) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_engine = engine;
}

void CEngineEndBackstop::Arm() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A thread stays joinable after its function has returned, until it is joined, so a second
    // call starts no second count even after the first has fired.
    if (m_disarmed || m_thread.joinable()) return;
    // With 1200 ms of the deadline left and the default grace of 2000 ms, the count lasts 3200 ms.
    const uint32_t wait_ms = CExitDeadline::Remaining(CExitDeadline::AnswerMs()) + g_stall_grace_ms.load();
    try {
        m_thread = std::thread(&CEngineEndBackstop::count, this, wait_ms);
    } catch (const std::system_error&) {
        // When no thread can be started, the program's end simply goes on without this bound.
        LogPrint(1, QIV_HERE, "no thread to bound the end on the engine\n");
    }
}

bool CEngineEndBackstop::Disarm() {
    std::thread counting;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_disarmed = true;
        // The handle is moved out so that the join runs without the lock; count needs m_mutex to
        // leave its wait, and joining under it would deadlock. A later call finds an empty handle
        // and joins nothing.
        counting = std::move(m_thread);
    }
    m_wake.notify_all();
    if (counting.joinable()) counting.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Read after the join, when count can no longer change it.
    return m_fired;
}

void CEngineEndBackstop::count(uint32_t wait_ms) {
    platform::ProcessId engine = 0;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition is tested before sleeping as well, so a Disarm that came before the thread
        // got here is not missed, and a spurious wake-up does not end the wait.
        if (m_wake.wait_for(lock, std::chrono::milliseconds(wait_ms), [this] { return m_disarmed; })) return;
        engine = m_engine;
        // Set under the same lock that decided the time-out, so a Disarm arriving just afterwards
        // reports true. Without an engine it stays false.
        m_fired = engine != 0;
    }
    if (engine == 0) return;
    LogPrint(1, QIV_HERE, "the end still waits %u ms after it began: OrvikaServer (%u) is ended\n", wait_ms, engine);
    // It is being ended: nothing more is to be had from it, so nothing waits for it any more.
    MarkFrameQueuePeerLost();
    // The waiting time is 0 because the count has already used it up; SIGTERM follows without
    // further delay.
    EndEngineProcess(engine, 0, m_termGraceMs);
}

void CEngineEndBackstop::SetStallGraceForTesting(uint32_t grace_ms) {
    g_stall_grace_ms.store(grace_ms != 0 ? grace_ms : kStallGraceMs);
}
