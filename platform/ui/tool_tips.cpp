/*
 * Finds the tip text for a window, shows it through QToolTip and remembers the tool and text. A
 * text set on the window wins; otherwise an owner with tool tips enabled is asked by WM_NOTIFY.
 * The remembered handle decides whether a later text change or hide concerns the current tip.
 */
#include "platform/ui/tool_tips.h"

#include <QToolTip>
#include <cstring>

#include "platform/ui/qt_bridge.h"
#include "platform/ui/text_shown.h"
#include "platform/ui/window_impl.h"

namespace platform::ui {
namespace {

// The tip shown now and the tool it belongs to.
WindowHandle g_tip_tool = 0;
std::string g_tip_text;

// UTF-8 continuation bytes have 10 as their top bits; ASCII bytes count as lead bytes here.
bool IsLeadByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// Climbs from a toolkit widget inside a window to the nearest widget that stands for a Window.
Window* OwnerOf(QWidget* widget) {
    for (; widget; widget = widget->parentWidget())
        if (auto* window_widget = dynamic_cast<WindowWidget*>(widget)) return window_widget->Owner();
    return nullptr;
}

}  // namespace

void CopyToolTipText(NMTTDISPINFO& info, std::string_view text) {
    constexpr size_t max_bytes = sizeof(info.szText) - 1;
    size_t end = 0;
    size_t chars = 0;
    // Stop before the 80th character, or before a character that would not fit whole.
    while (end < text.size()) {
        size_t next = end + 1;
        while (next < text.size() && !IsLeadByte(text[next])) ++next;
        // With 100 characters of three bytes, this stops after 79 with `end` at 237. Valid UTF-8
        // needs at most 316 of the 319 bytes, so the byte limit matters only for malformed text.
        if (chars == NMTTDISPINFO::kTextChars - 1 || next > max_bytes) break;
        end = next;
        ++chars;
    }
    std::memcpy(info.szText, text.data(), end);
    info.szText[end] = '\0';
}

bool AnswerToolTipByControlId(LPARAM lParam, const std::function<std::string(int control_id)>& text_for) {
    auto* info = reinterpret_cast<NMTTDISPINFO*>(lParam);
    if (!info || info->hdr.code != TTN_NEEDTEXT) return false;
    // Tools given by an id of their own are not controls: they get no text here.
    if (info->uFlags & TTF_IDISHWND) {
        if (Window* tool = Window::FromHandle(info->hdr.idFrom)) CopyToolTipText(*info, text_for(tool->GetDlgCtrlID()));
    }
    // True means the request was recognised, even when no text was copied.
    return true;
}

std::string GetToolTipText() {
    // The tool may have been destroyed since its tip was shown.
    if (g_tip_tool && !Window::FromHandle(g_tip_tool)) {
        g_tip_tool = 0;
        g_tip_text.clear();
    }
    return g_tip_text;
}

void Window::EnableToolTips(bool enable) { impl_->tool_tips = enable; }

bool Window::ToolTipsEnabled() const { return impl_->tool_tips; }

void Window::SetToolTipText(const std::string& text) {
    impl_->tool_tip_text = text;
    // g_tip_tool is 0 when there is no tip, so a window without a handle would otherwise match.
    if (g_tip_tool == handle_ && handle_ != 0) {
        if (text.empty()) {
            detail::HideToolTipOf(handle_);
        } else {
            g_tip_text = text;
            // A tip that has already left the screen is not brought back by a new text.
            if (QToolTip::isVisible()) QToolTip::showText(ToQPoint(GetCursorPos()), ToQString(text), impl_->widget, impl_->widget->rect());
            ReportShownText(text, TextPlace::ToolTip);
        }
    }
}

std::string Window::ToolTipTextAt(Point client) {
    QWidget* widget = impl_->widget;
    if (!widget) return {};
    QWidget* under = widget->childAt(ToQPoint(client));
    // No child widget at the point means the window itself is the tool.
    Window* tool = under ? OwnerOf(under) : this;
    return tool ? detail::ToolTipTextFor(*tool) : std::string{};
}

namespace detail {

// Climbs until a text or an enabled owner is found. For a button in a panel in a dialog, with tool
// tips enabled only on the dialog, the dialog is asked about the panel, not the button.
std::string ToolTipTextFor(Window& tool) {
    for (Window* window = &tool; window && window->IsWindow(); window = window->GetParent()) {
        if (!window->impl()->tool_tip_text.empty()) return window->impl()->tool_tip_text;
        if (window->GetKind() != WindowKind::Child) break;
        Window* owner = window->GetParent();
        if (!owner || !owner->ToolTipsEnabled()) continue;
        // The nearest owner with tool tips decides; it asks about its child that holds the point.
        NMTTDISPINFO info;
        info.hdr.hwndFrom = owner->GetSafeHwnd();
        info.hdr.idFrom = window->GetSafeHwnd();
        info.hdr.code = TTN_NEEDTEXT;
        info.uFlags = TTF_IDISHWND;
        owner->SendMessage(WM_NOTIFY, static_cast<WPARAM>(window->GetDlgCtrlID()), reinterpret_cast<LPARAM>(&info));
        // The owner's handler may have filled the buffer to its last byte.
        info.szText[sizeof(info.szText) - 1] = '\0';
        return info.lpszText ? std::string(info.lpszText) : std::string(info.szText);
    }
    return {};
}

void ShowToolTip(Window& tool, QPoint global) {
    const WindowHandle handle = tool.GetSafeHwnd();
    std::string text = ToolTipTextFor(tool);
    // Looked up after the text, because asking runs the owner's handler, which may destroy the
    // tool.
    QWidget* widget = tool.IsWindow() ? tool.impl()->widget : nullptr;
    if (text.empty() || !widget) {
        HideToolTipOf(g_tip_tool);
        return;
    }
    g_tip_tool = handle;
    g_tip_text = std::move(text);
    // The tip goes when the pointer leaves the tool's rectangle.
    QToolTip::showText(global, ToQString(g_tip_text), widget, widget->rect());
    ReportShownText(g_tip_text, TextPlace::ToolTip);
}

void HideToolTipOf(WindowHandle tool) {
    // A late hide for a tool already left must not remove the tip of the next one.
    if (tool == 0 || tool != g_tip_tool) return;
    g_tip_tool = 0;
    g_tip_text.clear();
    QToolTip::hideText();
}

}  // namespace detail
}  // namespace platform::ui
