#pragma once
// Small helpers for the render-thread messages of playback: sent or posted, with the record freed
// here when no render thread took it.
#include <cstdint>

#include "app/render/render_thread.h"

namespace playback {

// Posts a message without a record; false when there is no render thread.
inline bool PostRender(uint32_t message, uintptr_t wParam = 0) {
    CRenderThread* thread = GetRenderThread();
    return thread && thread->PostMsg(message, wParam);
}

// Posts a heap record that the render thread frees; deleted here when the post fails.
template <typename T>
bool PostRenderRecord(uint32_t message, T* record) {
    if (PostRender(message, reinterpret_cast<uintptr_t>(record))) return true;
    delete record;
    return false;
}

// Sends a heap record that the render thread frees; deleted here when the send fails.
template <typename T>
bool SendRenderRecord(uint32_t message, T* record) {
    if (CRenderThread::Send(message, record)) return true;
    delete record;
    return false;
}

// Sends with the caller's record (or none).
inline bool SendRender(uint32_t message, void* record = nullptr) { return CRenderThread::Send(message, record); }

}  // namespace playback
