#pragma once
// A short-lived notice floating over a view: a layered popup with white text on a half-transparent
// black rounded body. It ends itself after its lifetime; the object stays with its owner for the
// next notice. UI thread.
#include <cstdint>
#include <string>

#include "ui/ui_types.h"

class CToastWnd : public platform::ui::Window {
public:
    static constexpr uintptr_t kLifeTimer = 1;

    CToastWnd() = default;
    ~CToastWnd() override;

    // Set before Create: lifetime in ms (-1 or 0: no automatic end), text and screen rectangle.
    void SetLifeTime(int lifetime_ms) { m_nLifeTime = lifetime_ms; }
    void SetText(const std::string& text) { m_strText = text; }
    void SetRect(const Rect& rect) { m_rcWindow = rect; }
    int GetLifeTime() const { return m_nLifeTime; }
    const std::string& GetText() const { return m_strText; }

    // Creates the visible layered popup over the stored rectangle, owned by `owner`.
    bool Create(platform::ui::Window* owner);
    // The owner's way to show a notice: ends the previous one, then sets lifetime, text and
    // rectangle and creates the window. An empty text only ends the previous notice (false).
    bool ShowNotice(platform::ui::Window* owner, const std::string& text, const Rect& rect, int lifetime_ms);

    // Draws the notice picture of w x h at (0, 0) of `dc` (a surface that carries alpha): corners
    // outside the rounded body stay fully transparent, the body has alpha 0x80, glyphs at least 0x80.
    virtual void DrawToast(CDC& dc, const std::string& text, int width, int height);

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

protected:
    void onCreate();

    int m_nLifeTime = -1;
    std::string m_strText;
    Rect m_rcWindow;
};
