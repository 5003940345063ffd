#pragma once
// Window objects that receive Windows-style messages through one virtual function.
//
// All members run on the UI thread (the thread that made the UiApplication), except
// PostMessage, which any thread may call. Input, paint, size, timer and focus events of the
// toolkit reach WindowProc as WM_* messages with Windows' parameter layouts:
//   mouse messages: wParam MK_* flags, lParam client x (low word) and y (high word);
//   WM_MOUSEWHEEL: wParam MAKEWPARAM(MK_* flags, delta), lParam screen x and y; it goes to the
//   window under the pointer, and DefWindowProc of a child window hands it on to the parent;
//   WM_SIZE: wParam SIZE_*, lParam width and height; WM_MOVE: lParam the client origin (screen
//   coordinates for top-level windows, parent client coordinates for child windows);
//   WM_ERASEBKGND: wParam the DC* (return non-zero when erased); WM_PAINT: call BeginPaint;
//   WM_TIMER: wParam the timer id; WM_CREATE: lParam the const CreateParams*;
//   WM_DROPFILES: wParam a HDROP (see drop_files.h) that the receiver releases.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/bitmap.h"
#include "platform/ui/dc.h"
#include "platform/ui/ui_types.h"
#include "platform/ui/window_messages.h"

namespace platform::ui {

// A window's handle: never reused within a process; 0 means none.
using WindowHandle = uintptr_t;

enum class WindowKind {
    Child,     // inside its parent's client area, clipped by it
    TopLevel,  // borderless top-level window
    Popup,     // borderless top-level window owned by `parent` (stays above it, dies with it)
    Tool,      // like Popup, kept out of the task bar
};

// What a top-level window is, as the window system and a window manager are told. Every type but
// Normal names the top-level window of its owner as its transient parent, so that a window manager
// keeps it above its owner and places it there (on X11 the toolkit writes WM_TRANSIENT_FOR only
// for these types); without an owner it belongs to the program's window group.
enum class WindowType {
    Normal,        // a window of its own: the main window, a full-screen view
    Dialog,        // a dialog box, modal or modeless
    PopupMenu,     // a menu or chooser: while shown it takes the pointer and the keyboard, and it
                   // hides on a press outside it, on Escape, and when its owner hides
    ToolTip,       // a tip or hover preview; never takes the focus
    Splash,        // the start-up picture
    Notification,  // a short-lived notice; never takes the focus
    Utility,       // a window that works with its owner: a busy indicator, a veil over the owner
};

enum class CursorShape { Arrow, Hand, Wait, SizeWE, SizeNS, SizeNWSE, SizeNESW, SizeAll, IBeam };

struct CreateParams {
    WindowKind kind = WindowKind::Child;
    WindowType type = WindowType::Normal;  // top-level kinds only
    class Window* parent = nullptr;  // Child: the parent; other kinds: the owner (may be null)
    Rect rect;                       // Child: parent client coordinates; other kinds: screen
    bool visible = true;
    bool disabled = false;
    bool layered = false;  // surface given whole with UpdateLayeredWindow, per-pixel alpha
    int control_id = 0;
    std::string text;
};

// Minimum and maximum tracking sizes, and where a maximised window goes (ptMaxPosition, screen
// coordinates, and ptMaxSize), asked with WM_GETMINMAXINFO (lParam points at it).
struct MINMAXINFO {
    Point ptReserved;
    Point ptMaxSize;
    Point ptMaxPosition;
    Point ptMinTrackSize;
    Point ptMaxTrackSize;
};

class Window {
public:
    Window();
    // Destroys the window when it still exists. Derived handlers no longer run then: owners
    // that care about WM_DESTROY call DestroyWindow before deleting the object.
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Creates the window; sends WM_CREATE (a result of -1 refuses creation), then WM_SIZE and
    // WM_MOVE, then shows it when params.visible. False when it exists already or was refused.
    bool CreateEx(const CreateParams& params);
    // Destroys owned windows, sends WM_DESTROY, destroys child windows, sends WM_NCDESTROY, then
    // calls PostNcDestroy. Messages still posted to the window are dropped.
    bool DestroyWindow();
    // Called last when the window has been destroyed; an object may delete itself here.
    virtual void PostNcDestroy() {}

    // The single dispatch function. Handlers end with DefWindowProc for default processing.
    virtual LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam);
    LRESULT DefWindowProc(uint32_t message, WPARAM wParam, LPARAM lParam);

    LRESULT SendMessage(uint32_t message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Any thread. False when the window no longer exists (the caller still owns wParam's record).
    bool PostMessage(uint32_t message, WPARAM wParam = 0, LPARAM lParam = 0);

    WindowHandle GetSafeHwnd() const { return handle_; }
    bool IsWindow() const { return handle_ != 0; }
    // The window object of a handle, or null when it is gone. UI thread.
    static Window* FromHandle(WindowHandle handle);

    Window* GetParent() const { return parent_; }  // the parent of a child, the owner otherwise
    WindowKind GetKind() const { return kind_; }
    WindowType GetWindowType() const { return type_; }
    int GetDlgCtrlID() const { return control_id_; }
    Window* GetDlgItem(int control_id) const;

    // Geometry. Child windows are placed in parent client coordinates, other kinds on screen.
    Rect GetClientRect() const;  // (0, 0, width, height)
    Rect GetWindowRect() const;  // screen coordinates
    Point ClientToScreen(Point client) const;
    Point ScreenToClient(Point screen) const;
    Rect ClientToScreen(const Rect& client) const;
    Rect ScreenToClient(const Rect& screen) const;
    // Sends WM_MOVE and WM_SIZE when position or size changed.
    void MoveWindow(const Rect& rect, bool repaint = true);
    void SetWindowPos(Point position);
    void SetWindowSize(Size size);
    void CenterWindow(const Rect& over);  // centres over a screen rectangle

    // Showing a top-level window raises it, with the visible windows it owns above it.
    void ShowWindow(bool show);
    // Moves the window elsewhere in the window tree, keeping its handle, children, owned windows,
    // timers, type and state. Kind Child puts it inside `parent`'s client area at `rect` (parent
    // client coordinates); the other kinds make it a top-level window at `rect` on the screen,
    // owned by `parent` when one is given. A visible window stays visible; a mouse capture it held is
    // released. WM_MOVE and WM_SIZE follow as its placement changed. False (nothing changed) when
    // the window does not exist, a child gets no parent, or the parent would be the window itself
    // or one of its own.
    bool Reparent(WindowKind kind, Window* parent, const Rect& rect);
    // Top-level windows: asks the window system to show the window over its whole monitor, above
    // panels and task bars (true), or to end that (false). Child windows are left alone.
    void SetFullScreen(bool full_screen);
    bool IsFullScreen() const;
    // Shapes the window after a picture of its size: pixels of alpha 0 are outside it, for the
    // screen and for the mouse. An empty picture (or one without alpha) makes it rectangular again.
    void SetShapeFromAlpha(const Bitmap& picture);
    // Whether a client point lies in the window's shape (its client area when it has none).
    bool IsInsideShape(Point client) const;
    bool IsWindowVisible() const;
    // Top-level windows. Maximize places the window on the work area of its monitor, or where
    // WM_GETMINMAXINFO puts ptMaxPosition and ptMaxSize, with or without a window manager;
    // Restore puts a maximised window back on the rectangle it had before. Minimize asks the
    // window manager to iconify the window; without one the window stays as it is.
    void Maximize();
    void Minimize();
    void Restore();
    bool IsMaximized() const;
    // Raises the window (a top-level one with the windows it owns above it) and activates it.
    void BringToTop();

    // The window's own enabled flag: WM_ENABLE goes to this window only when it changes. A window
    // under a disabled parent or owner (a modal dialog's owner) keeps its flag, and so its look,
    // though it takes no input then.
    void EnableWindow(bool enable);
    bool IsWindowEnabled() const;
    // The icon the window system shows for a top-level window (see UiApplication::SetWindowIcon),
    // at `size` x `size` pixels; empty when it has none.
    Bitmap GetIcon(int size) const;
    // A child window (a control) is repainted when its text changes.
    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;

    // Painting. Invalidate asks for WM_ERASEBKGND (when erase) and WM_PAINT soon.
    void Invalidate(bool erase = true);
    void InvalidateRect(const Rect& rect, bool erase = true);
    void UpdateWindow();  // paints pending areas now
    // Inside WM_PAINT: a DC on the window (null elsewhere). PaintRect is the area to repaint.
    std::unique_ptr<DC> BeginPaint();
    Rect PaintRect() const;
    // The colour DefWindowProc erases with (default RGB(0x18, 0x18, 0x18)).
    void SetBackgroundColor(COLORREF colour) { background_ = colour; }
    // The window's current look, rendered off screen (children included): what it draws itself,
    // before any window alpha (a layered window's surface with its per-pixel alpha).
    Bitmap Snapshot();
    // What the screen shows over the window's rectangle: for a translucent window its look blended
    // at its alpha over the program's windows beneath it (black where there are none); for any
    // other window its Snapshot.
    Bitmap ScreenSnapshot();

    // Translucent top-level windows. With a compositing manager the window system blends them;
    // without one (a plain X server, the off-screen platform) the window layer draws them itself
    // over a picture of the windows beneath them (the owner's top-level window and its owners'),
    // which it redraws when those repaint. Either way the screen shows the same. Child windows
    // drawn inside a window with a constant alpha are not blended.
    //
    // Layered windows: the whole surface with per-pixel premultiplied alpha, placed on screen at
    // `position` at the bitmap's size. Colour bytes above their alpha are clamped to it, so a
    // pixel of alpha 0 is fully transparent.
    bool UpdateLayeredWindow(const Bitmap& surface, Point position);
    // Constant alpha for the whole window (0 transparent .. 255 opaque), multiplied with a layered
    // surface's own alpha; fades call it once per step. False for child windows.
    bool SetLayeredWindowAttributes(uint8_t alpha);

    // Timers: WM_TIMER with the id every interval_ms until KillTimer. Setting an existing id
    // restarts it.
    bool SetTimer(uintptr_t id, uint32_t interval_ms);
    bool KillTimer(uintptr_t id);

    // Mouse capture: all mouse messages come to this window until released.
    void SetCapture();
    static void ReleaseCapture();
    static Window* GetCapture();
    bool HasCapture() const { return GetCapture() == this; }
    // Asks for WM_MOUSEHOVER once the pointer rests hover_ms in the window, and WM_MOUSELEAVE
    // when it leaves. Tracking ends with each of them. Returns true.
    bool TrackMouseEvent(bool hover, bool leave, uint32_t hover_ms);

    // A window transparent for the mouse takes no mouse input: presses, moves and the wheel over
    // it go to the window beneath (its parent), as they do for Windows' static controls.
    void SetTransparentForMouse(bool transparent);
    // A child window that paints every pixel of its client itself (a video view): when it alone
    // changes, the toolkit paints nothing of its parents beneath it.
    void SetOpaquePaint(bool opaque);

    void SetFocus();
    bool HasFocus() const;
    void SetCursor(CursorShape shape);
    // Accepts files dropped from other programs as WM_DROPFILES.
    void DragAcceptFiles(bool accept);

    // Tool tips (see tool_tips.h). With tool tips enabled, the window is asked with WM_NOTIFY /
    // TTN_NEEDTEXT for the text of the child window under the resting pointer.
    void EnableToolTips(bool enable = true);
    bool ToolTipsEnabled() const;
    // A text shown for this window without asking its owner; empty removes it.
    void SetToolTipText(const std::string& text);
    // The text a pointer resting at a client point would show: the deepest visible child window
    // there is the tool. Empty when there is none.
    std::string ToolTipTextAt(Point client);

    struct Impl;
    Impl* impl() const { return impl_.get(); }

protected:
    // Default processing of this kind of window (Windows' class procedure); DefWindowProc calls
    // it. Kinds with behaviour of their own (buttons, dialogs) override it.
    virtual LRESULT ClassProc(uint32_t message, WPARAM wParam, LPARAM lParam);

private:
    friend struct WindowAccess;
    static void RaiseWithOwned(Window& window);
    std::unique_ptr<Impl> impl_;
    WindowHandle handle_ = 0;
    Window* parent_ = nullptr;
    WindowKind kind_ = WindowKind::Child;
    WindowType type_ = WindowType::Normal;
    int control_id_ = 0;
    COLORREF background_ = RGB(0x18, 0x18, 0x18);
    std::vector<Window*> children_;
    std::vector<Window*> owned_;
};

// Posts to a window from any thread. False when the window is gone: nothing was queued and the
// record in wParam is still the caller's. A message queued for a window that is destroyed before
// it is delivered is dropped (its record is not freed).
bool PostMessage(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam);
// UI thread: calls the window's WindowProc now; 0 when the window is gone.
LRESULT SendMessage(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam);

// The pointer's last known screen position (from the toolkit, or the last input event).
Point GetCursorPos();

}  // namespace platform::ui
