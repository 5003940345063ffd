#pragma once
// A read-only, scrolling view of plain text, wrapped at word boundaries to its width: the body of
// the licence viewer. Scrolls by the wheel, the arrow and page keys, Home and End, and clicks in
// its scroll bar. UI thread only.
#include <memory>
#include <string>
#include <vector>

#include "ui/ui_types.h"

class CLicenseTextView : public platform::ui::Window {
public:
    static constexpr int kScrollBarWidth = 10;
    static constexpr int kTextStyle = 1;

    CLicenseTextView();
    ~CLicenseTextView() override;

    bool Create(platform::ui::Window* parent, const Rect& rect, int id);
    // Replaces the text (UTF-8) and scrolls to the top.
    void SetText(std::string text);
    const std::string& GetText() const { return m_strText; }

    void ScrollToTop() { ScrollTo(0); }
    void ScrollTo(int first_line);
    int GetFirstLine() const { return m_nFirstLine; }
    int GetLineCount() const { return static_cast<int>(m_lines.size()); }
    int GetVisibleLineCount() const;
    // The wrapped line at an index (empty outside).
    std::string GetLine(int index) const;

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    struct Line {
        size_t start;
        size_t length;
    };
    void wrap();
    void onPaint();
    int lineHeight() const { return m_nLineHeight; }
    Rect textRect() const;
    Rect thumbRect() const;

    std::string m_strText;
    std::vector<Line> m_lines;
    std::unique_ptr<CFont> m_font;
    int m_nLineHeight = 16;
    int m_nFirstLine = 0;
    int m_nWrapWidth = -1;
};
