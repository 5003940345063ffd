/*
 * Passes the stitch tool's messages to the render thread, or to the installed hook, which comes
 * first in both Post and Send. The lens functions pack their fractions into heap records and leave
 * ownership to PostRecord.
 */
#include "app/stitch/stitch_render.h"

#include "app/render/render_messages.h"
#include "app/render/render_thread.h"

namespace stitch_render {

namespace {
PostHook g_hook = nullptr;
void* g_hookContext = nullptr;
}  // namespace

void SetPostHookForTesting(PostHook hook, void* context) {
    g_hook = hook;
    g_hookContext = context;
}

bool Post(uint32_t message, uintptr_t wParam) {
    if (g_hook) return g_hook(message, wParam, g_hookContext);
    CRenderThread* thread = GetRenderThread();
    return thread && thread->PostMsg(message, wParam);
}

bool Send(uint32_t message, void* wParam) {
    if (g_hook) {
        // The hook's answer is dropped and the send counts as delivered. The added bit turns
        // message 0x401 into 0x80000401, so a hook can tell a send from a post.
        g_hook(message | 0x80000000u, reinterpret_cast<uintptr_t>(wParam), g_hookContext);
        return true;
    }
    return CRenderThread::Send(message, wParam);
}

void PostLensRotation(uint8_t lens, const int64_t roll[2]) {
    PostRecord(RTM_SET_LENS_ROTATION, new LensFractionMsg_t{lens, roll[0], roll[1]});
}

void PostLensCenter(uint8_t lens, const int64_t x[2], const int64_t y[2]) {
    PostRecord(RTM_SET_LENS_CENTER, new LensCenterMsg_t{lens, x[0], x[1], y[0], y[1]});
}

void PostLensRadius(uint8_t lens, const int64_t radius[2]) {
    PostRecord(RTM_SET_LENS_RADIUS, new LensFractionMsg_t{lens, radius[0], radius[1]});
}

}  // namespace stitch_render
