#pragma once
// The UI application: one per process, made on the thread that becomes the UI thread.
#include <memory>
#include <string>

#include "platform/ui/bitmap.h"

namespace platform::ui {

class UiApplication {
public:
    // The exit code of a program that has no window system to show its windows on.
    static constexpr int kExitNoWindowSystem = 2;

    // argc and argv must outlive the object (the toolkit keeps them). When the window system
    // cannot be reached (DISPLAY names a server that does not answer), it says so in one line on
    // standard error and ends the process with kExitNoWindowSystem.
    UiApplication(int& argc, char** argv);
    ~UiApplication();
    UiApplication(const UiApplication&) = delete;
    UiApplication& operator=(const UiApplication&) = delete;

    // Runs the message loop until Quit; returns Quit's code.
    int Run();
    static void Quit(int exit_code);
    // Delivers the messages, paints and timers that are due, without waiting.
    static void ProcessPendingMessages();
    static bool Exists();
    // The icon of every top-level window that has none of its own (title bars, task bars, window
    // switchers), as a window class's icon is on Windows. UI thread, after construction.
    static void SetWindowIcon(const Bitmap& picture);
    // The base name of the program's desktop entry ("<name>.desktop"), by which a Wayland desktop
    // finds its name and icon.
    static void SetDesktopEntryName(const std::string& name);
    // Whether there is a window system to open windows on: QT_QPA_PLATFORM names one that needs
    // no display server (offscreen, vnc, ...), or DISPLAY (X11) or WAYLAND_DISPLAY is set. Call it
    // before making the application, which cannot start without one.
    static bool DesktopSessionAvailable();
    static bool IsUiThread();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::ui
