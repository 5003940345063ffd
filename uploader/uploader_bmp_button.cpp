/*
 * Paints an owner-drawn button: the hover or normal picture first, then the window text centred
 * over it. A missing picture still leaves the caption drawn.
 */
#include "uploader/uploader_bmp_button.h"

#include "ui/ui_draw.h"
#include "ui/uploader_text.h"

void CUploaderBmpButton::DrawItem(const platform::ui::DrawItemInfo& info) {
    if (info.ctl_type != platform::ui::ODT_BUTTON || !info.dc) return;
    CDC& dc = *info.dc;
    const Rect item = info.item_rect;
    const CImage& picture = m_bHover ? m_imgHover : m_imgNormal;
    if (!picture.IsNull()) DrawImage(dc, picture, item, true);
    const std::string caption = GetWindowText();
    if (caption.empty()) return;
    const bool disabled = (info.item_state & platform::ui::ODS_DISABLED) != 0;
    // Disabled is tested first, so a disabled button keeps its grey caption even while m_bHover is
    // set.
    dc.SetTextColor(disabled ? RGB(0x78, 0x78, 0x78) : m_bHover ? RGB(0xFF, 0xFF, 0xFF) : RGB(0, 0, 0));
    dc.SetBkMode(TRANSPARENT);
    DrawUploaderText(dc, caption, item, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_WORD_ELLIPSIS, 0);
}
