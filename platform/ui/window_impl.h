#pragma once
// The inside of a Window, shared by the window layer's .cpp files.
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <climits>
#include <string>

#include "platform/ui/window.h"

namespace platform::ui {

class WindowWidget;

struct Window::Impl {
    WindowWidget* widget = nullptr;
    std::string text;
    bool enabled = true;  // the window's own flag; the toolkit's also falls with a disabled ancestor
    bool layered = false;
    QImage layered_surface;  // set by UpdateLayeredWindow
    uint8_t constant_alpha = 255;  // SetLayeredWindowAttributes
    // Drawn by the window layer over a picture of the windows beneath (no compositing manager),
    // rather than blended by the window system.
    bool self_composed = false;
    QImage content;  // what WM_PAINT drew, kept for blending a self-composed window
    QPainter* painter = nullptr;  // during WM_PAINT
    QRect paint_rect;
    bool erase_pending = true;
    bool opaque_paint = false;  // SetOpaquePaint: a child that paints all of its client itself
    bool size_sent = false;
    Size last_size;
    bool position_sent = false;
    Point last_position;
    bool track_hover = false;
    bool track_leave = false;
    bool accept_drops = false;
    bool placed = false;  // the position was set since creation (MoveWindow, SetWindowPos)
    // Shown while the window it is transient for was hidden: a window manager reads the owner when
    // it maps a window, and one it does not manage yet is no owner to it.
    bool shown_before_owner = false;
    bool tool_tips = false;     // EnableToolTips
    std::string tool_tip_text;  // SetToolTipText
    QRect restore_rect;  // where a maximised top-level window goes back to
    enum class Loop { None, Move, Size } loop = Loop::None;
    int loop_hit = 0;
    QPoint loop_anchor;
    QRect loop_start;
};

// The toolkit widget behind a Window; it turns toolkit events into messages.
class WindowWidget final : public QWidget {
public:
    WindowWidget(Window* owner, QWidget* parent, Qt::WindowFlags flags);
    void Detach() { owner_ = nullptr; }
    Window* Owner() const { return owner_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool mouseEvent(QEvent* event);
    Window* owner_;
};

namespace detail {

// The top-level window a window lies in (itself when it is one).
Window* TopLevelOf(Window* window);

// Paints a window for a paint event of its widget: its content (WM_ERASEBKGND and WM_PAINT, or
// its layered surface), blended over what lies beneath when it is translucent and nothing else
// blends it. Windows drawn over this one are told to redraw what changed under them.
void PaintWindow(Window& window, QPainter& painter, QRect rect);
// The window's own content only, whatever its translucency.
void PaintContent(Window& window, QPainter& painter, QRect rect);
// While it lives, paints give the windows' own content only (their snapshots).
struct ContentOnlyScope {
    ContentOnlyScope();
    ~ContentOnlyScope();
};
// A translucent window moved: what lies beneath it changed.
void TranslucentWindowMoved(Window& window);
// True while windows are painted into a picture rather than onto the screen (snapshots, and the
// windows beneath a self-composed one).
bool RenderingOffScreen();

// Registry of live windows, guarded for posting from other threads.
WindowHandle RegisterWindow(Window* window);
void UnregisterWindow(WindowHandle handle);
// Sends WM_SIZE / WM_MOVE when the widget's size or position differs from what was last sent.
void NotifyGeometry(Window& window);
// Pointer bookkeeping of input events.
void NoteCursor(QPoint screen);
void PointerEntered(Window& window);
void PointerLeft(WindowHandle handle);
void FireHover(WindowHandle handle);
// Applies a running move or size loop to a pointer move; false when no loop runs.
bool ContinueLoop(Window& window, QPoint screen, bool left_down);
// The window whose move or size loop runs, or null.
Window* LoopWindow();
// Ends a running move or size loop of the window (it is being destroyed).
void EndLoopOf(Window& window);
// The tool tip text of a window under the pointer (its own, or asked from the nearest ancestor
// with tool tips enabled), and showing or hiding the tip for a tool window.
std::string ToolTipTextFor(Window& tool);
void ShowToolTip(Window& tool, QPoint global);
void HideToolTipOf(WindowHandle tool);
// Popup menus: a dismissed menu gets WM_CANCELMODE and is hidden (a press outside it, Escape, its
// owner hiding); an owner that hides dismisses the menus it owns.
bool IsPopupMenu(const Window& window);
void DismissPopupMenu(Window& window);
void DismissOwnedPopupMenus(Window& owner);
// Pointer grabs of the window system, where it has them (the off-screen platform has none).
void GrabPointer(Window& window);
void ReleasePointer(Window& window);

enum class TimerKind { Timer, Hover };
void StartTimer(WindowHandle window, uintptr_t id, uint32_t interval_ms, TimerKind kind);
void StopTimer(WindowHandle window, uintptr_t id, TimerKind kind);
void StopAllTimers(WindowHandle window);

}  // namespace detail
}  // namespace platform::ui
