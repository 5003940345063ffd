#pragma once
// Tool tips: a window or control shows a short text while the pointer rests on it.
//
// A text is given directly (Window::SetToolTipText) or asked from the owner: a window that called
// Window::EnableToolTips gets WM_NOTIFY with TTN_NEEDTEXT for the child window under the pointer
// (the tool, identified by its window: idFrom is its handle, uFlags has TTF_IDISHWND); it answers
// by filling the record. No text means no tip.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/ui/window_messages.h"

namespace platform::ui {

// Notification codes of tool tips (WM_NOTIFY's NMHDR::code), with Windows' values. Text is UTF-8
// here, so the wide and narrow codes are one.
inline constexpr uint32_t TTN_FIRST = 0u - 520u;
inline constexpr uint32_t TTN_NEEDTEXTW = TTN_FIRST - 10u;
inline constexpr uint32_t TTN_NEEDTEXT = TTN_NEEDTEXTW;
// NMTTDISPINFO::uFlags: idFrom is the tool's window handle.
inline constexpr uint32_t TTF_IDISHWND = 0x0001;

// The record of TTN_NEEDTEXT (lParam of WM_NOTIFY).
struct NMTTDISPINFO {
    // Characters the text buffer holds, the terminator included.
    static constexpr size_t kTextChars = 80;
    NMHDR hdr;
    // A text that outlives the notification, used instead of szText when set.
    const char* lpszText = nullptr;
    // UTF-8, at most kTextChars - 1 characters (up to 4 bytes each) and a terminator.
    char szText[kTextChars * 4] = {};
    uint32_t uFlags = 0;
    LPARAM lParam = 0;
};

// Copies text into info.szText: whole characters only, at most 79 of them, terminated.
void CopyToolTipText(NMTTDISPINFO& info, std::string_view text);

// The usual owner's answer to WM_NOTIFY: for TTN_NEEDTEXT about a tool given as a window, copies
// the text chosen by the tool's control id. False when lParam is no tool tip request.
bool AnswerToolTipByControlId(LPARAM lParam, const std::function<std::string(int control_id)>& text_for);

// The text of the tool tip shown now, empty when none is shown.
std::string GetToolTipText();

}  // namespace platform::ui
