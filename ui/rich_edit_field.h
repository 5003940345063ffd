#pragma once
// The one-line text field of the upload, account and export dialogs (the role of a rich-edit control):
// the user types a title, a description or an account name into it; it scrolls sideways to keep
// the caret in view. UI thread only.
//
// Input: WM_CHAR with a character code (UTF-16 unit or code point) inserts that character;
// control characters are ignored. WM_KEYDOWN edits: VK_BACK, VK_DELETE, VK_LEFT, VK_RIGHT,
// VK_HOME, VK_END. With ENM_UPDATE in the event mask, every change made by the user is reported
// to the parent as WM_COMMAND (MAKEWPARAM(id, EN_UPDATE), own handle); SetText is silent.
#include <cstdint>
#include <string>

#include "ui/ui_types.h"

class CRichEditField : public platform::ui::Window {
public:
    // Notification code and event-mask bit (Windows' values).
    static constexpr uint32_t EN_UPDATE = 0x0400;
    static constexpr uint32_t ENM_UPDATE = 0x00000002;
    // Characters at most, as a rich-edit control's default limit.
    static constexpr size_t kMaxChars = 32767;
    static constexpr int kInset = 3;

    CRichEditField() = default;
    ~CRichEditField() override;

    // Creates the field as a child window. style: WS_VISIBLE, WS_DISABLED.
    bool Create(uint32_t style, const Rect& rect, platform::ui::Window* parent, int id);

    // Replaces the text (UTF-8; cut to kMaxChars); the caret goes to its end. No notification.
    void SetText(const std::string& text);
    std::string GetText() const;
    // Length in UTF-16 units, as the control reports it.
    int GetTextLength() const { return static_cast<int>(m_text.size()); }

    // The default character format: text colour and height in twips (1/20 point).
    void SetTextColor(COLORREF colour);
    COLORREF GetTextColor() const { return m_crText; }
    void SetTextHeightTwips(int twips);
    int GetTextHeightTwips() const { return m_nHeightTwips; }
    void SetBackgroundColour(COLORREF colour);
    COLORREF GetBackgroundColour() const { return m_crBk; }

    void SetEventMask(uint32_t mask) { m_nEventMask = mask; }
    uint32_t GetEventMask() const { return m_nEventMask; }
    // Caret position in UTF-16 units.
    int GetCaret() const { return static_cast<int>(m_nCaret); }

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

protected:
    void onPaint();
    void onChar(uint32_t code);
    void onKeyDown(uint32_t key);
    void changed();

    std::u16string m_text;
    size_t m_nCaret = 0;
    int m_nScroll = 0;  // pixels of text hidden on the left
    COLORREF m_crText = RGB(0, 0, 0);
    COLORREF m_crBk = RGB(0xFF, 0xFF, 0xFF);
    int m_nHeightTwips = 200;
    uint32_t m_nEventMask = 0;
    bool m_bHaveHighSurrogate = false;
    char16_t m_highSurrogate = 0;
};
