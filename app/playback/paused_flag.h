#pragma once
#include <cstdint>

#include "platform/base/recursive_mutex.h"

// The process-wide paused flag: 1 from the moment PLAY_PAUSE is sent until playback resumes; while
// it is 1 the control thread discards decoded frames. Written by the presentation thread, read by
// the control thread. Waits for its mutex in 5000 ms slices, logging each.
class CPausedFlag {
public:
    CPausedFlag() = default;
    CPausedFlag(const CPausedFlag&) = delete;
    CPausedFlag& operator=(const CPausedFlag&) = delete;

    // Logs "PausedFlag:%d\n" and stores the flag.
    void Set(int32_t flag);
    bool IsPaused();

    // The one instance of the process.
    static CPausedFlag& Instance();

private:
    void lock(const char* function);

    platform::RecursiveMutex m_hMutex;
    int32_t m_nFlag = 0;
};
