/*
 * Keeps one 32-bit picture and its DC across paints, remakes both when the requested size differs,
 * and copies from it just the part to repaint.
 */
#include "app/share/back_buffer.h"

#include <algorithm>

CDC* CBackBuffer::Prepare(Size size) {
    const int width = std::max(1, size.cx);
    const int height = std::max(1, size.cy);
    if (!m_dc || m_bitmap.Width() != width || m_bitmap.Height() != height) {
        // Dropped before its bitmap is remade; if that fails, Present does nothing.
        m_dc.reset();
        if (!m_bitmap.Create(width, height, 32)) return nullptr;
        m_dc = std::make_unique<CDC>(m_bitmap);
    }
    return m_dc.get();
}

void CBackBuffer::Present(CDC& target, const Rect& dirty) const {
    if (!m_dc) return;
    const Rect area = dirty.Intersect(Rect{0, 0, m_bitmap.Width(), m_bitmap.Height()});
    if (!area.IsEmpty()) target.BitBlt(area.left, area.top, area.Width(), area.Height(), m_bitmap, area.left, area.top);
}
