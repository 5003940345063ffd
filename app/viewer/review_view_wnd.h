#pragma once
// The viewer's view window: the render thread draws into it, and all its mouse input goes on to the
// viewer pane, which hit-tests the overlay tiles.
#include "app/render/window/presented_view_wnd.h"

class CReviewViewWnd : public CPresentedViewWnd {
public:
    CReviewViewWnd() : CPresentedViewWnd(MouseForwarding::All) {}
};
