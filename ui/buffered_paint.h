#pragma once
// A dialog's WM_PAINT: the whole client area drawn into a memory picture, then the
// area to repaint copied to the window. UI thread, inside WM_PAINT only.
#include <functional>

#include "ui/ui_types.h"

// `draw` paints the client area (origin at 0, 0) into the memory DC.
inline void PaintBuffered(platform::ui::Window& window, const std::function<void(CDC& dc, const Rect& client)>& draw) {
    auto dc = window.BeginPaint();
    if (!dc) return;
    const Rect client = window.GetClientRect();
    CImage memory;
    if (!memory.Create(client.Width(), client.Height(), 32)) return;
    {
        CDC mem(memory);
        draw(mem, client);
    }
    const Rect dirty = window.PaintRect().Intersect(client);
    if (!dirty.IsEmpty()) dc->BitBlt(dirty.left, dirty.top, dirty.Width(), dirty.Height(), memory, dirty.left, dirty.top);
}
