#pragma once
// The application object of OrvikaPCTool: owns the main window and the process-wide resources
// (log stream and mutex, interface fonts) and fixes the order in which they come and go.
// Construct it on the UI thread after the UiApplication; destroy it before.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/shell/engine_ending.h"
#include "app/shell/main_wnd.h"

namespace platform {
class Profile;
namespace ui {
class UiApplication;
}
}  // namespace platform

class COrvikaPCToolApp {
public:
    static constexpr const char* kDocumentsSubfolder = "ORVIKA_360_VR";
    // Exit code when the media engine could not be started.
    static constexpr int kExitEngineMissing = 1;
    // Exit codes when the program has no private runtime folder, or no private frame queues (an
    // object of theirs was another user's, or open to others): it says so and does not run.
    static constexpr int kExitNoRuntimeFolder = 3;
    static constexpr int kExitNoSharedMemory = 4;

    struct Options {
        std::string engine_folder;  // empty: the program's own folder
        bool show_splash = true;
    };

    // Sweeps stale shared objects, applies the profile's interface language, builds the main
    // window object (its accessor and frame queues), opens the console log stream on "NUL",
    // creates the log mutex and registers the interface fonts of the user's language.
    explicit COrvikaPCToolApp(Options options);
    COrvikaPCToolApp();
    // Ends the render thread, removes the fonts, logs an empty line, closes the log mutex and
    // stream, then destroys the main window object (its accessor stops the pipe threads, within a
    // few seconds even when the engine no longer answers); an engine that has not ended a second
    // later (at once when it missed its exit deadline) is terminated and given 8 s for its own
    // clean-up, then killed, and what it leaves is removed (EndEngineProcess). An end that still
    // runs a few seconds after the exit deadline (a thread of it held by an engine that stands
    // still) ends the engine that way at that moment (CEngineEndBackstop).
    ~COrvikaPCToolApp();
    COrvikaPCToolApp(const COrvikaPCToolApp&) = delete;
    COrvikaPCToolApp& operator=(const COrvikaPCToolApp&) = delete;

    // Settles InputPath, reads the log level and logs the start line, checks that the runtime
    // folder and the frame queues are private to this user (else tells the user and gives up),
    // runs the splash and creates the hidden main window, which starts the engine. False when
    // there is nothing to run (ExitCode tells why).
    bool InitInstance();
    // Runs the message loop until the main window is destroyed; the exit code.
    int Run(platform::ui::UiApplication& ui);
    int ExitCode() const;
    bool IsMainWindowAlive() const { return m_pMainWnd && m_pMainWnd->IsWindow(); }
    CMainWnd& GetMainWnd() { return *m_pMainWnd; }

    // Any thread (a signal watcher): every modal loop that runs is asked to end as its dialog's
    // Cancel would (a run of a page is given up as its own Cancel gives it up) and, once none
    // runs, the main window closes as the user would close it; before the main window exists,
    // InitInstance gives up after the splash. The end's bound on the engine counts from here.
    static void RequestTermination();
    // True once RequestTermination was called (the program is ending). Any thread.
    static bool TerminationRequested();
    // Tests that start the program again in one process: the last run's request is forgotten.
    static void ForgetTerminationRequestForTesting();

    // Settings\InputPath: a stored value gets a trailing '/' (written back only when it lacked
    // one); an empty one becomes the Documents folder's "ORVIKA_360_VR/", created when missing.
    // Returns the value stored.
    static std::string SettleInputPath(platform::Profile& profile);
    // Settings\UILanguage: a language code ("ja", "zh_TW") or locale name ("de_DE.UTF-8") of an
    // interface language overrides the locale's language for texts and fonts. Returns the
    // language identifier chosen, 0 when the value is missing or names no interface language
    // (the locale's language stays).
    static uint16_t ApplyLanguageSetting(platform::Profile& profile);
    // The toolkit's own dialogs (file dialogs) speak the interface language too. UI thread, once
    // the UI application exists.
    static void ApplyToolkitLanguage();

private:
    class CMessageWnd;
    void onMainWindowDestroyed();
    bool checkPrivateObjects();

    Options m_options;
    // Bounds the end on an engine that stands still; armed by the main window's close.
    CEngineEndBackstop m_backstop;
    std::unique_ptr<CMainWnd> m_pMainWnd;
    std::unique_ptr<CMessageWnd> m_pMessageWnd;
    std::array<int, 4> m_fonts{};
    bool m_bRunning = false;
    bool m_bEnded = false;
    int m_nExitCode = 0;  // set when the start-up gave up
};
