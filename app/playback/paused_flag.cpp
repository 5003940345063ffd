/*
 * Guards one integer with a mutex, so that a reader on another thread sees the last stored value.
 */
#include "app/playback/paused_flag.h"

#include "common/base/debug_log.h"
#include "platform/base/win_defs.h"

namespace {
constexpr uint32_t kWaitSliceMs = 5000;
}

CPausedFlag& CPausedFlag::Instance() {
    static CPausedFlag flag;
    return flag;
}

void CPausedFlag::lock(const char* function) {
    // A timeout logs the waiting caller's name and tries again; there is no limit after which lock
    // gives up.
    while (m_hMutex.WaitFor(kWaitSliceMs) == WAIT_TIMEOUT)
        LogPrint(1, function, __LINE__, "Waiting:0x%08X\n", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&m_hMutex)));
}

void CPausedFlag::Set(int32_t flag) {
    LogPrint(1, "CPausedFlag::Set", __LINE__, "PausedFlag:%d\n", flag);
    lock("CPausedFlag::Set");
    m_nFlag = flag;
    m_hMutex.Release();
}

bool CPausedFlag::IsPaused() {
    lock("CPausedFlag::IsPaused");
    const bool paused = m_nFlag != 0;
    m_hMutex.Release();
    return paused;
}
