#pragma once
// How the stitch tool's windows reach the render thread: posted messages with heap records that the
// render thread frees, and sent ones. A record that could not be handed over is freed here. Tests
// put a hook in front to see the messages. UI thread.
#include <cstdint>

namespace stitch_render {

// Receives every posted message instead of the render thread; it then owns wParam's record.
using PostHook = bool (*)(uint32_t message, uintptr_t wParam, void* context);
void SetPostHookForTesting(PostHook hook, void* context);

// Posts to the process's render thread; false (nothing queued) when there is none.
bool Post(uint32_t message, uintptr_t wParam = 0);

template <typename T>
bool PostRecord(uint32_t message, T* record) {
    if (Post(message, reinterpret_cast<uintptr_t>(record))) return true;
    delete record;
    return false;
}

// Sends with the caller's record (or none); false without a render thread. With a hook installed
// the send goes to the hook instead, marked by the top bit of the message (the caller keeps the
// record).
bool Send(uint32_t message, void* wParam = nullptr);

// Lens messages with fractions {numerator, denominator}.
void PostLensRotation(uint8_t lens, const int64_t roll[2]);
void PostLensCenter(uint8_t lens, const int64_t x[2], const int64_t y[2]);
void PostLensRadius(uint8_t lens, const int64_t radius[2]);

}  // namespace stitch_render
