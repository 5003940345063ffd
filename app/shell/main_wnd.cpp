/*
 * Drives the main window through the life of the media engine: creation starts the engine process
 * and connects the pipe, and the outcomes come back as window messages, so m_engineLink changes on
 * the UI thread only. The first outcome takes the link out of kStarting, and later ones test it
 * before they act, which settles races between the answer, the timer and the engine's end. An
 * answer shows the window; a failure or a loss leads to a warning and then to the end. The
 * remaining code supplies what a borderless window lacks: caption, button layout, resize areas and
 * dragging.
 */
#include "app/shell/main_wnd.h"

#include <algorithm>

#include "app/shell/about_dlg.h"
#include "app/share/create_vid_prog_dlg.h"
#include "app/share/join_vid_prog_dlg.h"
#include "app/share/join_video_dlg.h"
#include "app/share/sns_manage_dlg.h"
#include "app/pipe/exit_deadline.h"
#include "app/pipe/reply_decoder.h"
#include "app/shell/orvika_pc_tool_app.h"
#include "app/shell/render_thread_hook.h"
#include "app/shell/shell_modal.h"
#include "app/shell/start_failure_warning.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "common/ipc/decode_mbq.h"
#include "common/ipc/encode_mbq.h"
#include "common/ipc/first_frame_mbq.h"
#include "common/ipc/pipe_name.h"
#include "platform/ipc/instance_lock.h"
#include "platform/ipc/stale_sweep.h"
#include "platform/ui/modal_loops.h"
#include "platform/ui/screen.h"
#include "resources/png_resources.h"
#include "resources/string_table.h"
#include "ui/named_warning.h"
#include "ui/ui_text.h"
#include "ui/warning_dlg.h"

namespace {
constexpr COLORREF kBackground = RGB(0x18, 0x18, 0x18);
constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
constexpr int kSmallIconSize = 16;
constexpr const char* kEngineFileName = "OrvikaServer";

// The values index both kButtons and m_btn, and onCreate pairs the two by index, so the rows of
// kButtons must keep this order.
enum ButtonIndex { kClose, kMinimize, kMaxRestore, kMerge, kAbout, kSnsAccount };

struct ButtonEntry {
    int id;
    // Image resource ids, handed to CBmpButton::Create in this order.
    int normal, hover, third;
    uint32_t caption_id;  // 0: no caption
};
constexpr ButtonEntry kButtons[] = {
    {CMainWnd::kCloseId, 450, 451, 451, 0},        {CMainWnd::kMinimizeId, 454, 455, 455, 0},
    {CMainWnd::kMaxRestoreId, 452, 453, 453, 0},   {CMainWnd::kMergeId, 446, 447, 447, 1005},
    {CMainWnd::kAboutId, 446, 447, 447, 1006},     {CMainWnd::kSnsAccountId, 446, 447, 447, 1257},
};

// Border areas in table order, with their drag modes, hit-test codes and cursors.
struct BorderEntry {
    int drag_mode;
    int hit;
    platform::ui::CursorShape cursor;
};
// Row i describes rectangle i of m_rcBorders, so this order and the one in onSize must change
// together. In an 800 x 600 window the point (3, 300) lies in rectangle 4, whose row gives drag
// mode 6, HTLEFT and the horizontal sizing cursor.
constexpr BorderEntry kBorders[8] = {
    {2, HTTOPLEFT, platform::ui::CursorShape::SizeNWSE},   {3, HTTOPRIGHT, platform::ui::CursorShape::SizeNESW},
    {4, HTBOTTOMLEFT, platform::ui::CursorShape::SizeNESW}, {5, HTBOTTOMRIGHT, platform::ui::CursorShape::SizeNWSE},
    {6, HTLEFT, platform::ui::CursorShape::SizeWE},         {7, HTRIGHT, platform::ui::CursorShape::SizeWE},
    {8, HTTOP, platform::ui::CursorShape::SizeNS},          {9, HTBOTTOM, platform::ui::CursorShape::SizeNS},
};

// Gives 0 for kDragNone and unknown modes, which onMouseMove takes as "start no drag".
int HitForDragMode(int mode) {
    if (mode == CMainWnd::kDragCaption) return HTCAPTION;
    for (const BorderEntry& border : kBorders)
        if (border.drag_mode == mode) return border.hit;
    return 0;
}
}  // namespace

// The accessor gets this before any window exists; until onCreate stores the handle, m_hWndForPipe
// is 0 and the reply callback declines whatever arrives.
CMainWnd::CMainWnd()
    : m_pipe("MainWnd", &CMainWnd::_pipeReplyCBR, this), m_strEngineFolder(platform::ExecutableFolder()) {
    const uint32_t pid = platform::CurrentProcessId();
    // Keeps the first refusal only: when both the decode and the encode queue are refused, the
    // decode queue's is the one reported.
    auto note_failure = [this](const CMapBufQueBase& que) {
        if (!m_queueRefusal) m_queueRefusal = que.refusal();
    };
    m_pFirstFrameQue = std::make_unique<CFirstFrameMBQ>(pid);
    note_failure(*m_pFirstFrameQue);
    m_pDecodeQue = std::make_unique<CDecodeMBQ>(pid);
    note_failure(*m_pDecodeQue);
    m_pEncodeQue = std::make_unique<CEncodeMBQ>(pid);
    note_failure(*m_pEncodeQue);
}

bool CMainWnd::HasFrameQueues() const {
    // The queue objects exist even when making them failed, so the test is on impl() and not on
    // the pointers.
    return m_pFirstFrameQue->impl() != nullptr && m_pDecodeQue->impl() != nullptr && m_pEncodeQue->impl() != nullptr;
}

CMainWnd::~CMainWnd() {
    // Destroyed before the members, since handling WM_DESTROY still uses the pipe accessor and the
    // timer.
    if (IsWindow()) DestroyWindow();
    m_pDecodeQue.reset();
    m_pFirstFrameQue.reset();
    m_pEncodeQue.reset();
}

// A true result does not mean that the engine started: onCreate returns 0 in that case too, and
// the failure follows as WM_ENGINE_START_FAILED.
bool CMainWnd::Create() {
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::TopLevel;
    params.rect = Rect::FromSize(0, 0, kWidth, kHeight);
    params.visible = false;
    params.text = resources::LoadResString(1000);  // "ORVIKA Panoscope"
    if (!CreateEx(params)) return false;
    UpdateWindow();
    return true;
}

void CMainWnd::GetMonitorRect(Rect& rect) const {
    const Rect window = GetWindowRect();
    rect = platform::ui::GetMonitorRect(window.TopLeft());
}

// Walks from the right edge inwards, giving each button the size of its first image and a gap of
// 5. With cx = 800 and images 20 wide, say, the close button spans 775 to 795 and the next one
// ends at 770. A button that could not be created is skipped and leaves no gap.
void CMainWnd::Layout(int cx, int cy) {
    static constexpr ButtonIndex kRightToLeft[] = {kClose, kMaxRestore, kMinimize, kAbout, kSnsAccount, kMerge};
    int right = cx - 5;
    for (ButtonIndex index : kRightToLeft) {
        CBmpButton& button = m_btn[index];
        if (!button.IsWindow()) continue;
        const Size size = button.GetImageSize(0);
        button.MoveWindow(Rect::FromSize(right - size.cx, 5, size.cx, size.cy));
        right -= size.cx + 5;
    }
    // Keeps 5 pixels free at the left, right and bottom, where the resize edges need the mouse. A
    // client area of 800 x 600 gives a strip of 790 x 555 at (5, 40).
    if (m_tabWnd.IsWindow()) m_tabWnd.MoveWindow(Rect::FromSize(5, 40, cx - 10, cy - 45));
}

// Runs on the pipe reader thread, so it touches nothing of the window but the atomic handle, read
// once so that the test and the post use the same value. It returns 1 only when the message was
// queued: from then on onEngineConnected owns the reply and frees it.
int CMainWnd::_pipeReplyCBR(int replyMsg, void* object, void* window) {
    auto* self = static_cast<CMainWnd*>(window);
    if (!self || replyMsg != CPipeAccessor::RM_GET_FM_NAME) return 0;
    const platform::ui::WindowHandle handle = self->m_hWndForPipe.load();
    if (!handle || !platform::ui::PostMessage(handle, WM_ENGINE_CONNECTED, reinterpret_cast<WPARAM>(object), 0)) return 0;
    return 1;
}

int CMainWnd::onCreate() {
    // Stored before the connect below, as the reply may come at any moment after it and is
    // declined while the handle is 0.
    m_hWndForPipe.store(GetSafeHwnd());
    SetCursor(platform::ui::CursorShape::Arrow);
    SetWindowText(resources::LoadResString(1000));
    Rect monitor;
    GetMonitorRect(monitor);
    const Rect window = GetWindowRect();
    // Centres the window on its monitor. On one of 1920 x 1080 at (0, 0) it goes to (560, 240);
    // adding left and top keeps this right for monitors that lie elsewhere on the desktop.
    SetWindowPos({monitor.left + (monitor.Width() - window.Width()) / 2, monitor.top + (monitor.Height() - window.Height()) / 2});

    for (size_t i = 0; i < m_btn.size(); ++i) {
        const ButtonEntry& entry = kButtons[i];
        const std::string caption = entry.caption_id ? resources::LoadResString(entry.caption_id) : std::string();
        CBmpButton& button = m_btn[i];
        // The 10 x 10 rectangle is a placeholder until Layout sizes the button to its image. A
        // failure here is logged and does not stop the creation.
        if (!button.Create({caption.c_str(), entry.normal, entry.hover, entry.third}, WS_CHILD | WS_VISIBLE,
                           Rect{0, 0, 10, 10}, this, entry.id))
            LogPrint(1, QIV_HERE, "button %d not created\n", entry.id);
        button.SetBkColor(true, kBackground);
        if (entry.caption_id) button.SetTextColors(kWhite, kWhite, kWhite);
    }

    CImage icon;
    const auto png = resources::ProgramIconPng();
    // Scaled once here rather than at each paint. If the icon cannot be loaded, m_imgSmallIcon
    // stays null and onPaint leaves it out.
    if (icon.LoadPng(png) && m_imgSmallIcon.Create(kSmallIconSize, kSmallIconSize, 32)) {
        CDC dc(m_imgSmallIcon);
        dc.StretchBlt(Rect{0, 0, kSmallIconSize, kSmallIconSize}, icon, Rect{0, 0, icon.Width(), icon.Height()});
    }

    if (!startEngine()) {
        engineUnavailable(std::string(kEngineFileName) + " could not be started");
        // Returns 0 so that the creation goes on: the window must live to receive the posted
        // WM_ENGINE_START_FAILED and to own its warning.
        return 0;
    }
    // Returns early when the engine ends meanwhile; a failed connect is answered at once.
    m_pipe.Connect(platform::CurrentProcessId(), m_enginePid);
    // Started after Connect returns, so the time spent in it does not count towards the limit.
    SetTimer(kEngineAnswerTimer, kEngineAnswerMs);
    // The program goes on without a render thread; both its absence and a failed start are only
    // logged.
    if (IRenderThreadHook* hook = GetRenderThreadHook()) {
        if (!hook->StartRenderThread()) LogPrint(1, QIV_HERE, "render thread not started\n");
    } else {
        LogPrint(1, QIV_HERE, "no render thread in this build\n");
    }
    return 0;
}

bool CMainWnd::startEngine() {
    const std::string path = m_strEngineFolder + kEngineFileName;
    // The window learns of the engine's end whenever it comes: before it answered, no engine serves.
    const platform::ui::WindowHandle window = GetSafeHwnd();
    // The engine gets this process's id as its argument. The callback captures the window handle
    // and not this, because it runs on another thread and may do so when the object is already
    // gone.
    const auto pid = platform::StartProcess(path, {std::to_string(platform::CurrentProcessId())},
                                            [window](const platform::ProcessEnd& end) {
                                                platform::ui::PostMessage(window, WM_ENGINE_ENDED,
                                                                          static_cast<WPARAM>(end.exit_code),
                                                                          static_cast<LPARAM>(end.signal));
                                            });
    if (!pid) {
        LogPrint(1, QIV_HERE, "%s not started\n", path.c_str());
        return false;
    }
    // From here on a nonzero id also tells onDestroy that there is an engine to send the exit to.
    m_enginePid = *pid;
    LogPrint(1, QIV_HERE, "%s started (%u)\n", path.c_str(), m_enginePid);
    // The queues check this process while they wait for the engine.
    for (CMapBufQueBase* que : {static_cast<CMapBufQueBase*>(m_pFirstFrameQue.get()),
                                static_cast<CMapBufQueBase*>(m_pDecodeQue.get()),
                                static_cast<CMapBufQueBase*>(m_pEncodeQue.get())})
        if (que && que->impl()) que->impl()->SetPeerProcess(m_enginePid);
    return true;
}

void CMainWnd::onEngineConnected(void* reply) {
    // Freed ahead of every return, so that an answer arriving after the timer has settled on
    // kFailed does not leak its reply. The content is not read.
    FreeReplyObject(reply);
    if (m_engineLink != EngineLink::kStarting) return;
    if (!m_pipe.EngineAnswered()) {
        // The writer answered for an engine it could not reach. One that ended is reported with
        // how it ended, by WM_ENGINE_ENDED, which is on its way.
        if (platform::IsProcessAlive(m_enginePid))
            engineUnavailable(engineText() + " did not open its pipes", EngineFault::kNotServing);
        return;
    }
    // A WM_TIMER that is already queued changes nothing, since engineUnavailable returns once the
    // link has left kStarting.
    KillTimer(kEngineAnswerTimer);
    m_engineLink = EngineLink::kServing;
    // The strip's window is created only after the engine has answered, which is why Layout,
    // WM_MOVE and onClose test whether it exists.
    if (!m_tabWnd.IsWindow() && !m_tabWnd.Create(this)) LogPrint(1, QIV_HERE, "tab strip not created\n");
    const Rect client = GetClientRect();
    // Needed although onSize lays out as well: a layout made before this point had no strip to
    // place.
    Layout(client.Width(), client.Height());
    ShowWindow(true);
    LogPrint(1, QIV_HERE, "engine connected, main window shown\n");
}

// The same message means three things, told apart by the link: a failed start, a loss while
// serving, or, in the other states, an end that is already accounted for and only logged.
void CMainWnd::onEngineEnded(const platform::ProcessEnd& end) {
    if (m_engineLink == EngineLink::kStarting) {
        engineUnavailable(engineText() + " ended before it answered: " + platform::DescribeProcessEnd(end));
        return;
    }
    if (m_engineLink == EngineLink::kServing) {
        engineLost(end);
        return;
    }
    LogPrint(1, QIV_HERE, "%s ended: %s\n", engineText().c_str(), platform::DescribeProcessEnd(end).c_str());
}

void CMainWnd::engineLost(const platform::ProcessEnd& end) {
    // Set first, and kept to the end: onClose and onDestroy turn only kServing into kEnding, so
    // EngineLost() still holds after the window has gone.
    m_engineLink = EngineLink::kLost;
    LogPrint(1, QIV_HERE, "%s ended unasked while it served this program: %s\n", engineText().c_str(),
             platform::DescribeProcessEnd(end).c_str());
    // Its pipe has most likely told the reader already; if not, this answers every waiter now.
    m_pipe.EngineEnded();
    // It is gone, so its hidden part files with their notes, its shared memory, pipes and lock
    // file are leftovers.
    const int removed = platform::SweepStaleIpcObjects();
    LogPrint(1, QIV_HERE, "%d leftovers of %s removed\n", removed, engineText().c_str());
    // Ended with the program (a log-out signals both): nothing to tell.
    if (!COrvikaPCToolApp::TerminationRequested()) PostMessage(WM_ENGINE_LOST);
}

void CMainWnd::onEngineLostNotice() {
    // Blocks in the dialog's loop until the user closes it; the end of the program is requested
    // only then.
    CWarningDlg dialog(NamedWarning(kEngineStoppedText, std::vector<std::string>{}), this);
    RunShellModal(dialog);
    // Every dialog the pages have open goes first, as at a requested end.
    COrvikaPCToolApp::RequestTermination();
}

std::string CMainWnd::engineText() const {
    return std::string(kEngineFileName) + " (" + std::to_string(m_enginePid) + ")";
}

void CMainWnd::engineUnavailable(const std::string& why, EngineFault fault) {
    // The first reason wins. If the timer fires and the engine's process ends a moment later, the
    // timer's reason stays and the end is only logged.
    if (m_engineLink != EngineLink::kStarting) return;
    m_engineLink = EngineLink::kFailed;
    m_engineFault = fault;
    KillTimer(kEngineAnswerTimer);
    LogPrint(1, QIV_HERE, "no media engine serves this program: %s\n", why.c_str());
    // An engine ends at once when another process holds its lock (a stopped or hung one): the user
    // can end that process, where reinstalling would not help.
    m_engineLockHolder.reset();
    const std::optional<platform::ProcessId> holder =
        platform::InstanceLockHolder(BuildPipeLockName(kEnginePipeBaseName, platform::CurrentProcessId()));
    // The program's own engine may hold the lock while it hangs, and that is no conflict. When no
    // engine was started, m_enginePid is 0 and whoever holds the lock counts.
    if (holder && *holder != m_enginePid) {
        const std::optional<platform::ProcessStatus> status = platform::ReadProcessStatus(*holder);
        // A holder whose status cannot be read is still reported by its id, with "?" as its name.
        m_engineLockHolder = {status ? status->name : std::string("?"), *holder};
        LogPrint(1, QIV_HERE, "process %u (%s) holds the engine's lock\n", *holder, m_engineLockHolder->name.c_str());
    }
    // Posted, because this can run inside onCreate, where a modal dialog would hold up the
    // window's own creation.
    PostMessage(WM_ENGINE_START_FAILED);
}

void CMainWnd::onEngineStartFailed() {
    // A foreign lock holder outranks the fault: if the timer ran out while process 1234 holds the
    // lock, the text names that process and 1234 instead of saying that the engine stopped.
    const WarningParam_t param =
        m_engineLockHolder
            ? NamedWarning(kEngineLockHeldText,
                           std::vector<std::string>{m_engineLockHolder->name, std::to_string(m_engineLockHolder->pid)})
        : m_engineFault == EngineFault::kNotServing
            ? NamedWarning(kEngineStoppedText, std::vector<std::string>{})
            : NamedWarning(kEngineNotStartedText, std::vector<std::string>{});
    CWarningDlg dialog(param, this);
    RunShellModal(dialog);
    // Checked again because the window may have gone while the dialog ran. It is destroyed without
    // onClose, as there is no tab strip to close before the engine has answered.
    if (IsWindow()) DestroyWindow();
}

void CMainWnd::onSize(int cx, int cy) {
    // Corners are 10 x 10 and the edges between them 5 thick, in the order of kBorders. For 800 x
    // 600 the right edge is {795, 10, 800, 590}.
    m_rcBorders = {
        Rect{0, 0, 10, 10},           Rect{cx - 10, 0, cx, 10},        Rect{0, cy - 10, 10, cy},
        Rect{cx - 10, cy - 10, cx, cy}, Rect{0, 10, 5, cy - 10},         Rect{cx - 5, 10, cx, cy - 10},
        Rect{10, 0, cx - 10, 5},       Rect{10, cy - 5, cx - 10, cy},
    };
    Layout(cx, cy);
}

// Borders are tried before the caption, so the topmost 5 rows resize instead of moving: at 800 x
// 600, (400, 3) gives 6, the top edge, and (400, 20) gives 8, the caption. These are area indices
// and not drag modes, where 8 stands for the top edge.
int CMainWnd::areaAt(Point point) const {
    for (size_t i = 0; i < m_rcBorders.size(); ++i)
        if (m_rcBorders[i].Contains(point)) return static_cast<int>(i);
    if (point.y >= 0 && point.y < kCaptionHeight && GetClientRect().Contains(point)) return 8;
    return -1;
}

void CMainWnd::onPaint() {
    auto dc = BeginPaint();
    if (!dc) return;
    const Rect client = GetClientRect();
    dc->FillSolidRect(client, kBackground);
    if (!m_imgSmallIcon.IsNull())
        dc->AlphaBlend(Rect::FromSize(5, 5, kSmallIconSize, kSmallIconSize), m_imgSmallIcon,
                       Rect{0, 0, kSmallIconSize, kSmallIconSize});
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(kWhite);
    // The text starts at x = 26: a margin of 5, the icon's 16 and 5 more.
    DrawUIText(*dc, resources::LoadResString(1000), Rect{kSmallIconSize + 10, 0, client.right, kCaptionHeight},
               DT_LEFT | DT_VCENTER | DT_SINGLELINE, 10, 0);
}

// Only arms a drag: the mode is noted and the mouse captured, and the first move starts it. A
// plain click or a double-click on the caption therefore moves nothing. A maximised window is
// neither moved nor resized this way.
void CMainWnd::onLButtonDown(Point point) {
    // Kept in screen coordinates, which WM_NCLBUTTONDOWN expects when onMouseMove hands the press
    // on.
    m_ptPress = ClientToScreen(point);
    if (IsMaximized()) return;
    const int area = areaAt(point);
    if (area < 0) return;
    m_nDragMode = area == 8 ? kDragCaption : kBorders[area].drag_mode;
    SetCapture();
}

void CMainWnd::onMouseMove(uint32_t flags, Point point) {
    if (HasCapture()) {
        // Held capture means an armed drag. It is released before the default handling takes over
        // the move or resize, and so that later moves do not start the drag again.
        ReleaseCapture();
        // Each coordinate is packed into 16 bits. On a monitor left of the main one, x = -5 is
        // stored as 0xFFFB and GET_X_LPARAM reads it back as -5.
        const LPARAM start = MAKELPARAM(static_cast<uint32_t>(m_ptPress.x), static_cast<uint32_t>(m_ptPress.y));
        if (const int hit = HitForDragMode(m_nDragMode)) DefWindowProc(WM_NCLBUTTONDOWN, static_cast<WPARAM>(hit), start);
        DefWindowProc(WM_MOUSEMOVE, MK_LBUTTON, start);
        return;
    }
    const int area = areaAt(point);
    const bool border = area >= 0 && area < 8;
    SetCursor(border ? kBorders[area].cursor : platform::ui::CursorShape::Arrow);
    // Leave tracking is needed only while a sizing cursor is shown: WM_MOUSELEAVE then restores
    // the arrow. The flag keeps each further move over the border from asking again.
    if (border && !m_bTracking) m_bTracking = TrackMouseEvent(false, true, 0);
}

// The Merge command: the Merge dialog, then the progress dialog of its mode. The pages learn of the
// output path only when the job made it: a failed or cancelled job leaves any earlier file of that
// name as it was, and that is not a new file.
void CMainWnd::runMerge() {
    CJoinVideoDlg merge(this);
    if (RunShellModal(merge) != IDOK) return;
    const std::string outputPath = merge.m_outputPath;
    const std::vector<std::string> sourceFiles = merge.m_sourceFiles;
    // Holds pointers to the two local copies, which therefore have to outlive the progress dialog.
    const MergeParam_t param{&outputPath, &sourceFiles};
    bool made = false;
    if (merge.m_isJoinMode) {
        CJoinVidProgDlg progress(param, this);
        RunShellModal(progress);
        made = progress.OutputMade();
    } else {
        CCreateVidProgDlg progress(param, this);
        RunShellModal(progress);
        made = progress.OutputMade();
    }
    if (made) m_tabWnd.NotifyFileCreated(outputPath);
}

void CMainWnd::onCommand(int id) {
    switch (id) {
    case kCloseId:
        // Posted as a system command, so the button's click handling is finished before the window
        // can be destroyed, and the close arrives as WM_CLOSE with its check for open dialogs.
        PostMessage(WM_SYSCOMMAND, SC_CLOSE);
        break;
    case kMaxRestoreId:
        PostMessage(WM_SYSCOMMAND, IsMaximized() ? SC_RESTORE : SC_MAXIMIZE);
        break;
    case kMinimizeId:
        PostMessage(WM_SYSCOMMAND, SC_MINIMIZE);
        break;
    case kAboutId: {
        CAboutDlg dialog(this);
        RunShellModal(dialog);
        break;
    }
    case kMergeId:
        runMerge();
        break;
    case kSnsAccountId: {
        CSnsManageDlg accounts(this);
        RunShellModal(accounts);
        break;
    }
    default:
        break;
    }
}

void CMainWnd::onClose() {
    // The engine ends with the program from here on: its end is no loss to tell of.
    if (m_engineLink == EngineLink::kServing) m_engineLink = EngineLink::kEnding;
    // The pages' ends wait for the engine's answers (a movie's stop, pending thumbnails): one that
    // lives but no longer answers holds the whole end, theirs and the EXIT's, this long at most.
    CExitDeadline::Start();
    if (m_onClosing) m_onClosing();
    // Hidden before the pages are closed, because their closing may take a while.
    ShowWindow(false);
    // The pages go while the engine still runs; DestroyWindow leads to onDestroy, which tells it
    // to exit.
    if (m_tabWnd.IsWindow()) m_tabWnd.CloseAll();
    DestroyWindow();
}

void CMainWnd::onDestroy() {
    // Repeated from onClose, since the destructor destroys the window without passing through it.
    // kFailed and kLost are left as they are, so the application can still ask for them.
    if (m_engineLink == EngineLink::kServing) m_engineLink = EngineLink::kEnding;
    // Cleared before the pipe's exit, so that a late reply is declined instead of being posted to
    // a dying window.
    m_hWndForPipe.store(0);
    KillTimer(kEngineAnswerTimer);
    if (m_enginePid != 0) m_pipe.Exit();
}

LRESULT CMainWnd::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    const Point point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
    case WM_CREATE:
        return onCreate();
    case WM_ENGINE_CONNECTED:
        onEngineConnected(reinterpret_cast<void*>(wParam));
        return 0;
    case WM_ENGINE_START_FAILED:
        onEngineStartFailed();
        return 0;
    case WM_ENGINE_ENDED:
        // The casts restore the signed values: an exit code of -1 travels as the largest WPARAM
        // and becomes -1 again.
        onEngineEnded(platform::ProcessEnd{static_cast<int>(wParam), static_cast<int>(lParam)});
        return 0;
    case WM_ENGINE_LOST:
        onEngineLostNotice();
        return 0;
    case WM_TIMER:
        if (wParam == kEngineAnswerTimer) {
            KillTimer(kEngineAnswerTimer);
            engineUnavailable(engineText() + " did not answer within " + std::to_string(kEngineAnswerMs) + " ms",
                              EngineFault::kNotServing);
            return 0;
        }
        break;
    case WM_SIZE:
        onSize(LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam)));
        return 0;
    case WM_PAINT:
        onPaint();
        return 0;
    // The window cannot be dragged smaller than 800 x 600. Maximising takes the work area instead
    // of the whole monitor, so a borderless window does not cover the desktop's panels.
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<platform::ui::MINMAXINFO*>(lParam);
        if (!info) return 0;
        info->ptMinTrackSize = {kWidth, kHeight};
        const Rect work = platform::ui::GetWorkArea(GetWindowRect().TopLeft());
        info->ptMaxSize = {work.Width(), work.Height()};
        return 0;
    }
    case WM_LBUTTONDOWN:
        onLButtonDown(point);
        return 0;
    case WM_MOUSEMOVE:
        onMouseMove(static_cast<uint32_t>(wParam), point);
        return 0;
    case WM_MOUSELEAVE:
        m_bTracking = false;
        SetCursor(platform::ui::CursorShape::Arrow);
        return 0;
    // Disarms a press that was never moved. After a drag has started the capture is already
    // released and only the mode is reset.
    case WM_LBUTTONUP:
        if (HasCapture()) ReleaseCapture();
        m_nDragMode = kDragNone;
        return 0;
    case WM_LBUTTONDBLCLK:
        if (point.y >= 0 && point.y < kCaptionHeight) PostMessage(WM_COMMAND, kMaxRestoreId);
        return 0;
    case WM_MOVE:
        if (m_tabWnd.IsWindow()) m_tabWnd.NotifyFrameMoved();
        return 0;
    case WM_COMMAND:
        onCommand(LOWORD(wParam));
        return 0;
    // The coordinates are screen ones for this message, hence the comparison with the button's
    // window rectangle.
    case WM_NCHITTEST:
        // The close button answers as the window's close box, also to a window that covers it.
        if (m_btn[kClose].IsWindow() && m_btn[kClose].GetWindowRect().Contains(Point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
            return HTCLOSE;
        break;
    case WM_CLOSE:
        // A close while a dialog's loop runs over the window (a window manager's, or one a running
        // export passes on) must not destroy what the loop's opener still uses: it ends the program
        // as the request to end it does, every loop first.
        if (platform::ui::ModalLoopDepth() > 0) {
            COrvikaPCToolApp::RequestTermination();
            return 0;
        }
        onClose();
        return 0;
    case WM_DESTROY:
        onDestroy();
        break;
    case WM_NCDESTROY:
        // Comes after WM_DESTROY, so the engine has been told to exit before the application ends
        // its message loop.
        if (m_onDestroyed) m_onDestroyed();
        break;
    default:
        break;
    }
    return DefWindowProc(message, wParam, lParam);
}
