/*
 * Runs the page on the UI thread: it creates and lays out the bar, paints, dispatches messages and
 * leads a new connection up to its live view. Callbacks from other threads copy their data and
 * post it, and WindowProc hands it to a handler on the UI thread, which frees the copy. A
 * connection goes through OnServerConnected, applyPageMode and OnInitSetMode before the live-view
 * parameters are requested; a reconnection goes through GetStatus and a posted mode selection
 * instead. Both paths depend on the page being shown, on the capture mode it stores and on try
 * counters that limit how often a busy camera is asked again.
 */
#include "app/camera/page/wifi_ctrl_wnd.h"

#include <cstdio>
#include <algorithm>
#include <new>

#include "app/camera/notify_kind.h"
#include "app/camera/page/live_pages.h"
#include "app/camera/page/wifi_page_messages.h"
#include "app/camera/page/wifi_warning.h"
#include "app/render/render_thread.h"
#include "app/page/tab_child_wnd.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "platform/ui/tool_tips.h"
#include "platform/ui/ui_application.h"
#include "resources/string_table.h"
#include "ui/png_resource.h"
#include "ui/ui_draw.h"
#include "ui/ui_text.h"

namespace {
constexpr COLORREF kBarColour = RGB(0x5B, 0x5B, 0x5B);
constexpr COLORREF kNoCameraColour = RGB(0x28, 0x28, 0x28);
// Pixels between the icon and the text of the tab; DrawTab counts them even when the icon did not
// load.
constexpr int kTabIconGap = 5;

// Image resource ids of one bar button. The rows run parallel to m_buttons: GetButton and onCreate
// use the same index for both, and onSize places the buttons by index, so a reordered row also
// changes the layout.
struct ButtonDef {
    int id;
    int normal, hover, third;
    int disabled;  // 0: none
};
// Capture Mode, Camera Mode, Unfold, View, Control Area, Reset.
constexpr ButtonDef kButtons[6] = {
    {CWiFiCtrlWnd::IDC_CAPTURE_MODE, 252, 253, 253, 251}, {CWiFiCtrlWnd::IDC_CAMERA_MODE, 338, 339, 339, 337},
    {CWiFiCtrlWnd::IDC_UNFOLD, 471, 472, 472, 470},       {CWiFiCtrlWnd::IDC_VIEW, 491, 492, 492, 490},
    {CWiFiCtrlWnd::IDC_CONTROL_AREA, 266, 267, 267, 0},   {CWiFiCtrlWnd::IDC_RESET, 269, 270, 270, 268},
};

// Runs fn(page) when the page is alive and has a window.
template <typename Fn>
void withLivePage(void* page, Fn fn) {
    // The pointer is only cast here and is first used inside CLivePages::With, because the page
    // may already be gone when a late callback arrives.
    auto* self = static_cast<CWiFiCtrlWnd*>(page);
    CLivePages::With(page, [&] {
        if (self->IsWindow()) fn(self);
    });
}

// Each row holds the four button images, the value and the string id. The empty row ends the
// table: reapplyCaptureMode walks it until image[0] is 0, so it must stay last. The values are
// compared with m_nCaptureMode.
const CBalloon::Item_t kCaptureModeItems[] = {
    {{252, 254, 254, 251}, CWiFiCtrlWnd::DM_MOVIE, 1019},
    {{256, 258, 258, 255}, CWiFiCtrlWnd::DM_STILL, 1020},
    {},
};
// The values are camera modes (1 VR, 4 Dome, 2 Front), not row numbers: the second row, item 1,
// stands for mode 4. Code that gets both an item and a value must not swap them.
const CBalloon::Item_t kCameraModeItems[] = {
    {{338, 340, 340, 337}, 1, 1075},
    {{334, 336, 336, 333}, 4, 1076},
    {{330, 332, 332, 329}, 2, 1077},
    {},
};
}  // namespace

// Builds the objects but no window; the windows and the manager's callbacks follow in onCreate.
// The page enters CLivePages last, when its members exist for a callback to use.
CWiFiCtrlWnd::CWiFiCtrlWnd(platform::ui::Window* strip) : m_pStrip(strip) {
    m_lvParam.LVSize = -1;
    m_dscParams.infoId = kDscParamsAll;
    m_tiles[0] = std::make_unique<CWiFiRecDXTL>();
    m_tiles[1] = std::make_unique<CWiFiRecStopDXTL>();
    m_tiles[2] = std::make_unique<CWiFiPhotoDXTL>();
    m_balloons[0] = std::make_unique<CBalloon>(&CWiFiCtrlWnd::_modeSelCBR, this);
    m_balloons[1] = std::make_unique<CBalloon>(&CWiFiCtrlWnd::_cameraModeSelCBR, this);
    m_balloons[2] = std::make_unique<CBalloon>(&CWiFiCtrlWnd::_unfoldSelCBR, this);
    m_balloons[3] = std::make_unique<CBalloon>(&CWiFiCtrlWnd::_viewDirSelCBR, this);
    m_wndLiveView.SetCallback(&CWiFiCtrlWnd::bindPlaceHolderCBR, this);
    m_pWiFi = std::make_unique<CWiFiManager>();
    CLivePages::Add(this);
}

// The order matters. The page leaves CLivePages first, so that a callback still running on another
// thread finds no page, and the registrations are then undone while the manager exists. Virtual
// functions called from here run this class's versions, even when a subclass overrides them.
CWiFiCtrlWnd::~CWiFiCtrlWnd() {
    m_bDestroying = true;
    CLivePages::Remove(this);
    // Set at the end of the registrations in onCreate; a page whose window was never created has
    // no handles to give back.
    if (m_bRegistered) {
        m_pWiFi->UnregisterConnectSvrCB(m_hConnect);
        m_pWiFi->UnregisterNotifyCB(m_hNotify);
        m_pWiFi->UnregisterPrmChgNotifyCB(m_hPrmChg);
    }
    m_pWiFi.reset();
    closeControlDlg();
    KillTimer(kAutoTurnTimer);
    KillTimer(kRecordTimer);
    KillTimer(kPageModeTimer);
    KillTimer(kModeReapplyTimer);
    // One timer may run for each bit of the busy mask, with ids 0x10 to 0x2F, so the whole range
    // is stopped.
    for (uintptr_t bit = 0; bit < 32; ++bit) KillTimer(kBusyTimerFirst + bit);
    hideWarning();
    LogPrint(1, QIV_HERE, "show(%d) reason:0x%X\n", 0, 0xFFFFFFFFu);
    m_procReasons = 0;
    if (m_pProcWnd) {
        if (m_pProcWnd->IsWindow()) m_pProcWnd->DestroyWindow();
        m_pProcWnd.reset();
    }
    stopLiveView();
    for (auto& tile : m_tiles) tile.reset();
    if (m_wndToast.IsWindow()) m_wndToast.DestroyWindow();
    if (m_cbSize.IsWindow()) m_cbSize.DestroyWindow();
    for (auto& balloon : m_balloons)
        if (balloon && balloon->IsWindow()) balloon->DestroyWindow();
    for (auto& button : m_buttons)
        if (button.IsWindow()) button.DestroyWindow();
    if (m_wndLiveView.IsWindow()) m_wndLiveView.DestroyWindow();
    // The page's own window goes last, after the child windows that were destroyed one by one
    // above.
    if (IsWindow()) DestroyWindow();
}

// Centres an item on y = 25, whatever its height. A height of 26 gives top (30 - 26) / 2 + 10 = 12
// and bottom 38; a height of 34 gives 8 and 42.
Rect CWiFiCtrlWnd::getBarItemRect(int x, Size size) {
    const int top = (30 - size.cy) / 2 + 10;
    return Rect{x, top, x + size.cx, top + size.cy};
}

std::string CWiFiCtrlWnd::toolTipText(int control_id) {
    int string_id = 0;
    switch (control_id) {
    case IDC_CAPTURE_MODE: string_id = 1073; break;
    case IDC_CAMERA_MODE: string_id = 1074; break;
    case IDC_UNFOLD: string_id = 1078; break;
    case IDC_VIEW: string_id = 1095; break;
    case IDC_SIZE_LIST: string_id = 1204; break;
    case IDC_CONTROL_AREA: string_id = 1108; break;
    // Reset ends here too: the button carries its own text and has no tip.
    default: return {};
    }
    return resources::LoadResString(static_cast<uint32_t>(string_id));
}

// Looks the id up in kButtons. An id that is not in the table gives the Capture Mode button, so
// callers must pass the id of a bar button.
CBmpButton& CWiFiCtrlWnd::GetButton(int id) {
    for (size_t i = 0; i < m_buttons.size(); ++i)
        if (kButtons[i].id == id) return m_buttons[i];
    return m_buttons[0];
}

// ---- render thread ----

void CWiFiCtrlWnd::postRender(uint32_t message, uintptr_t wParam, void (*deleter)(uintptr_t)) {
    holderutil::Post(message, wParam, deleter);
}

bool CWiFiCtrlWnd::sendRender(uint32_t message, void* wParam) { return CRenderThread::Send(message, wParam); }

// ---- callbacks (manager and link threads) ----

void CWiFiCtrlWnd::postPlain(void* page, uint32_t message, WPARAM wParam, LPARAM lParam) {
    withLivePage(page, [&](CWiFiCtrlWnd* self) { self->PostMessage(message, wParam, lParam); });
}

// Hands the result to OnServerConnected, which owns the copy once it is posted. A null record is
// reported as code -1 with an empty copy. When memory runs out the code still goes, with a null
// record.
void CWiFiCtrlWnd::_connectSvrCBR(const ServerConnected_t* rec, void* page) {
    LogPrint(1, QIV_HERE, "errCode:%d\n", rec ? rec->errCode : -1);
    withLivePage(page, [&](CWiFiCtrlWnd* self) {
        ServerConnected_t* copy = new (std::nothrow) ServerConnected_t();
        if (copy && rec) copy->Assign(*rec);
        const int code = rec ? rec->errCode : -1;
        // A message that was not queued reaches no handler, so the copy has to be freed here.
        if (!self->PostMessage(WM_WIFI_SERVER_CONNECTED, static_cast<WPARAM>(code), reinterpret_cast<LPARAM>(copy)))
            delete copy;
    });
}

// Turns a notice of the link into a page message. Only the kinds that carry a status need a heap
// copy; the others fit into the message parameters.
void CWiFiCtrlWnd::_wifiNotifyCBR(int code, int kind, const DscStatus_t* status, void* page) {
    withLivePage(page, [&](CWiFiCtrlWnd* self) {
        switch (kind) {
        case NotifyKind::ALL:
        case NotifyKind::REMAIN_RECTIME:
        case NotifyKind::REMAIN_STILLNUM: {
            // The copy travels in wParam, unlike the records of postCopy, which use lParam; the
            // WM_WIFI_STATUS case reads it from there. A null status leaves the stored one as it
            // is and only repaints.
            DscStatus_t* copy = status ? new (std::nothrow) DscStatus_t(*status) : nullptr;
            if (!self->PostMessage(WM_WIFI_STATUS, reinterpret_cast<WPARAM>(copy))) delete copy;
            break;
        }
        // The first parameter of WM_WIFI_LINK_EVENT is a number from 0 to 6 that OnLinkEvent
        // switches on, so both places must change together. The code is passed on for events 1 and
        // 2, where its value decides what happens.
        case NotifyKind::SOCKET_ERR: self->PostMessage(WM_WIFI_LINK_EVENT, 0, 0); break;
        case NotifyKind::NONE_HB: self->PostMessage(WM_WIFI_HB_LOST); break;
        case NotifyKind::SOCKET_STATUS: self->PostMessage(WM_WIFI_LINK_EVENT, 1, code); break;
        case NotifyKind::RECONNECTED: self->PostMessage(WM_WIFI_LINK_EVENT, 2, code); break;
        case NotifyKind::DISK_FAIL: self->PostMessage(WM_WIFI_LINK_EVENT, 3, 0); break;
        case NotifyKind::DISK_FULL: self->PostMessage(WM_WIFI_LINK_EVENT, 4, 0); break;
        case NotifyKind::NAND_FULL: self->PostMessage(WM_WIFI_LINK_EVENT, 5, 0); break;
        case NotifyKind::MAX_FOLDER: self->PostMessage(WM_WIFI_LINK_EVENT, 6, 0); break;
        case NotifyKind::CAP_START: self->PostMessage(WM_WIFI_CAP_START); break;
        case NotifyKind::CAP_FINAL: self->PostMessage(WM_WIFI_CAP_FINAL); break;
        case NotifyKind::REC_START: self->PostMessage(WM_WIFI_REC_STATE, 1); break;
        case NotifyKind::REC_FINAL: self->PostMessage(WM_WIFI_REC_STATE, 0); break;
        case NotifyKind::LV_ENABLED: self->PostMessage(WM_WIFI_LV_STATE, 1); break;
        case NotifyKind::LV_DISABLED: self->PostMessage(WM_WIFI_LV_STATE, 0); break;
        default:
            // The name is looked up only for kinds from 0 to LIVEVIEW; anything outside that range
            // is logged as UNKNOWN.
            LogPrint(1, QIV_HERE, "[0x%08X]%s\n", static_cast<uint32_t>(kind),
                     kind >= 0 && kind <= NotifyKind::LIVEVIEW ? notifyKindName(kind) : "UNKNOWN");
            break;
        }
    });
}

void CWiFiCtrlWnd::_prmChgNotifyCBR(int code, const DscParams_t* params, void* page) {
    postCopy(page, WM_WIFI_PRM_CHG, static_cast<WPARAM>(code), params);
}

// Completion of the SetMode call in applyPageMode; OnInitSetMode takes the code on the UI thread.
void CWiFiCtrlWnd::_initSetMode(int code, void* page) {
    LogPrint(1, QIV_HERE, "errCode:%d\n", code);
    postPlain(page, WM_WIFI_INIT_SET_MODE, static_cast<WPARAM>(code));
}

void CWiFiCtrlWnd::_getLVParamCBR(int code, const LVParam_t* record, void* page) {
    LogPrint(1, QIV_HERE, "errCode:%d\n", code);
    postCopy(page, WM_WIFI_GET_LV_PARAM, static_cast<WPARAM>(code), record);
}

// Completion of the GetStatus call made after a successful reconnection; OnGotStatus takes the
// copy and frees it.
void CWiFiCtrlWnd::_statusCBR(int code, const DscStatus_t* record, void* page) {
    postCopy(page, WM_WIFI_GOT_STATUS, static_cast<WPARAM>(code), record);
}

void CWiFiCtrlWnd::_renderWindowCBR(int released, void* page) {
    postPlain(page, WM_WIFI_RENDER_WINDOW, static_cast<WPARAM>(released));
}

// Calls the page directly, without a post or a look into CLivePages, so it must run on the UI
// thread while the page exists.
void CWiFiCtrlWnd::bindPlaceHolderCBR(CPlaceHolder*, void* page) {
    auto* self = static_cast<CWiFiCtrlWnd*>(page);
    if (self && self->IsWindow()) self->bindRenderTarget();
}

// ---- creation, layout, painting ----

int CWiFiCtrlWnd::onCreate() {
    EnableToolTips(true);
    // The callbacks drop what they carry while the page has no window, so they are registered here
    // and not in the constructor.
    m_hConnect = m_pWiFi->RegisterConnectSvrCB(&CWiFiCtrlWnd::_connectSvrCBR, this);
    m_hNotify = m_pWiFi->RegisterNotifyCB(&CWiFiCtrlWnd::_wifiNotifyCBR, this);
    m_hPrmChg = m_pWiFi->RegisterPrmChgNotifyCB(&CWiFiCtrlWnd::_prmChgNotifyCBR, this);
    m_bRegistered = true;

    // The sizes given to the controls here are placeholders; onSize puts them in their places.
    m_wndLiveView.Create(Rect{0, 0, 100, 100}, this, IDC_LIVE_VIEW, true);

    // Kept outside the loop because param.text only points into this string, which has to live
    // through the Create call.
    const std::string reset_text = resources::LoadResString(1198);
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        const ButtonDef& def = kButtons[i];
        CBmpButton::Param_t param;
        param.normal = def.normal;
        param.hover = def.hover;
        param.third = def.third;
        if (def.id == IDC_RESET) param.text = reset_text.c_str();
        // A button that fails is only logged: the page is still created with the rest of its bar.
        if (!m_buttons[i].Create(param, 0, Rect{0, 0, 10, 10}, this, def.id))
            LogPrint(1, QIV_HERE, "button %d not created\n", def.id);
        if (def.disabled) m_buttons[i].SetDisabledImage(def.disabled, 0);
        m_buttons[i].SetBkColor(true, kBarColour);
        if (def.id == IDC_RESET)
            m_buttons[i].SetTextColors(RGB(0xFF, 0xFF, 0xFF), RGB(0xFF, 0xFF, 0xFF), RGB(0xFF, 0xFF, 0xFF));
    }
    m_cbSize.Create(0, Rect{0, 0, 200, 26}, this, IDC_SIZE_LIST);

    for (auto& balloon : m_balloons) balloon->Create(this);
    m_balloons[0]->SetItems(kCaptureModeItems);
    m_balloons[1]->SetItems(kCameraModeItems);
    return 0;
}

void CWiFiCtrlWnd::onSize(int cx, int cy) {
    // Such a small window has no room for the bar or the picture, so the controls keep their last
    // places.
    if (cx <= 10 || cy <= 10) return;
    // The bar starts at x = 20 and leaves 20 pixels after each control: a first button 60 wide
    // covers 20 to 80 and the next starts at 100. Hidden controls keep their place in the row,
    // because visibility is not looked at.
    int x = 20;
    auto place = [&](platform::ui::Window& control, Size size) {
        control.MoveWindow(getBarItemRect(x, size));
        x += size.cx + 20;
    };
    for (size_t i = 0; i < 4; ++i) place(m_buttons[i], m_buttons[i].GetImageSize(0));
    place(m_cbSize, Size{200, 26});
    place(m_buttons[4], m_buttons[4].GetImageSize(0));
    place(m_buttons[5], m_buttons[5].GetImageSize(0));
    OnFrameMoved();
    layoutLiveView(-1);
}

// With 12 pictures and 3725 seconds left the text is "12 | 01:02:05".
std::string CWiFiCtrlWnd::capacityText() const {
    const uint32_t seconds = m_dscStatus.remainRecTime;
    char text[64];
    std::snprintf(text, sizeof text, "%d | %02d:%02d:%02d", static_cast<int>(m_dscStatus.remainStillNum),
                  static_cast<int>(seconds / 3600 % 24), static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60));
    return text;
}

// Connected, the bar shows the remaining capacity, ending 5 pixels before the right edge. Without
// a connection the area of the live-view surface is filled with a darker colour instead.
void CWiFiCtrlWnd::onPaint() {
    auto dc = BeginPaint();
    if (!dc) return;
    dc->FillSolidRect(PaintRect(), kBarColour);
    if (m_pWiFi->IsConnected()) {
        const std::string text = capacityText();
        const Size size = GetUITextExtent(*dc, text, 0);
        const Rect rect = getBarItemRect(GetClientRect().right - size.cx - 5, size);
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor(RGB(0xFF, 0xFF, 0xFF));
        DrawUIText(*dc, text, rect, DT_RIGHT | DT_SINGLELINE | DT_VCENTER, 0, 0);
    } else if (m_wndLiveView.IsWindow()) {
        dc->FillSolidRect(ScreenToClient(m_wndLiveView.GetWindowRect()), kNoCameraColour);
    }
}

bool CWiFiCtrlWnd::DrawTab(CDC& dc, const Rect& rect, int state) {
    CImage icon;
    // The manager is tested for null because the destructor frees it before the window goes.
    LoadPngResource(m_pWiFi && m_pWiFi->IsConnected() ? 552 : 553, icon, true);
    const std::string text = GetWindowText();
    const int icon_width = icon.IsNull() ? 0 : icon.Width();
    const Size text_size = GetUITextExtent(dc, text, 0);
    // The text gets what the icon and the gap leave, and never a negative width. In a tab 120 wide
    // with an icon of 20, a text of 50 gives a total of 75 and starts the icon 22 pixels in; a
    // text of 200 is cut to 95, fills the tab and ends in an ellipsis.
    const int text_width = std::max(0, std::min(text_size.cx, rect.Width() - icon_width - kTabIconGap));
    const int total = icon_width + kTabIconGap + text_width;
    int x = rect.left + (rect.Width() - total) / 2;
    if (!icon.IsNull()) {
        const int y = rect.top + (rect.Height() - icon.Height()) / 2;
        DrawImage(dc, icon, Rect::FromSize(x, y, icon.Width(), icon.Height()), true);
    }
    x += icon_width + kTabIconGap;
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(state != 0 ? RGB(0xFF, 0xFF, 0xFF) : RGB(0x78, 0x78, 0x78));
    DrawUIText(dc, text, Rect{x, rect.top, x + text_width, rect.bottom},
               DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS, 0, 0);
    return true;
}

// ---- page operations ----

bool CWiFiCtrlWnd::Close() {
    ++m_nCloseCount;
    closeControlDlg();
    stopLiveView();
    // Whatever is still queued for the page runs now, except a connection result, which is only
    // freed: a mode change must not start while the program closes.
    m_bClosing = true;
    // Handlers run from inside this call, so the dialog and the stream are closed and m_bClosing
    // is set before it.
    platform::ui::UiApplication::ProcessPendingMessages();
    return true;
}

void CWiFiCtrlWnd::OnFrameMoved() {
    if (m_wndToast.IsWindow()) {
        const Rect current = m_wndToast.GetWindowRect();
        // toastRect adds 10 to the width and height it is given, so 10 is taken off first. A toast
        // of 110 by 30 is passed as 100 by 20 and comes back as 110 by 30; without this it would
        // grow with each move of the frame.
        m_wndToast.MoveWindow(toastRect(Size{current.Width() - 10, current.Height() - 10}));
    }
    for (auto& tile : m_tiles) tile->Layout();
    if (m_wndLiveView.IsWindow()) {
        const Rect client = m_wndLiveView.GetClientRect();
        // A box 200 wide and 50 high, centred, with its lower edge 50 above the bottom: a surface
        // of 800 by 600 gives {300, 500, 500, 550}. The record is on the heap because the message
        // is handled later on another thread.
        const int left = (client.Width() - 200) / 2;
        postRender(RTM_TL_MOVE, reinterpret_cast<uintptr_t>(new RECT{left, client.Height() - 100, left + 200, client.Height() - 50}),
                   [](uintptr_t p) { delete reinterpret_cast<RECT*>(p); });
    }
}

// Called by the tab strip. Hiding the page stops the stream and pending retries, so that the
// camera is free for another page; showing it binds the surface to the render thread and applies
// the capture mode, whose answer brings the live view back.
void CWiFiCtrlWnd::Activate(bool shown) {
    m_bActive = shown;
    if (!shown) {
        m_bLiveViewEnabled = false;
        KillTimer(kPageModeTimer);
        KillTimer(kModeReapplyTimer);
        stopLiveView();
        closeControlDlg();
        return;
    }
    if (!m_pWiFi->IsConnected()) showWarning();
    if (!m_wndLiveView.IsWindow()) {
        // There is no surface to bind yet, so the request is remembered for bindRenderTarget, and
        // the mode is not applied on this pass.
        m_bBindPending = true;
        return;
    }
    // The render thread gets its window before the mode is sent, since the answer to the mode
    // leads to the live view drawn there.
    CRenderThread::SetWindow(&m_wndLiveView, &CWiFiCtrlWnd::_renderWindowCBR, this);
    CRenderThread::SetDeviceResetCallback(nullptr, nullptr);
    postRender(RTM_SET_NARROW_SEAM, 1, nullptr);
    m_nPageModeTries = 0;
    applyPageMode();
    sendRender(RTM_SET_DRAW_OVERLAYS, reinterpret_cast<void*>(uintptr_t{1}));
}

// Works in screen coordinates and adds 5 pixels around the text on each side. A text of 100 by 20
// over a surface from (0, 0) to (800, 600) gives {345, 470, 455, 500}: centred, ending 100 above
// the bottom.
Rect CWiFiCtrlWnd::toastRect(Size text_size) const {
    const Rect surface = m_wndLiveView.IsWindow() ? m_wndLiveView.GetWindowRect() : GetWindowRect();
    const int left = surface.left + (surface.Width() - text_size.cx - 10) / 2;
    const int bottom = surface.bottom - 100;
    return Rect{left, bottom - text_size.cy - 10, left + text_size.cx + 10, bottom};
}

void CWiFiCtrlWnd::showToast(const std::string& text) {
    // The old toast goes before the text is looked at, so an empty text serves to take a notice
    // down, as commonLinkSteps("") does.
    if (m_wndToast.IsWindow()) m_wndToast.DestroyWindow();
    if (text.empty() || !IsWindow()) return;
    Size size{0, 0};
    if (m_backDC) size = GetUITextExtent(*m_backDC, text, 0);
    else {
        // Without a back DC the text is measured on a bitmap of one pixel, which exists just to
        // supply a device context.
        CImage scratch;
        if (scratch.Create(1, 1, 32)) {
            CDC dc(scratch);
            size = GetUITextExtent(dc, text, 0);
        }
    }
    m_wndToast.ShowNotice(this, text, toastRect(size), kToastLifeMs);
}

void CWiFiCtrlWnd::showWarning() {
    // Repeated calls keep the warning that is up. One whose window could not be created is dropped
    // below, so that the next call tries again.
    if (m_pWarning) return;
    m_pWarning = std::make_unique<CWiFiWarning>();
    if (!m_pWarning->Create(this)) m_pWarning.reset();
}

void CWiFiCtrlWnd::hideWarning() {
    if (!m_pWarning) return;
    if (m_pWarning->IsWindow()) m_pWarning->DestroyWindow();
    m_pWarning.reset();
}

void CWiFiCtrlWnd::OnWarnAnswer(int answer) {
    hideWarning();
    // Answer 1 asks for the connection again. Any other answer leaves the page for the Playback
    // tab.
    if (answer == 1) {
        if (m_pWiFi->GetCurrentDV() != nullptr) {
            m_pWiFi->RequestReconnect();
        } else {
            // The link is gone once its camera was lost; a new one comes only from discovery.
            m_pWiFi->SearchAgain();
            showWarning();
        }
        return;
    }
    if (m_pStrip) m_pStrip->PostMessage(WM_TAB_SELECT, 0);
}

void CWiFiCtrlWnd::showBarButton(int id, bool show) { GetButton(id).ShowWindow(show); }

// ---- connection ----

void CWiFiCtrlWnd::OnServerConnected(int code, ServerConnected_t* rec) {
    // Ownership is taken before the first return, so the record is freed on every path, also while
    // the program closes.
    std::unique_ptr<ServerConnected_t> owned(rec);
    if (m_bClosing) return;
    LogPrint(1, QIV_HERE, "err:%d\n", code);
    if (code != 0) {
        // A hidden page does not show the warning now; Activate does so when the page comes back
        // without a connection.
        if (IsWindowVisible()) showWarning();
        stopLiveView();
        for (auto& button : m_buttons) button.ShowWindow(false);
        m_cbSize.ShowWindow(false);
        postRender(RTM_CLEAR, 0, nullptr);
        setOsdStatus(OS_None);
        m_wndLiveView.SetIdleColour(true);
        m_wndLiveView.Invalidate(false);
        Invalidate(false);
        return;
    }
    // The result was queued, so the link may have been lost again since it was posted.
    if (!m_pWiFi->IsConnected()) return;
    // The camera is there: its warning goes now, not once the first mode change is answered.
    hideWarning();
    // A reconnection can find the old stream still there; it is stopped before its successor is
    // created.
    stopLiveView();
    // The product chooses the kind of stream; -1 stands for unknown when no record came with the
    // message.
    if (IsWindow()) createHttpStream(owned ? owned->product : -1);
    if (owned && owned->params) updateDscParams(owned->params.get());
    if (owned && owned->status) m_dscStatus = *owned->status;
    // For a hidden page the mode waits until Activate applies it.
    if (isShown()) {
        m_nPageModeTries = 0;
        applyPageMode();
    }
    Invalidate(false);
}

void CWiFiCtrlWnd::applyPageMode() {
    // A retry still pending would send a second mode change after this one, so both timers are
    // stopped first.
    KillTimer(kPageModeTimer);
    KillTimer(kModeReapplyTimer);
    ++m_nPageModeTries;
    // The busy indicator appears only when SetMode took the request; OnInitSetMode removes it
    // again.
    if (m_pWiFi->SetMode(m_nCaptureMode, &CWiFiCtrlWnd::_initSetMode, this)) showProcWnd(PROC_SET_MODE, true);
}

void CWiFiCtrlWnd::OnInitSetMode(int code) {
    hideWarning();
    showProcWnd(PROC_SET_MODE, false);
    if (!m_pWiFi->IsConnected()) {
        LogPrint(1, QIV_HERE, "wifi is null\n");
        return;
    }
    if (isBusyRefusal(code) && isShown()) {
        // The link still serves another request, or the camera is busy: the page's mode and live
        // view come a moment later.
        if (m_nPageModeTries < kPageModeTries) {
            LogPrint(1, QIV_HERE, "mode refused: asked again in %u ms\n", kPageModeRetryMs);
            SetTimer(kPageModeTimer, kPageModeRetryMs);
        } else {
            toastModeRefusal(code);
        }
        return;
    }
    setOsdStatus(OS_MovieIdle);
    if (code == kWiFiResultTimeout) {
        // The mode change waited in vain for the camera's live-view answer: asking for the
        // parameters at once would only hold the link for another time-out.
        LogPrint(1, QIV_HERE, "no live view: the camera did not answer\n");
        showToast(resources::LoadResString(kNoAnswerTextId));
        return;
    }
    LogPrint(1, QIV_HERE, "call GetLiveViewParam\n");
    requestLiveViewParams();
}

void CWiFiCtrlWnd::commonLinkSteps(const std::string& text) {
    // Drops all busy reasons but the socket one, which link event 1 sets and clears by itself: an
    // answer to the requests behind the others may never come after a link event.
    showProcWnd(~PROC_SOCKET, false);
    showToast(text);
    if (m_nOsdStatus == OS_Recording) setOsdStatus(OS_MovieIdle);
}

void CWiFiCtrlWnd::OnLinkEvent(int event, int code) {
    switch (event) {
    case 0: commonLinkSteps(""); break;
    // A code other than 0 marks the socket as busy and 0 ends that.
    case 1: showProcWnd(PROC_SOCKET, code != 0); break;
    case 2:
        if (code != 0) showWarning();
        else m_pWiFi->GetStatus(&CWiFiCtrlWnd::_statusCBR, this);
        commonLinkSteps("");
        break;
    case 3: commonLinkSteps(resources::LoadResString(1167)); break;
    case 4: commonLinkSteps(resources::LoadResString(1168)); break;
    case 5: commonLinkSteps(resources::LoadResString(1169)); break;
    case 6: commonLinkSteps(resources::LoadResString(1170)); break;
    default: commonLinkSteps(resources::LoadResString(1185)); break;
    }
}

void CWiFiCtrlWnd::OnGotStatus(int code, DscStatus_t* record) {
    std::unique_ptr<DscStatus_t> owned(record);
    // The camera may have gone on recording while the link was down. Without a record the
    // on-screen status stays as it is, and the mode is applied again all the same.
    if (owned && owned->recording > 0) setOsdStatus(OS_Recording);
    if (!isShown()) {
        // Another page may use the camera meanwhile (Playback reads its files); the mode and the
        // live view come back with the page.
        LogPrint(1, QIV_HERE, "capture mode waits for the page\n");
        return;
    }
    // A new reconnection starts with a full number of tries; the retries by timer go straight to
    // reapplyCaptureMode and keep the count.
    m_nModeReapplyTries = 0;
    reapplyCaptureMode();
}

// Finds the row of the stored mode and posts it as if the user had picked it in the balloon, with
// the row number as item and the mode as value.
void CWiFiCtrlWnd::reapplyCaptureMode() {
    for (int i = 0; kCaptureModeItems[i].image[0] != 0; ++i) {
        if (kCaptureModeItems[i].value == m_nCaptureMode) {
            ++m_nModeReapplyTries;
            // The flag is set only if the message was queued, so that it does not mark a later
            // selection by the user as the reapplied one.
            m_bModeReapplyPosted = PostMessage(WM_WIFI_SEL_MODE, static_cast<WPARAM>(i), m_nCaptureMode);
            break;
        }
    }
}

bool CWiFiCtrlWnd::retryReappliedMode() {
    // Applies to the reapplied mode alone, while the page is shown, the link is up and tries are
    // left; a refusal in any other case stays with the caller.
    if (!m_bModeReapplying || !m_pWiFi->IsConnected() || !isShown() || m_nModeReapplyTries >= kPageModeTries) return false;
    LogPrint(1, QIV_HERE, "mode after reconnection refused: asked again in %u ms\n", kPageModeRetryMs);
    SetTimer(kModeReapplyTimer, kPageModeRetryMs);
    return true;
}

// ---- mouse and commands ----

void CWiFiCtrlWnd::onCommand(int id, int code) {
    // The size list comes first because its notification codes are not button clicks and would be
    // dropped by the test for code 0 below.
    if (id == IDC_SIZE_LIST) {
        if (code == static_cast<int>(CBN_SELCHANGE)) OnSizeSelChange();
        return;
    }
    if (code != 0) return;  // BN_CLICKED
    int balloon = -1;
    switch (id) {
    case IDC_CAPTURE_MODE: balloon = 0; break;
    case IDC_CAMERA_MODE: balloon = 1; break;
    case IDC_UNFOLD: balloon = 2; break;
    case IDC_VIEW: balloon = 3; break;
    case IDC_RESET: postRender(RTM_RESET_VIEW, 0, nullptr); return;
    case IDC_CONTROL_AREA: openControlDlg(); return;
    default: return;
    }
    // The balloon points at the middle of the button, 5 pixels below it, in screen coordinates: a
    // button from x = 100 to 160 with its bottom at 40 gives the point (130, 45).
    const Rect button = GetButton(id).GetWindowRect();
    m_balloons[static_cast<size_t>(balloon)]->ShowAt(Point{(button.left + button.right) / 2, button.bottom + 5});
}

// ---- dispatch ----

LRESULT CWiFiCtrlWnd::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    // Result codes can be negative but travel in an unsigned parameter. Going through intptr_t
    // restores the sign, so a posted -1 arrives as -1.
    const auto wcode = static_cast<int>(static_cast<intptr_t>(wParam));
    switch (message) {
    case WM_CREATE: {
        // The base class goes first. Its -1 makes the creation fail, so no child windows are made
        // and no callbacks are registered in that case.
        const LRESULT result = CTabChildWnd::WindowProc(message, wParam, lParam);
        if (result == -1) return result;
        return onCreate();
    }
    case WM_SIZE: {
        const LRESULT result = CTabChildWnd::WindowProc(message, wParam, lParam);
        onSize(LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam)));
        return result;
    }
    case WM_PAINT: onPaint(); return 0;
    case WM_SHOWWINDOW:
        // The toast is placed in screen coordinates over the page, so it is taken down when the
        // page hides.
        if (wParam == 0 && m_wndToast.IsWindow()) m_wndToast.DestroyWindow();
        break;
    case WM_TIMER:
        if (wParam == kAutoTurnTimer) {
            // Each tick turns the view by a fifth of the speed, so a speed of 5 passes 1.0 to
            // dragView; the frame is then requested separately.
            dragView(static_cast<float>(m_nAutoTurnSpeed) * 0.2f, 0.0f);
            postRender(RTM_RENDER, 0, nullptr);
        } else if (wParam == kPageModeTimer) {
            // Windows timers repeat until they are killed, and this one is meant to fire once. The
            // page may have been hidden or the link lost during the wait, so both are checked
            // again.
            KillTimer(kPageModeTimer);
            if (isShown() && m_pWiFi->IsConnected()) applyPageMode();
        } else if (wParam == kModeReapplyTimer) {
            KillTimer(kModeReapplyTimer);
            if (isShown() && m_pWiFi->IsConnected()) reapplyCaptureMode();
        } else if (wParam >= kBusyTimerFirst && wParam < kBusyTimerFirst + 32) {
            // The timer id gives back the busy reason: id 0x13 is bit 3, which is 0x8,
            // PROC_SET_MODE.
            OnBusyTimeout(1u << (wParam - kBusyTimerFirst));
        } else {
            OnTimer(static_cast<uintptr_t>(wParam));
        }
        return 0;
    // The mouse button and move messages go on to the base class after the page has used them; the
    // wheel message ends here.
    case WM_LBUTTONDOWN: onLButtonDown(Point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); break;
    case WM_MOUSEMOVE:
        onMouseMove(static_cast<uint32_t>(wParam), Point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        break;
    case WM_LBUTTONUP: onLButtonUp(); break;
    // The wheel distance is the signed upper half of wParam: 0xFF88 has to be read as -120, not
    // 65416.
    case WM_MOUSEWHEEL: onMouseWheel(static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(wParam)))); return 0;
    case WM_WIFI_SEL_VIEW: OnSelView(wcode, static_cast<int>(lParam)); return 0;
    case WM_WIFI_SET_VIEW_DIR: OnSetViewDir(wcode, static_cast<int>(lParam)); return 0;
    case WM_WIFI_VIEW_CONTROL: OnViewControl(wcode, static_cast<int>(lParam)); return 0;
    case WM_COMMAND: onCommand(LOWORD(static_cast<uintptr_t>(wParam)), HIWORD(static_cast<uintptr_t>(wParam))); return 0;
    case WM_NOTIFY:
        if (platform::ui::AnswerToolTipByControlId(lParam, &toolTipText)) return 1;
        break;

    case WM_WIFI_WARN_ANSWER: OnWarnAnswer(wcode); return 0;
    // The handler takes over the record in lParam and frees it; a null pointer means that none
    // came.
    case WM_WIFI_SERVER_CONNECTED: OnServerConnected(wcode, reinterpret_cast<ServerConnected_t*>(lParam)); return 0;
    case WM_WIFI_HB_LOST: m_pWiFi->RequestReconnect(); return 0;
    case WM_WIFI_STATUS: {
        // Owned from here on, so the copy made by _wifiNotifyCBR is freed after its values are
        // stored. The repaint then shows the new capacity.
        std::unique_ptr<DscStatus_t> owned(reinterpret_cast<DscStatus_t*>(wParam));
        if (owned) m_dscStatus = *owned;
        Invalidate(false);
        return 0;
    }
    case WM_WIFI_PRM_CHG: {
        std::unique_ptr<DscParams_t> owned(reinterpret_cast<DscParams_t*>(lParam));
        if (owned) updateDscParams(owned.get());
        return 0;
    }
    case WM_WIFI_REC_STATE: OnRecState(wParam != 0); return 0;
    case WM_WIFI_CAP_START: return 0;
    case WM_WIFI_CAP_FINAL: OnNotifyCapFinal(); return 0;
    case WM_WIFI_LV_STATE: OnLiveViewState(wParam != 0); return 0;
    case WM_WIFI_LINK_EVENT: OnLinkEvent(wcode, static_cast<int>(lParam)); return 0;
    case WM_WIFI_INIT_SET_MODE: OnInitSetMode(wcode); return 0;
    case WM_WIFI_GET_LV_PARAM: OnGetLVParam(wcode, reinterpret_cast<LVParam_t*>(lParam)); return 0;
    case WM_WIFI_STREAM_ERROR: OnStreamError(); return 0;
    case WM_WIFI_SEL_MODE: OnSelMode(wcode, static_cast<int>(lParam)); return 0;
    case WM_WIFI_SEL_LENS_MODE: OnSelLensMode(wcode, static_cast<int>(lParam)); return 0;
    case WM_WIFI_RECORD: OnRecord(wParam != 0); return 0;
    case WM_WIFI_TAKE_PHOTO: OnTakePhoto(); return 0;
    case WM_WIFI_SET_CAP_MODE_COMP: OnSetCapModeComp(wcode); return 0;
    case WM_WIFI_SET_LENS_MODE_COMP: OnSetLensModeComp(wcode, reinterpret_cast<DscParams_t*>(lParam)); return 0;
    case WM_WIFI_SET_RESOLUTION_COMP: OnSetResolutionComp(wcode, reinterpret_cast<DscParams_t*>(lParam)); return 0;
    case WM_WIFI_REC_STARTED: OnRecStarted(wcode, reinterpret_cast<LVParam_t*>(lParam)); return 0;
    case WM_WIFI_REC_STOPPED: OnRecStopped(wcode); return 0;
    case WM_WIFI_PHOTO_TAKEN: OnPhotoTaken(wcode); return 0;
    case WM_WIFI_GOT_PARAMS: OnGotParams(wcode, reinterpret_cast<DscParams_t*>(lParam)); return 0;
    case WM_WIFI_GOT_STATUS: OnGotStatus(wcode, reinterpret_cast<DscStatus_t*>(lParam)); return 0;
    case WM_WIFI_RENDER_WINDOW: OnRenderWindow(wcode); return 0;
    // The values run opposite to a usual flag: 0 means that the stop begins and shows the
    // indicator, 1 means that it has ended and clears it.
    case WM_WIFI_STOPLV_PROGRESS: showProcWnd(PROC_STOP_LV, wParam == 0); return 0;
    default: break;
    }
    return CTabChildWnd::WindowProc(message, wParam, lParam);
}
