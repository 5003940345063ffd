/*
 * Shows read-only text with its own word wrap and scroll bar. The text is one string, and m_lines
 * holds a start and a length into it for each displayed line, so the table must be rebuilt
 * whenever the text or the width changes. SetText and WM_SIZE do that through wrap and then call
 * ScrollTo, which clamps m_nFirstLine to the new table. Painting, the thumb and the paging all
 * work from that table and m_nFirstLine.
 */
#include "app/shell/license_text_view.h"

#include <algorithm>

#include "ui/font_resource.h"

namespace {
constexpr COLORREF kPanel = RGB(0x3C, 0x3C, 0x3C);
constexpr COLORREF kText = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kTrack = RGB(0x2A, 0x2A, 0x2A);
constexpr COLORREF kThumb = RGB(0x78, 0x78, 0x78);
constexpr int kPadding = 4;
// Lines scrolled for one notch of the wheel.
constexpr int kWheelLines = 3;
// No line of the view holds more bytes than this; longer runs are not measured whole.
constexpr size_t kMaxLineBytes = 1024;

// Length of the UTF-8 sequence starting at a lead byte (1 for stray bytes).
size_t SequenceLength(unsigned char lead) {
    // Tested from the highest lead byte down: 0xE2 gives 3. Continuation bytes (0x80 to 0xBF) fall
    // through to 1, so the result is never 0 and a caller always advances.
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}
}  // namespace

CLicenseTextView::CLicenseTextView() = default;

CLicenseTextView::~CLicenseTextView() {
    if (IsWindow()) DestroyWindow();
}

bool CLicenseTextView::Create(platform::ui::Window* parent, const Rect& rect, int id) {
    // The font comes before the window, because a WM_SIZE during creation would already wrap with
    // it.
    m_font = CreateUIFont(kTextStyle, 0);
    if (auto dc = CDC::ForMeasuring()) {
        dc->SelectFont(m_font.get());
        // Measured on a capital and a letter with a descender; the minimum of 1 rules out a zero
        // height.
        m_nLineHeight = std::max(dc->GetTextExtent("Ag").cy, 1);
    }
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::Child;
    params.parent = parent;
    params.rect = rect;
    params.visible = true;
    params.control_id = id;
    return CreateEx(params);
}

void CLicenseTextView::SetText(std::string text) {
    // Each is replaced by one space, so the wrapping code has only spaces and newlines to deal
    // with.
    for (char& c : text)
        if (c == '\t' || c == '\r') c = ' ';
    m_strText = std::move(text);
    // wrap skips its work when the width is unchanged; its width is at least 1, so -1 forces a
    // rebuild for the new text.
    m_nWrapWidth = -1;
    wrap();
    ScrollTo(0);
}

Rect CLicenseTextView::textRect() const {
    Rect client = GetClientRect();
    // The scroll bar's strip is left out even when no thumb is shown. Otherwise the wrap width
    // would depend on the number of lines, which itself depends on the width.
    client.right -= kScrollBarWidth;
    return client.Deflate(kPadding);
}

// Counts whole lines only: 427 pixels at 16 a line give 26. The minimum of 1 keeps paging moving
// in a very low view.
int CLicenseTextView::GetVisibleLineCount() const { return std::max(textRect().Height() / lineHeight(), 1); }

std::string CLicenseTextView::GetLine(int index) const {
    if (index < 0 || index >= GetLineCount()) return {};
    const Line& line = m_lines[static_cast<size_t>(index)];
    return m_strText.substr(line.start, line.length);
}

void CLicenseTextView::wrap() {
    const int width = std::max(textRect().Width(), 1);
    // Line breaks depend on the width alone, so a change of height keeps the table.
    if (width == m_nWrapWidth) return;
    m_nWrapWidth = width;
    m_lines.clear();
    auto dc = CDC::ForMeasuring();
    if (dc) dc->SelectFont(m_font.get());
    auto measure = [&](size_t start, size_t length) {
        // Without a measuring context each byte counts as 7 pixels, so the text is still wrapped.
        return dc ? dc->GetTextExtent(std::string_view(m_strText).substr(start, length)).cx : static_cast<int>(length) * 7;
    };
    const size_t size = m_strText.size();
    size_t paragraph = 0;
    // The comparison includes size, so an empty text gives one empty line, and "a\n" gives "a"
    // followed by an empty line.
    while (paragraph <= size) {
        size_t end = m_strText.find('\n', paragraph);
        if (end == std::string::npos) end = size;
        // Greedy: words are added while the line fits; a word wider than the line is cut at
        // character boundaries.
        size_t line_start = paragraph;
        size_t pos = paragraph;
        while (true) {
            // Takes the spaces before a word together with the word. No progress means that the
            // paragraph is used up.
            size_t word_end = pos;
            while (word_end < end && m_strText[word_end] == ' ') ++word_end;
            while (word_end < end && m_strText[word_end] != ' ') ++word_end;
            if (word_end == pos) break;
            const size_t length = word_end - line_start;
            // The length is tested first, so an overlong run is never measured. The whole line is
            // measured each time, not the new word alone.
            if (length <= kMaxLineBytes && measure(line_start, length) <= width) {
                pos = word_end;
                continue;
            }
            // The line already holds something, so it is closed before the word that does not fit,
            // and the spaces at the break are dropped. With room for five characters, "aa bb cc"
            // becomes {0, 5} and, from byte 6, "cc".
            if (pos > line_start) {
                m_lines.push_back({line_start, pos - line_start});
                line_start = pos;
                while (line_start < end && m_strText[line_start] == ' ') ++line_start;
                pos = line_start;
                continue;
            }
            // One word wider than the line: cut it at a character boundary (at least one
            // character a line).
            const size_t first = std::min(line_start + SequenceLength(static_cast<unsigned char>(m_strText[line_start])), word_end);
            size_t low = first;  // fits, or is the one character that must go on the line
            size_t high = std::min(word_end, line_start + kMaxLineBytes);
            while (low < high) {
                // Rounded up so that the upper value gets tested: with low 4 and high 5 the middle
                // is 5, while rounding down would give 4 and never try 5.
                size_t middle = low + (high - low + 1) / 2;
                while (middle > low && (static_cast<unsigned char>(m_strText[middle < size ? middle : size - 1]) & 0xC0) == 0x80 && middle < word_end) --middle;
                // No character start was found above low, so the search stops and keeps low.
                if (middle <= low) break;
                if (measure(line_start, middle - line_start) <= width) low = middle;
                else high = middle - 1;
            }
            const size_t cut = low;
            m_lines.push_back({line_start, cut - line_start});
            // The cut lies at least one byte past line_start, so each round uses up text and the
            // loop ends.
            line_start = pos = cut;
        }
        // The rest of the paragraph; for a blank line its length is 0, which keeps the blank line
        // in the display.
        m_lines.push_back({line_start, end - line_start});
        if (end >= size) break;
        paragraph = end + 1;
    }
}

void CLicenseTextView::ScrollTo(int first_line) {
    // The highest first line that still fills the view: 100 lines with 26 visible give 74. Callers
    // may pass values outside the range, as the End key does with the line count.
    const int last = std::max(GetLineCount() - GetVisibleLineCount(), 0);
    const int line = std::clamp(first_line, 0, last);
    if (line == m_nFirstLine) return;
    m_nFirstLine = line;
    if (IsWindow()) Invalidate(false);
}

Rect CLicenseTextView::thumbRect() const {
    const Rect client = GetClientRect();
    const Rect track{client.right - kScrollBarWidth, client.top, client.right, client.bottom};
    const int count = GetLineCount();
    const int visible = GetVisibleLineCount();
    // With nothing to scroll, the thumb is the whole track, so a click in the track counts as
    // neither above nor below it.
    if (count <= visible) return track;
    // The thumb's share of the track is the visible share of the lines, with at least 12 pixels to
    // stay visible. A track of 435 with 26 of 100 lines visible gives 113.
    const int height = std::max(track.Height() * visible / count, 12);
    const int top = track.top + (track.Height() - height) * m_nFirstLine / std::max(count - visible, 1);
    return {track.left + 2, top, track.right - 2, top + height};
}

void CLicenseTextView::onPaint() {
    auto dc = BeginPaint();
    if (!dc) return;
    const Rect client = GetClientRect();
    dc->FillSolidRect(client, kPanel);
    dc->FillSolidRect(Rect{client.right - kScrollBarWidth, client.top, client.right, client.bottom}, kTrack);
    if (GetLineCount() > GetVisibleLineCount()) dc->FillSolidRect(thumbRect(), kThumb);
    dc->SelectFont(m_font.get());
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(kText);
    const Rect text = textRect();
    // One row more than fits whole, so that a partly visible last line is drawn too.
    const int visible = GetVisibleLineCount() + 1;
    for (int i = 0; i < visible && m_nFirstLine + i < GetLineCount(); ++i) {
        const Line& line = m_lines[static_cast<size_t>(m_nFirstLine + i)];
        const Rect row{text.left, text.top + i * lineHeight(), text.right, text.top + (i + 1) * lineHeight()};
        if (row.top >= text.bottom) break;
        dc->DrawText(std::string_view(m_strText).substr(line.start, line.length), row,
                     DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    }
    // Takes the view's own font out of the context before the context goes away.
    dc->SelectFont(nullptr);
}

LRESULT CLicenseTextView::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        // Reports the background as erased; onPaint fills the whole client area itself, and
        // erasing first would make it flicker.
        return 1;
    case WM_SIZE:
        wrap();
        // The new size can lower the highest possible first line, so the old position is clamped
        // again after wrapping.
        ScrollTo(m_nFirstLine);
        return 0;
    case WM_PAINT:
        onPaint();
        return 0;
    case WM_MOUSEWHEEL:
        // A positive delta means up, hence the subtraction: a delta of -240 is -2 notches and
        // moves the view 6 lines down.
        ScrollTo(m_nFirstLine - GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * kWheelLines);
        return 0;
    case WM_LBUTTONDOWN: {
        SetFocus();
        const Point point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (point.x >= GetClientRect().right - kScrollBarWidth) {
            const Rect thumb = thumbRect();
            // A click in the track above or below the thumb moves one page that way; a click on
            // the thumb itself does nothing more than take the focus.
            if (point.y < thumb.top) ScrollTo(m_nFirstLine - GetVisibleLineCount());
            else if (point.y >= thumb.bottom) ScrollTo(m_nFirstLine + GetVisibleLineCount());
        }
        return 0;
    }
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_UP: ScrollTo(m_nFirstLine - 1); return 0;
        case VK_DOWN: ScrollTo(m_nFirstLine + 1); return 0;
        case VK_PRIOR: ScrollTo(m_nFirstLine - GetVisibleLineCount()); return 0;
        case VK_NEXT: ScrollTo(m_nFirstLine + GetVisibleLineCount()); return 0;
        case VK_HOME: ScrollTo(0); return 0;
        case VK_END: ScrollTo(GetLineCount()); return 0;
        default: break;
        }
        // Keys not handled above go on to the default procedure.
        break;
    default:
        break;
    }
    return DefWindowProc(message, wParam, lParam);
}
