#pragma once
// The main program's only top-level window: a borderless popup (800 x 600 at least) with its own
// caption, caption buttons and resize borders, hosting the tab strip. Its creation starts the
// media engine and connects the "MainWnd" pipe accessor; it shows itself only once the engine
// has answered. When no engine serves it (the engine cannot be started, ends before it answers,
// does not open its pipes, or does not answer within kEngineAnswerMs once they are open) it
// tells the user, logs why and destroys itself without ever showing. When the engine ends later
// without having been asked to (a crash, a signal), every request still waiting for it is
// answered as failed at once, what it left is removed, and the user is told that the program
// will close; OK ends the program. UI thread only, except _pipeReplyCBR.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/pipe/pipe_accessor.h"
#include "app/shell/tab_wnd.h"
#include "platform/base/process.h"
#include "platform/ipc/shared_object_refusal.h"
#include "ui/bmp_button.h"

class CFirstFrameMBQ;
class CDecodeMBQ;
class CEncodeMBQ;

// wParam: the heap object of the RM_GET_FM_NAME reply; the handler frees it.
inline constexpr uint32_t WM_ENGINE_CONNECTED = 0x8010;  // WM_APP + 0x10
// No engine serves the program (see engineUnavailable): tell the user and end.
inline constexpr uint32_t WM_ENGINE_START_FAILED = 0x8011;  // WM_APP + 0x11
// The engine process ended (posted by the thread that reaped it): wParam its exit code (-1 when a
// signal ended it), lParam the signal (0 when it exited).
inline constexpr uint32_t WM_ENGINE_ENDED = 0x8012;  // WM_APP + 0x12
// The engine that served the program has ended unasked: tell the user and end the program.
inline constexpr uint32_t WM_ENGINE_LOST = 0x8013;  // WM_APP + 0x13

class CMainWnd : public platform::ui::Window {
public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;
    static constexpr int kCaptionHeight = 30;
    // How long an engine whose pipes opened has to answer the connect before the program gives up.
    static constexpr uint32_t kEngineAnswerMs = 10000;
    enum ButtonId : int {
        kAboutId = 2000,
        kCloseId = 2001,
        kMergeId = 2019,
        kMaxRestoreId = 2020,
        kMinimizeId = 2022,
        kSnsAccountId = 2039,
    };
    // Drag modes: 0 none, 1 caption, 2 top-left, 3 top-right, 4 bottom-left, 5 bottom-right,
    // 6 left, 7 right, 8 top, 9 bottom.
    enum DragMode : int { kDragNone = 0, kDragCaption = 1 };

    // Builds the "MainWnd" accessor, the button objects, the tab strip object and the three frame
    // queues of this process.
    CMainWnd();
    ~CMainWnd() override;

    // Creates the window hidden at (0, 0) at 800 x 600 (the creation starts the engine).
    bool Create();

    // The whole rectangle of the monitor nearest to the window.
    virtual void GetMonitorRect(Rect& rect) const;
    // Places the buttons (right to left at y = 5) and the tab strip for a client size.
    virtual void Layout(int cx, int cy);

    static int _pipeReplyCBR(int replyMsg, void* object, void* window);

    // The folder OrvikaServer is started from (with a trailing '/'); the program's own by default.
    void SetEngineFolder(const std::string& folder) { m_strEngineFolder = folder; }
    // Called once the window was destroyed (the application ends its message loop).
    void SetOnDestroyed(std::function<void()> callback) { m_onDestroyed = std::move(callback); }
    // Called when the close begins, once the exit deadline runs (the application bounds its end).
    void SetOnClosing(std::function<void()> callback) { m_onClosing = std::move(callback); }

    // True once it was settled that no engine serves this program (the program then ends).
    bool EngineStartFailed() const { return m_engineLink == EngineLink::kFailed; }
    // True once the engine that served the program ended without being asked to.
    bool EngineLost() const { return m_engineLink == EngineLink::kLost; }
    // False when a frame queue could not be made: the program cannot work with the engine then.
    bool HasFrameQueues() const;
    // The object refused while the queues were made (another user's, or open to others), if any.
    const std::optional<platform::SharedObjectRefusal>& QueueRefusal() const { return m_queueRefusal; }
    platform::ProcessId GetEnginePid() const { return m_enginePid; }
    CTabWnd& GetTabWnd() { return m_tabWnd; }
    CBmpButton& GetButton(int index) { return m_btn[static_cast<size_t>(index)]; }
    CFirstFrameMBQ* GetFirstFrameQue() const { return m_pFirstFrameQue.get(); }
    CDecodeMBQ* GetDecodeQue() const { return m_pDecodeQue.get(); }
    CEncodeMBQ* GetEncodeQue() const { return m_pEncodeQue.get(); }
    int GetDragMode() const { return m_nDragMode; }

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    // How far the engine has come: starting until it answered the connect, then serving; failed
    // once no engine serves (the window then goes without being shown); lost once a serving
    // engine ended unasked; ending once the program asked it to end (or closes).
    enum class EngineLink { kStarting, kServing, kFailed, kLost, kEnding };
    // Why no engine serves: it could not run at all, or it runs but does not serve (it hangs).
    enum class EngineFault { kNotStarted, kNotServing };
    static constexpr uintptr_t kEngineAnswerTimer = 1;

    int onCreate();
    bool startEngine();
    void onEngineConnected(void* reply);
    void onEngineEnded(const platform::ProcessEnd& end);
    std::string engineText() const;  // "OrvikaServer (1234)", for the log
    // No engine serves the program: logs `why`, tells the user (naming the process that holds
    // the engine's lock when another one does) and destroys the window. Only while starting.
    void engineUnavailable(const std::string& why, EngineFault fault = EngineFault::kNotStarted);
    // Shows the message of engineUnavailable, then destroys the window.
    void onEngineStartFailed();
    // The serving engine ended unasked: answers whatever waits for it, removes what it left and
    // tells the user (WM_ENGINE_LOST).
    void engineLost(const platform::ProcessEnd& end);
    // Tells the user that the engine stopped, then ends the program.
    void onEngineLostNotice();
    void onSize(int cx, int cy);
    void onPaint();
    void onLButtonDown(Point point);
    void onMouseMove(uint32_t flags, Point point);
    void runMerge();
    void onCommand(int id);
    void onClose();
    void onDestroy();
    int areaAt(Point point) const;  // index into the border areas, 8 for the caption, -1 none

    Point m_ptPress;
    bool m_bTracking = false;
    CImage m_imgSmallIcon;
    std::unique_ptr<CFirstFrameMBQ> m_pFirstFrameQue;
    std::unique_ptr<CDecodeMBQ> m_pDecodeQue;
    std::unique_ptr<CEncodeMBQ> m_pEncodeQue;
    // The window's handle for the pipe reader thread; 0 once the window is being destroyed.
    // Declared before the accessor, whose reply callback reads it until the accessor is gone.
    std::atomic<platform::ui::WindowHandle> m_hWndForPipe{0};
    CPipeAccessor m_pipe;
    int m_nDragMode = kDragNone;
    std::array<Rect, 8> m_rcBorders{};
    // Close, minimise, maximise/restore, Merge, About, SNS Account.
    std::array<CBmpButton, 6> m_btn;
    CTabWnd m_tabWnd;

    std::string m_strEngineFolder;
    platform::ProcessId m_enginePid = 0;
    EngineLink m_engineLink = EngineLink::kStarting;
    struct LockHolder {
        std::string name;
        platform::ProcessId pid = 0;
    };
    std::optional<LockHolder> m_engineLockHolder;  // another process that holds the engine's lock
    EngineFault m_engineFault = EngineFault::kNotStarted;
    std::optional<platform::SharedObjectRefusal> m_queueRefusal;
    std::function<void()> m_onDestroyed;
    std::function<void()> m_onClosing;
};
