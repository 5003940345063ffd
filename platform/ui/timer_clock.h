#pragma once
// The clock behind window timers (SetTimer) and hover tracking. Normally real time; tests switch
// to a manual clock and advance it, so that timed behaviour runs without waiting.
#include <cstdint>

namespace platform::ui {

// UI thread. Switching drops the timers that are running.
void UseManualTimerClock(bool manual);
bool IsManualTimerClock();
// Manual clock only: moves time forward, delivering every timer that falls due in order of its
// due time, each as its message (WM_TIMER or WM_MOUSEHOVER), synchronously.
void AdvanceManualTimerClock(uint32_t duration_ms);

}  // namespace platform::ui
