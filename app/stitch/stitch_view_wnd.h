#pragma once
// A view of the stitch tool that the render thread draws into. Presses go on to the parent when
// asked, as a static picture would let them.
#include "app/render/window/presented_view_wnd.h"

class CStitchViewWnd : public CPresentedViewWnd {
public:
    CStitchViewWnd() : CPresentedViewWnd(MouseForwarding::None) {}
    void SetForwardClicks(bool forward) { SetMouseForwarding(forward ? MouseForwarding::Presses : MouseForwarding::None); }
};
