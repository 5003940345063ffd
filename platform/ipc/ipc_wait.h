#pragma once
#include <cstdint>

#include "platform/base/process.h"
#include "platform/base/win_defs.h"

namespace platform {

// What a wait with a peer returns when the peer process has ended before the object was signalled.
inline constexpr uint32_t WAIT_PEER_GONE = 0x000000FEu;

// Waits across processes run in slices (5000 ms unless a test shortens them); at the end of each
// slice the waiter checks that its peer still runs and may log that it is still waiting.
uint32_t IpcWaitSliceMs();
void SetIpcWaitSliceMsForTest(uint32_t slice_ms);  // 0 restores the default

}  // namespace platform
