#pragma once
// Where a dialog opens: centred on its parent's window rectangle.
#include "platform/ui/screen.h"
#include "ui/ui_types.h"

enum class Unparented { Origin, Screen };

// left + (parent width - width) / 2, top + (parent height - height) / 2 (integer division). Without
// a parent window: at (0, 0), or centred on the primary screen.
inline Rect CentredOver(const platform::ui::Window* parent, int width, int height, Unparented fallback) {
    if (parent == nullptr || !parent->IsWindow()) {
        if (fallback == Unparented::Origin) return Rect::FromSize(0, 0, width, height);
        const Rect screen = platform::ui::GetPrimaryMonitorRect();
        return Rect::FromSize(screen.left + (screen.Width() - width) / 2, screen.top + (screen.Height() - height) / 2, width, height);
    }
    const Rect over = parent->GetWindowRect();
    return Rect::FromSize(over.left + (over.Width() - width) / 2, over.top + (over.Height() - height) / 2, width, height);
}
