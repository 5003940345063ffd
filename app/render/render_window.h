#pragma once
#include <cstdint>

#include "platform/gfx/swap_chain.h"

// A window that shows the renderer's view: the window layer implements it. The renderer asks it for
// its client size when it makes its swap chain and hands it every presented picture (PresentSink,
// called on the render thread). It must outlive its use as the renderer's window: before it goes,
// CRenderThread::ReleaseWindow takes it back from the render thread, whoever claimed it.
class CRenderWindow : public platform::gfx::PresentSink {
public:
    // Client area in pixels; false when the window has none (then nothing is drawn for it).
    virtual bool GetClientSize(int32_t* width, int32_t* height) const = 0;
};
