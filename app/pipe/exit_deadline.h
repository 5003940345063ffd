#pragma once
#include <cstdint>

namespace platform {
class Waitable;
}

// The time the engine has, once the program began to end (its main window closes, or EXIT was
// asked of the engine), to answer what is still pending and to end its pipes. Every wait of the
// main program's shut-down that depends on the engine ends by then, so an engine that lives but
// no longer answers (stopped, hung on a disk) holds the exit for this long at most. A running
// engine answers long before it. Any thread.
class CExitDeadline {
public:
    static constexpr uint32_t kEngineAnswerMs = 2000;

    // Starts the count (a later call keeps the first deadline).
    static void Start();
    // Forgets the deadline (a new connection).
    static void Clear();
    // True once the deadline was started and has passed.
    static bool Passed();
    // What is left of `bound_ms` before the deadline (all of it when none was started).
    static uint32_t Remaining(uint32_t bound_ms);
    // The time the engine gets from the start of the count (kEngineAnswerMs unless a test changed it).
    static uint32_t AnswerMs();
    // Waits for `object` up to `bound_ms` (finite), and no longer than the deadline, also one
    // started while this waits: a wait for the engine's answer begun before the program's end
    // does not outlast it. Answers as Waitable::WaitFor (WAIT_TIMEOUT when cut short).
    static uint32_t WaitFor(platform::Waitable& object, uint32_t bound_ms);

    // Test hook: the time the engine gets (0 restores 2000 ms).
    static void SetAnswerTimeForTesting(uint32_t answer_ms);
};
