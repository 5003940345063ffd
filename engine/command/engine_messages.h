#pragma once
// Thread messages of the engine's workers, numbered from WM_APP as each worker's own.
#include <cstdint>

#include "platform/base/win_defs.h"

// Read loop to a worker: wParam a heap PipeMsg_t request the worker frees, lParam the event the
// read loop waits for (CThreadBase::SendMsg).
inline constexpr uint32_t ENG_REQUEST = WM_APP + 1;
// Any engine thread to "PipeWrite": wParam a heap PipeMsg_t that "PipeWrite" writes and frees;
// lParam the event of a SendMsg, 0 when posted.
inline constexpr uint32_t ENG_REPLY = WM_APP + 1;

// The command thread to itself: one playback step, one re-recording step, one stitch step.
inline constexpr uint32_t ENG_PLAY_NEXT = WM_APP + 4;
inline constexpr uint32_t ENG_REREC_NEXT = WM_APP + 5;
// Picture-to-video callback to the command thread: wParam heap {int32 done, int32 total}, freed by
// the command thread; and wParam the end code.
inline constexpr uint32_t ENG_CREATE_VIDEO_PROGRESS = WM_APP + 6;
inline constexpr uint32_t ENG_CREATE_VIDEO_END = WM_APP + 7;
inline constexpr uint32_t ENG_STITCH_NEXT = WM_APP + 8;
// The "Encode" thread to the command thread: its running job failed; wParam the job's serial.
inline constexpr uint32_t ENG_ENCODE_FAILED = WM_APP + 9;
