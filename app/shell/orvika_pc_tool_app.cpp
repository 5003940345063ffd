#include "app/shell/orvika_pc_tool_app.h"

#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "app/camera/page/stop_lv_thread.h"
#include "app/pipe/exit_deadline.h"
#include "app/shell/engine_ending.h"
#include "app/shell/render_thread_hook.h"
#include "app/shell/shell_modal.h"
#include "app/shell/splash_dlg.h"
#include "app/shell/start_failure_warning.h"
#include "common/base/debug_log.h"
#include "common/base/debug_log_setting.h"
#include "common/base/qiv_exception.h"
#include "platform/base/clock.h"
#include "platform/base/known_folders.h"
#include "platform/base/process.h"
#include "platform/ipc/stale_sweep.h"
#include "platform/profile/profile.h"
#include "platform/ui/modal_loops.h"
#include "platform/ui/toolkit_language.h"
#include "platform/ui/ui_application.h"
#include "resources/png_resources.h"
#include "resources/string_table.h"
#include "resources/toolkit_texts.h"
#include "resources/ui_language.h"
#include "ui/font_resource.h"
#include "ui/named_warning.h"
#include "ui/warning_dlg.h"

namespace {
// Asks the UI thread to end the program (wParam unused).
constexpr uint32_t WM_APP_TERMINATE = 0x8010;  // WM_APP + 0x10

std::atomic<bool> g_terminate_requested{false};
std::atomic<platform::ui::WindowHandle> g_message_window{0};
// The running application's backstop, for a request to end that comes from another thread.
std::mutex g_backstop_lock;
CEngineEndBackstop* g_backstop = nullptr;

// After its pipes closed, the engine ends by itself; stopping a running job and removing its
// hidden file of several gigabytes takes it a few seconds on a busy machine, SIGTERM or not.
constexpr uint32_t kEngineExitWaitMs = 1000;
constexpr uint32_t kEngineTermGraceMs = 8000;

// The start-up's message box, without owner (no window of the program is shown yet).
void ShowStartFailure(uint32_t text_id, const std::vector<std::string>& names) {
    CWarningDlg dialog(NamedWarning(text_id, names), nullptr);
    RunShellModal(dialog);
}

constexpr uint32_t kJapanese = 1041;
constexpr std::array<uint32_t, 4> kJapaneseFonts = {0x88, 0x87, 0x86, 0x85};
constexpr std::array<uint32_t, 4> kOtherFonts = {0x84, 0x83, 0x82, 0x81};
}  // namespace

// A hidden window that exists for the application's whole life, so that other threads can post
// requests to the UI thread before and after the main window exists.
class COrvikaPCToolApp::CMessageWnd : public platform::ui::Window {
public:
    explicit CMessageWnd(COrvikaPCToolApp& app) : app_(app) {
        platform::ui::CreateParams params;
        params.kind = platform::ui::WindowKind::TopLevel;
        params.visible = false;
        params.rect = {0, 0, 1, 1};
        CreateEx(params);
    }
    ~CMessageWnd() override {
        if (IsWindow()) DestroyWindow();
    }

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_APP_TERMINATE || (message == WM_TIMER && wParam == kLoopsEndedCheck)) {
            endProgram();
            return 0;
        }
        return DefWindowProc(message, wParam, lParam);
    }

private:
    static constexpr uintptr_t kLoopsEndedCheck = 1;
    static constexpr uint32_t kLoopsEndedCheckMs = 20;

    // Whoever opened a modal loop (a page's export, a message box, a file chooser) still uses the
    // windows under it when the loop returns: every loop is asked to end, as its dialog's Cancel
    // would, and the main window closes only once none runs. Loops opened meanwhile (a message
    // box after a cancelled run) are asked at the next check.
    void endProgram() {
        platform::ui::EndModalLoops();
        if (platform::ui::ModalLoopDepth() > 0) {
            SetTimer(kLoopsEndedCheck, kLoopsEndedCheckMs);
            return;
        }
        KillTimer(kLoopsEndedCheck);
        // At once: a message posted now could be taken by a loop that opens before it is handled.
        if (app_.IsMainWindowAlive()) app_.GetMainWnd().SendMessage(WM_CLOSE);
    }

    COrvikaPCToolApp& app_;
};

COrvikaPCToolApp::COrvikaPCToolApp() : COrvikaPCToolApp(Options{}) {}

COrvikaPCToolApp::COrvikaPCToolApp(Options options) : m_options(std::move(options)), m_backstop(kEngineTermGraceMs) {
    platform::SweepStaleIpcObjects();
    RouteProfileErrorsToLog();
    {
        platform::Profile profile;
        ApplyLanguageSetting(profile);
    }
    ApplyToolkitLanguage();
    m_pMainWnd = std::make_unique<CMainWnd>();
    if (!m_options.engine_folder.empty()) m_pMainWnd->SetEngineFolder(m_options.engine_folder);
    m_pMainWnd->SetOnDestroyed([this] { onMainWindowDestroyed(); });
    m_pMainWnd->SetOnClosing([this] { m_backstop.Arm(); });
    OpenLogStream("NUL");
    CreateLogMutex();
    const auto& ids = resources::GetUserDefaultUILanguage() == kJapanese ? kJapaneseFonts : kOtherFonts;
    for (size_t i = 0; i < ids.size(); ++i) m_fonts[i] = LoadFontResource(ids[i]);
    // Icon 128 of every window of the program, large and small.
    CImage icon;
    if (icon.LoadPng(resources::ProgramIconPng())) platform::ui::UiApplication::SetWindowIcon(icon);
    platform::ui::UiApplication::SetDesktopEntryName("orvika-pctool");
    m_pMessageWnd = std::make_unique<CMessageWnd>(*this);
    g_message_window.store(m_pMessageWnd->GetSafeHwnd());
    std::lock_guard<std::mutex> lock(g_backstop_lock);
    g_backstop = &m_backstop;
}

COrvikaPCToolApp::~COrvikaPCToolApp() {
    g_message_window.store(0);
    {
        std::lock_guard<std::mutex> lock(g_backstop_lock);
        g_backstop = nullptr;
    }
    // The live view's stream workers hand pictures to the render thread until their stop (begun
    // when the Wi-Fi page closed) has ended, so the render thread goes after them.
    if (!CStopLVThread::WaitAll(CStopLVThread::kStopWaitMs)) LogPrint(1, QIV_HERE, "live view still stopping\n");
    if (IRenderThreadHook* hook = GetRenderThreadHook()) hook->ShutdownRenderThread();
    for (int& font : m_fonts) {
        RemoveFontResource(font);
        font = 0;
    }
    LogPrint(1, QIV_HERE, "\n");
    CloseLogMutex();
    CloseLogStream();
    m_pMessageWnd.reset();
    if (m_pMainWnd && m_pMainWnd->IsWindow()) m_pMainWnd->DestroyWindow();
    const platform::ProcessId engine = m_pMainWnd ? m_pMainWnd->GetEnginePid() : 0;
    m_pMainWnd.reset();
    // The end got here: the backstop's count stops, or the ending it began is over.
    m_backstop.Disarm();
    // The engine was told to exit and its pipes are closed; one that does not end (it hangs, or was
    // stopped) is ended rather than left behind.
    if (engine != 0) EndEngineProcess(engine, CExitDeadline::Passed() ? 0 : kEngineExitWaitMs, kEngineTermGraceMs);
}

std::string COrvikaPCToolApp::SettleInputPath(platform::Profile& profile) {
    std::string path = profile.GetString(kSettingsKey, "InputPath").value_or("");
    if (!path.empty()) {
        if (path.back() != '/') {
            path += '/';
            profile.SetString(kSettingsKey, "InputPath", path);
        }
        return path;
    }
    path = platform::DocumentsFolder() + "/" + kDocumentsSubfolder + "/";
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) std::filesystem::create_directories(path, error);
    profile.SetString(kSettingsKey, "InputPath", path);
    return path;
}

uint16_t COrvikaPCToolApp::ApplyLanguageSetting(platform::Profile& profile) {
    const std::string value = profile.GetString(kSettingsKey, "UILanguage").value_or("");
    const uint16_t language = value.empty() ? 0 : resources::LanguageFromLocale(value);
    if (language) resources::OverrideUserDefaultUILanguage(language);
    return language;
}

void COrvikaPCToolApp::ApplyToolkitLanguage() {
    const std::string code = resources::StringLanguage();
    std::vector<platform::ui::ToolkitTranslation> fill_ins;
    for (resources::ToolkitText& text : resources::LoadToolkitTexts(code))
        fill_ins.push_back({std::move(text.context), std::move(text.source), std::move(text.translation)});
    platform::ui::SetToolkitLanguage(code, fill_ins);
}

bool COrvikaPCToolApp::InitInstance() {
    {
        platform::Profile profile;
        SettleInputPath(profile);
    }
    const int32_t level = ReadDebugLogSetting();
    if (level == -1) {
        SetLogLevel(0);
    } else {
        SetLogLevel(level);
        const platform::LocalTime now = platform::LocalTimeNow();
        LogPrint(1, QIV_HERE, "Start(%04d/%02d/%02d %02d:%02d:%02d)\n", now.year, now.month, now.day, now.hour, now.minute,
                 now.second);
    }
    if (!checkPrivateObjects()) {
        m_bEnded = true;
        return false;
    }
    if (m_options.show_splash && !g_terminate_requested.load()) {
        CSplashDlg splash;
        RunShellModal(splash);
    }
    if (g_terminate_requested.load()) {
        m_bEnded = true;
        return false;
    }
    if (!m_pMainWnd->Create()) {
        LogPrint(1, QIV_HERE, "main window not created\n");
        m_bEnded = true;
        return false;
    }
    // The window's creation started the engine.
    m_backstop.SetEngine(m_pMainWnd->GetEnginePid());
    return true;
}

// Pipes, locks and hand-off files live in the runtime folder and frames pass through the queues:
// without them private to this user the program would run without its engine, or share the
// user's pictures with whoever made the objects.
bool COrvikaPCToolApp::checkPrivateObjects() {
    platform::FolderProblem problem;
    if (platform::RuntimeFolder(&problem).empty()) {
        LogPrint(1, QIV_HERE, "no runtime folder: %s: %s\n", problem.folder.c_str(), problem.reason.c_str());
        m_nExitCode = kExitNoRuntimeFolder;
        ShowStartFailure(kNoRuntimeFolderText, {problem.folder});
        return false;
    }
    if (m_pMainWnd->HasFrameQueues()) return true;
    m_nExitCode = kExitNoSharedMemory;
    if (const auto& refusal = m_pMainWnd->QueueRefusal()) {
        LogPrint(1, QIV_HERE, "shared memory refused: %s: %s\n", refusal->object.c_str(), refusal->reason.c_str());
        if (refusal->unfinished_by_pid == 0) {
            ShowStartFailure(kSharedMemoryRefusedText, {refusal->object});
        } else {
            ShowStartFailure(kSharedMemoryUnfinishedText,
                             {refusal->unfinished_by_program, std::to_string(refusal->unfinished_by_pid)});
        }
    } else {
        LogPrint(1, QIV_HERE, "frame queues not created\n");
        ShowStartFailure(kSharedMemoryFailedText, {});
    }
    return false;
}

int COrvikaPCToolApp::ExitCode() const {
    if (m_nExitCode != 0) return m_nExitCode;
    return m_pMainWnd->EngineStartFailed() || m_pMainWnd->EngineLost() ? kExitEngineMissing : 0;
}

int COrvikaPCToolApp::Run(platform::ui::UiApplication& ui) {
    if (!IsMainWindowAlive() || m_bEnded) return ExitCode();
    m_bRunning = true;
    ui.Run();
    m_bRunning = false;
    return ExitCode();
}

void COrvikaPCToolApp::onMainWindowDestroyed() {
    m_bEnded = true;
    if (m_bRunning) platform::ui::UiApplication::Quit(ExitCode());
}

void COrvikaPCToolApp::ForgetTerminationRequestForTesting() { g_terminate_requested.store(false); }

bool COrvikaPCToolApp::TerminationRequested() { return g_terminate_requested.load(); }

void COrvikaPCToolApp::RequestTermination() {
    g_terminate_requested.store(true);
    {
        // Also when the window thread, which closes the main window, is held by the engine.
        std::lock_guard<std::mutex> lock(g_backstop_lock);
        if (g_backstop != nullptr) g_backstop->Arm();
    }
    if (const platform::ui::WindowHandle window = g_message_window.load())
        platform::ui::PostMessage(window, WM_APP_TERMINATE, 0, 0);
}
