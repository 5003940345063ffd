#pragma once
#include <cstdint>

// The time the engine has, once EXIT was asked of it, to answer what is still pending and to end
// its pipes. Every wait of the main program's shut-down that depends on the engine ends by then,
// so an engine that lives but no longer answers holds the exit for this long at most. Any thread.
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

    // Test hook: the time the engine gets (0 restores 2000 ms).
    static void SetAnswerTimeForTesting(uint32_t answer_ms);
};
