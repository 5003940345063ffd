/*
 * Holds the single render-thread hook in a function-local static; installing another destroys the
 * one before it.
 */
#include "app/shell/render_thread_hook.h"

namespace {
std::unique_ptr<IRenderThreadHook>& Hook() {
    static std::unique_ptr<IRenderThreadHook> hook;
    return hook;
}
}  // namespace

void SetRenderThreadHook(std::unique_ptr<IRenderThreadHook> hook) { Hook() = std::move(hook); }

IRenderThreadHook* GetRenderThreadHook() { return Hook().get(); }
