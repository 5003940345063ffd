#pragma once
// The off-screen picture a dialog paints whole before copying the area to repaint to the screen.
// UI thread.
#include <memory>

#include "ui/ui_types.h"

class CBackBuffer {
public:
    // A DC on a 32-bit picture of `size` (made again when the size changed); null when none can
    // be made.
    CDC* Prepare(Size size);
    // Copies `dirty` (clipped to the picture) from the picture to `target` at the same place.
    void Present(CDC& target, const Rect& dirty) const;

private:
    CImage m_bitmap;
    std::unique_ptr<CDC> m_dc;
};
