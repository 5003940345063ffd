#pragma once
// The last step of the main program's end: the media engine, told to exit and with its pipes
// closed, is given the time its own clean-up takes and is killed only when it still runs then.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/base/process.h"

// Waits up to wait_ms for the engine to end by itself, then asks it to end (SIGTERM) and gives it
// grace_ms for what it does then: a running trim, join or export is stopped and its hidden part
// file, which may hold gigabytes, removed, and its shared objects, pipes and lock file go. An
// engine still running after that is killed, and what it leaves (hidden part files named by its
// notes in the state folder, its shared-memory objects such as the thumbnail cache, its pipe
// sockets and lock file) is removed at once, as the next start of a program would remove it.
// An id that is not a running child of this process is left alone. Blocks for at most
// wait_ms + grace_ms + 2 s, plus the removal. Any thread.
platform::ChildEnding EndEngineProcess(platform::ProcessId engine, uint32_t wait_ms, uint32_t grace_ms);

// The bound of the program's end on an engine that stands still. Armed when the end begins (the
// main window closes, which starts the exit deadline, or the end is asked for), it ends the engine
// as EndEngineProcess does (SIGTERM, with SIGCONT, then SIGKILL after term_grace_ms) once the exit
// deadline (or, before it runs, its length) and kStallGraceMs after it have passed, unless the end
// has reached its own ending of the engine first (Disarm). An engine that is stopped, or hung on a
// disk, can hold a thread of the program for good: in the middle of a frame queue's step it may
// hold one of the queue's mutexes, which the program's waits can take only from it. Once it
// resumes or dies those mutexes come free (abandoned when it dies holding them), and from the
// firing on every wait of the queues for the other side ends at once (MarkFrameQueuePeerLost), so
// whatever of the end waited for such a thread goes on. A normal end, whose waits on the engine
// all end by the exit deadline, disarms it long before.
class CEngineEndBackstop {
public:
    static constexpr uint32_t kStallGraceMs = 2000;

    explicit CEngineEndBackstop(uint32_t term_grace_ms);
    ~CEngineEndBackstop();  // disarms
    CEngineEndBackstop(const CEngineEndBackstop&) = delete;
    CEngineEndBackstop& operator=(const CEngineEndBackstop&) = delete;

    // The engine that the end waits for (0: none). Any thread.
    void SetEngine(platform::ProcessId engine);
    // Starts the count from now: what is left of the exit deadline (all of it before it runs),
    // plus kStallGraceMs. A later call, or one after Disarm, does nothing. The count runs on a
    // thread of its own. Any thread.
    void Arm();
    // The end has reached its own ending of the engine: a count under way stops. When the count
    // had run out, this returns once the engine's ending it began is over (at most term_grace_ms
    // + 2 s, plus the removal of what a killed engine left). True when it ended the engine.
    bool Disarm();

    // Test hook: the grace after the exit deadline (0 restores kStallGraceMs).
    static void SetStallGraceForTesting(uint32_t grace_ms);

private:
    void count(uint32_t wait_ms);

    const uint32_t m_termGraceMs;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    platform::ProcessId m_engine = 0;
    bool m_disarmed = false;
    bool m_fired = false;
    std::thread m_thread;
};
