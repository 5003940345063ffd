#pragma once
// The base of the programs' dialogs: borderless, moved by dragging its top band, painted whole by
// its subclass. Subclasses handle messages in WindowProc and pass the others (at least
// WM_LBUTTONDOWN, WM_MOUSEMOVE and WM_LBUTTONUP) on to CBaseDlg::WindowProc so that dragging works.
#include "platform/ui/dialog.h"
#include "ui/ui_types.h"

class CBaseDlg : public platform::ui::Dialog {
public:
    // The height of the band that drags the dialog, from the top of the client area.
    static constexpr int kDragBandHeight = 30;

    explicit CBaseDlg(platform::ui::Window* parent = nullptr) : Dialog(parent) {}

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

protected:
    void OnLButtonDown(uint32_t flags, Point point);
    void OnMouseMove(uint32_t flags, Point point);
    void OnLButtonUp(uint32_t flags, Point point);

    // Screen position of the last press in the drag band.
    Point m_ptDragStart;
    // The uploader's dialogs let the default background be erased before each paint.
    bool m_bEraseBackground = false;
};
