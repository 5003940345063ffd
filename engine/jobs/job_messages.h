#pragma once
// Thread messages of the job workers. Each worker numbers its own from WM_APP; the pipe request and
// reply messages have the values every engine thread uses.
#include <cstdint>

#include "platform/base/win_defs.h"

namespace jobmsg {

// Read loop to a worker: wParam a heap PipeMsg_t the worker frees; lParam the sender's event.
inline constexpr uint32_t kEngRequest = WM_APP + 1;  // ENG_REQUEST
// A worker to "PipeWrite": wParam a heap PipeMsg_t that "PipeWrite" writes and frees.
inline constexpr uint32_t kEngReply = WM_APP + 1;  // ENG_REPLY

inline constexpr uint32_t kTrimNext = WM_APP + 4;  // TRIM_NEXT: the trim's next packet
inline constexpr uint32_t kFcmbRun = WM_APP + 4;   // FCMB_RUN: wParam the 360-degree flag
inline constexpr uint32_t kCvtNext = WM_APP + 4;   // CVT_NEXT: the next picture
inline constexpr uint32_t kCvtStart = WM_APP + 5;  // CVT_START
inline constexpr uint32_t kCvtAbort = WM_APP + 6;  // CVT_ABORT
inline constexpr uint32_t kCvtCommit = WM_APP + 7;  // CVT_COMMIT: the finished movie takes its name

}  // namespace jobmsg
