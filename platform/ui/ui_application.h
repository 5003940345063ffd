#pragma once
// The UI application: one per process, made on the thread that becomes the UI thread.
#include <memory>

namespace platform::ui {

class UiApplication {
public:
    // argc and argv must outlive the object (the toolkit keeps them).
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
    static bool IsUiThread();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::ui
