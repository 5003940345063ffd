#include "platform/ipc/ipc_wait.h"

#include <atomic>

namespace platform {
namespace {

constexpr uint32_t kDefaultSliceMs = 5000;
std::atomic<uint32_t> g_slice_ms{kDefaultSliceMs};

}  // namespace

uint32_t IpcWaitSliceMs() { return g_slice_ms.load(std::memory_order_relaxed); }

void SetIpcWaitSliceMsForTest(uint32_t slice_ms) {
    g_slice_ms.store(slice_ms == 0 ? kDefaultSliceMs : slice_ms, std::memory_order_relaxed);
}

}  // namespace platform
