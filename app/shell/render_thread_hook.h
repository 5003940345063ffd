#pragma once
// The shell's link to the render thread, which the renderer provides. The shell starts it once
// the media engine runs and ends it at exit; until the renderer installs its hook the program
// runs without one.
#include <memory>

class IRenderThreadHook {
public:
    virtual ~IRenderThreadHook() = default;
    // Gets the render thread (made on first use) and starts it; false when that failed.
    virtual bool StartRenderThread() = 0;
    // Deletes the render thread when it exists and marks the shutdown, after which it is never
    // made again.
    virtual void ShutdownRenderThread() = 0;
};

// Installs the hook (replacing any earlier one; null removes it). Call before the main window
// is created, on the UI thread.
void SetRenderThreadHook(std::unique_ptr<IRenderThreadHook> hook);
IRenderThreadHook* GetRenderThreadHook();
