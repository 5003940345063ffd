/*
 * Paints a single line of text in a child window of its own. The setters store the text and a
 * caret flag and ask for a repaint; onPaint derives the sideways shift from these each time, so no
 * scroll position is kept. The caret is only that flag and is not drawn.
 */
#include "ui/output_edit.h"

namespace {

constexpr int kInset = 2;

}  // namespace

COutputEdit::COutputEdit() {
    m_font.face_name = "Arial";
    m_font.family = "Arial";
    // Multiplying first matters: 96 / 72 alone would be 1 in integers.
    m_font.height_px = -(kPointSize * 96 / 72);  // 12 points at 96 pixels per inch
}

COutputEdit::~COutputEdit() {
    if (IsWindow()) DestroyWindow();
}

bool COutputEdit::Create(const Rect& rect, platform::ui::Window* parent, int id) {
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::Child;
    params.parent = parent;
    params.rect = rect;
    params.control_id = id;
    if (!CreateEx(params)) return false;
    SetCursor(platform::ui::CursorShape::IBeam);
    return true;
}

void COutputEdit::SetText(const std::string& text) {
    m_text = text;
    // To show the end of a new text, call SetCaretToEnd after SetText, not before.
    m_bCaretAtEnd = false;
    SetWindowText(text);
    if (IsWindow()) Invalidate(false);
}

void COutputEdit::SetCaretToEnd() {
    m_bCaretAtEnd = true;
    if (IsWindow()) Invalidate(false);
}

void COutputEdit::onPaint() {
    auto dc = BeginPaint();
    if (!dc) return;
    const Rect client = GetClientRect();
    dc->FillSolidRect(client, kBackground);
    dc->SelectFont(&m_font);
    dc->SetTextColor(kText);
    dc->SetBkMode(TRANSPARENT);
    Rect area = client;
    area.left += kInset;
    area.right -= kInset;
    // With the caret at the end, text wider than the field is shown by its end.
    const int width = dc->GetTextExtent(m_text).cx;
    // With an area from 2 to 202 and text 300 wide, left becomes -98, so the text ends at 202 and
    // its start is cut off.
    if (m_bCaretAtEnd && width > area.Width()) area.left = area.right - width;
    dc->DrawText(m_text, area, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    dc->SelectFont(nullptr);
}

LRESULT COutputEdit::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        onPaint();
        return 0;
    case WM_ERASEBKGND:
        // Claims the erase as done; onPaint fills the whole client area itself.
        return 1;
    case WM_LBUTTONDOWN:
        SetFocus();
        return 0;
    default:
        break;
    }
    return DefWindowProc(message, wParam, lParam);
}
