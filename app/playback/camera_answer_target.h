#pragma once
// Where a camera-link completion goes. The link calls back on its own thread, and may do so after
// the window that asked is gone (the program closes while the camera has not answered a mode
// change): the completion carries the window's handle, never the window object, and reaches the
// window only by a post, which is dropped once the window is gone. Handles are never reused.
#include <cstdint>

#include "platform/ui/window.h"

// The context to hand to the camera link with a request made by `window`. UI thread.
inline void* CameraAnswerTarget(const platform::ui::Window& window) {
    return reinterpret_cast<void*>(window.GetSafeHwnd());
}

// From a completion: posts to the window `target` names; false when it is gone. Any thread.
inline bool PostCameraAnswer(void* target, uint32_t message, WPARAM wParam) {
    return platform::ui::PostMessage(reinterpret_cast<platform::ui::WindowHandle>(target), message, wParam, 0);
}
