#pragma once
// The read-only one-line field of the save dialogs that shows the output path: white 12-point
// text on grey, scrolled so that the end of a long path stays in view while the caret is there.
// The user cannot type in it; the owner sets its text. UI thread.
#include <string>

#include "ui/ui_types.h"

class CPathEdit : public platform::ui::Window {
public:
    static constexpr COLORREF kBackground = RGB(0x78, 0x78, 0x78);
    static constexpr COLORREF kText = RGB(0xFF, 0xFF, 0xFF);
    static constexpr int kPointSize = 12;

    CPathEdit();
    ~CPathEdit() override;

    bool Create(const Rect& rect, platform::ui::Window* parent, int id);
    // Replaces the text; with caretAtEnd the caret (an empty selection) goes after the last
    // character, otherwise to the start.
    void SetText(const std::string& text, bool caretAtEnd);
    const std::string& GetText() const { return m_text; }
    bool IsCaretAtEnd() const { return m_bCaretAtEnd; }

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    void onPaint();

    std::string m_text;
    bool m_bCaretAtEnd = false;
    CFont m_font;
};
