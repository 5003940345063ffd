#pragma once
// The read-only one-line field that shows an output path (the Merge and save dialogs): white
// 12-point text on grey, scrolled sideways so that the caret stays in view, the end of a long path
// while the caret is there. The user cannot type in it; the owner sets its text. UI thread.
#include <string>

#include "ui/ui_types.h"

class COutputEdit : public platform::ui::Window {
public:
    static constexpr COLORREF kBackground = RGB(0x78, 0x78, 0x78);
    static constexpr COLORREF kText = RGB(0xFF, 0xFF, 0xFF);
    static constexpr int kPointSize = 12;

    COutputEdit();
    ~COutputEdit() override;

    // Creates the field as a visible child.
    bool Create(const Rect& rect, platform::ui::Window* parent, int id);
    // Replaces the text; the caret goes to its start.
    void SetText(const std::string& text);
    std::string GetText() const { return m_text; }
    // Puts the caret after the last character, scrolling the end into view.
    void SetCaretToEnd();
    bool IsCaretAtEnd() const { return m_bCaretAtEnd; }

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

protected:
    void onPaint();

    std::string m_text;
    bool m_bCaretAtEnd = false;
    CFont m_font;
};
