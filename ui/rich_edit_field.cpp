/*
 * Keeps one line of UTF-16 text and a caret index, edits them from window messages and paints
 * them. WindowProc hands characters and keys to onChar and onKeyDown, which change m_text and
 * m_nCaret together. Edits end in changed(), which repaints and may tell the parent, while plain
 * caret moves only repaint. The horizontal scroll is settled in onPaint, where text can be
 * measured. Callers exchange UTF-8, but lengths and caret positions count UTF-16 units.
 */
#include "ui/rich_edit_field.h"

#include <algorithm>
#include <memory>

#include "common/base/text_util.h"
#include "ui/font_resource.h"

namespace {

bool IsHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// 96 pixels per inch: twips / 20 points, points * 96 / 72 pixels.
int TwipsToPixels(int twips) { return std::max(1, twips * 96 / (20 * 72)); }

}  // namespace

// The window must go while this object is still a CRichEditField: in the base destructor, virtual
// calls no longer reach this WindowProc.
CRichEditField::~CRichEditField() {
    if (IsWindow()) DestroyWindow();
}

bool CRichEditField::Create(uint32_t style, const Rect& rect, platform::ui::Window* parent, int id) {
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::Child;
    params.parent = parent;
    params.rect = rect;
    params.control_id = id;
    params.visible = (style & WS_VISIBLE) != 0;
    params.disabled = (style & WS_DISABLED) != 0;
    if (!CreateEx(params)) return false;
    SetCursor(platform::ui::CursorShape::IBeam);
    return true;
}

void CRichEditField::SetText(const std::string& text) {
    m_text = Utf8ToWide(text);
    if (m_text.size() > kMaxChars) {
        size_t cut = kMaxChars;
        // The limit counts units, so it can fall inside a surrogate pair. If units 32766 and 32767
        // form one, the text is cut to 32766 units rather than ending in half a character.
        if (IsLow(m_text[cut]) && cut > 0 && IsHigh(m_text[cut - 1])) --cut;
        m_text.resize(cut);
    }
    // An old index could lie beyond a shorter text, and insert and substr throw for such a
    // position.
    m_nCaret = m_text.size();
    if (IsWindow()) Invalidate(false);
}

std::string CRichEditField::GetText() const { return WideToUtf8(m_text); }

void CRichEditField::SetTextColor(COLORREF colour) {
    m_crText = colour;
    if (IsWindow()) Invalidate(false);
}

void CRichEditField::SetTextHeightTwips(int twips) {
    m_nHeightTwips = std::max(20, twips);
    if (IsWindow()) Invalidate(false);
}

void CRichEditField::SetBackgroundColour(COLORREF colour) {
    m_crBk = colour;
    if (IsWindow()) Invalidate(false);
}

// SendMessage runs the parent's handler before returning, and that handler may read or replace the
// text. Callers therefore finish updating text and caret first and touch neither afterwards.
void CRichEditField::changed() {
    Invalidate(false);
    if ((m_nEventMask & ENM_UPDATE) && GetParent())
        GetParent()->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<uint32_t>(GetDlgCtrlID()), EN_UPDATE),
                                 static_cast<LPARAM>(GetSafeHwnd()));
}

void CRichEditField::onChar(uint32_t code) {
    // Backspace also arrives as a character below 0x20; it is dropped here because VK_BACK does
    // the erasing.
    if (code < 0x20 || code == 0x7F || code > 0x10FFFF) return;
    std::u16string units;
    if (code >= 0x10000) {
        // U+1F600 minus 0x10000 is 0xF600: the upper bits 0x3D give 0xD83D, the lower ten bits
        // 0x200 give 0xDE00.
        units += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
        units += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else if (IsHigh(static_cast<char16_t>(code))) {
        // The first half of a pair sent as two UTF-16 messages: wait for the second.
        m_bHaveHighSurrogate = true;
        m_highSurrogate = static_cast<char16_t>(code);
        return;
    } else if (IsLow(static_cast<char16_t>(code))) {
        if (!m_bHaveHighSurrogate) return;
        units += m_highSurrogate;
        units += static_cast<char16_t>(code);
    } else {
        units += static_cast<char16_t>(code);
    }
    // An ordinary character after a lone first half discards that half.
    m_bHaveHighSurrogate = false;
    // A pair goes in whole or not at all: at 32766 units a single unit still fits, a pair does
    // not.
    if (m_text.size() + units.size() > kMaxChars) return;
    m_text.insert(m_nCaret, units);
    m_nCaret += units.size();
    changed();
}

void CRichEditField::onKeyDown(uint32_t key) {
    // Both helpers step over a surrogate pair as one character. previous needs at > 0, since 0 - 1
    // would wrap around; the callers check the bounds first.
    auto previous = [&](size_t at) { return at >= 2 && IsLow(m_text[at - 1]) && IsHigh(m_text[at - 2]) ? at - 2 : at - 1; };
    auto next = [&](size_t at) { return at + 1 < m_text.size() && IsHigh(m_text[at]) && IsLow(m_text[at + 1]) ? at + 2 : at + 1; };
    switch (key) {
    case VK_BACK:
        if (m_nCaret == 0) return;
        {
            const size_t from = previous(m_nCaret);
            m_text.erase(from, m_nCaret - from);
            m_nCaret = from;
        }
        changed();
        return;
    case VK_DELETE:
        if (m_nCaret >= m_text.size()) return;
        m_text.erase(m_nCaret, next(m_nCaret) - m_nCaret);
        changed();
        return;
    case VK_LEFT:
        if (m_nCaret > 0) m_nCaret = previous(m_nCaret);
        break;
    case VK_RIGHT:
        if (m_nCaret < m_text.size()) m_nCaret = next(m_nCaret);
        break;
    case VK_HOME:
        m_nCaret = 0;
        break;
    case VK_END:
        m_nCaret = m_text.size();
        break;
    default:
        return;
    }
    Invalidate(false);
}

void CRichEditField::onPaint() {
    auto dc = BeginPaint();
    if (!dc) return;
    const Rect client = GetClientRect();
    dc->FillSolidRect(client, m_crBk);
    std::unique_ptr<CFont> font = CreateUIFont(0, 0);
    if (font) {
        // The default 200 twips are 10 points, or 13 pixels after rounding down.
        font->height_px = -TwipsToPixels(m_nHeightTwips);
        dc->SelectFont(font.get());
    }
    dc->SetTextColor(m_crText);
    dc->SetBkMode(TRANSPARENT);
    const std::string before = WideToUtf8(std::u16string_view(m_text).substr(0, m_nCaret));
    const int caretX = dc->GetTextExtent(before).cx;
    // With 100 pixels of room and no scroll, a caret at 130 sets the scroll to 30; moving it back
    // to 20 then sets the scroll to 20.
    const int width = client.Width() - 2 * kInset;
    // Scroll just enough to keep the caret inside the field.
    if (caretX - m_nScroll > width) m_nScroll = caretX - width;
    if (caretX < m_nScroll) m_nScroll = caretX;
    Rect area{client.left + kInset - m_nScroll, client.top, client.right - kInset, client.bottom};
    // DrawText clips to its rectangle, so the rectangle is widened to hold the whole text,
    // including the part scrolled out of view.
    area.right = std::max(area.right, area.left + dc->GetTextExtent(GetText()).cx + 1);
    dc->DrawText(GetText(), area, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (HasFocus() && IsWindowEnabled()) {
        const int x = client.left + kInset + caretX - m_nScroll;
        dc->FillSolidRect(Rect{x, client.top + 3, x + 1, client.bottom - 3}, m_crText);
    }
    // The font is destroyed before dc at the end of this scope, so it must not stay selected.
    dc->SelectFont(nullptr);
}

LRESULT CRichEditField::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        onPaint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
        SetFocus();
        // A click puts the caret at the end, wherever it lands.
        m_nCaret = m_text.size();
        Invalidate(false);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        Invalidate(false);
        break;
    case WM_CHAR:
        if (IsWindowEnabled()) onChar(static_cast<uint32_t>(wParam));
        return 0;
    case WM_KEYDOWN:
        if (IsWindowEnabled()) onKeyDown(static_cast<uint32_t>(wParam));
        return 0;
    default:
        break;
    }
    return DefWindowProc(message, wParam, lParam);
}
