#pragma once
// A text link: shows its window text underlined in blue and opens its address in the user's
// browser when clicked. The owner assigns m_strUrl before or after creating it. UI thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "ui/ui_types.h"

class CLinkStatic : public platform::ui::Window {
public:
    // Opens an address; true when something was started.
    using UrlOpener = std::function<bool(const std::string& url)>;

    CLinkStatic() = default;
    ~CLinkStatic() override;

    // Creates the child window with `text` as the text shown. style: WS_VISIBLE, WS_DISABLED.
    virtual bool Create(const std::string& text, uint32_t style, const Rect& rect, platform::ui::Window* parent, int id);
    // Paints the text in RGB(0x00, 0xA6, 0xFB) on RGB(0x3C, 0x3C, 0x3C) cells, centred, underlined.
    virtual void DrawItem(CDC& dc, const Rect& item);

    // Replaces the opener of every link (tests); an empty one restores the shell's
    // (platform::ui::OpenUrl).
    static void SetUrlOpener(UrlOpener opener);

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    std::string m_strUrl;  // the address opened by a click; nothing is opened while empty
};
