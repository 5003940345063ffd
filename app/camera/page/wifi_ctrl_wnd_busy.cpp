// The Wi-Fi page's busy indicator and its own requests: every busy reason has a time-out after
// which the page recovers by itself; the page's own requests are asked once, and the user hears
// of an unanswered one and of a request of theirs that the busy link refused.
#include "app/camera/page/wifi_ctrl_wnd.h"

#include "app/camera/page/wifi_warning.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "resources/string_table.h"

namespace {

// The bit number of a single-bit reason.
uintptr_t BitNumber(uint32_t reason) {
    uintptr_t bit = 0;
    while (bit < 31 && (reason >> bit) != 1u) ++bit;
    return bit;
}

}  // namespace

void CWiFiCtrlWnd::showProcWnd(uint32_t reasons, bool show) {
    LogPrint(1, QIV_HERE, "show(%d) reason:0x%X\n", show ? 1 : 0, reasons);
    for (uintptr_t bit = 0; bit < 32; ++bit) {
        const uint32_t reason = 1u << bit;
        if ((reasons & reason) == 0) continue;
        if (show) {
            SetTimer(kBusyTimerFirst + bit, kBusyTimeoutMs);  // a reason set again starts its time anew
        } else if ((m_procReasons & reason) != 0) {
            KillTimer(kBusyTimerFirst + bit);
        }
    }
    if (show) m_procReasons |= reasons;
    else m_procReasons &= ~reasons;
    if (m_procReasons == 0) {
        if (m_pProcWnd) {
            if (m_pProcWnd->IsWindow()) m_pProcWnd->DestroyWindow();
            m_pProcWnd.reset();
        }
    } else if (!m_pProcWnd) {
        m_pProcWnd = std::make_unique<CProcessing>();
        if (!m_pProcWnd->Show(TopLevelOf(this)->GetWindowRect(), this)) LogPrint(1, QIV_HERE, "no busy indicator\n");
    }
}

void CWiFiCtrlWnd::OnBusyTimeout(uint32_t reason) {
    KillTimer(kBusyTimerFirst + BitNumber(reason));
    if ((m_procReasons & reason) == 0) return;
    LogPrint(1, QIV_HERE, "busy reason 0x%X timed out\n", reason);
    showProcWnd(reason, false);
    // Put back what the request took away, as its failure would have.
    switch (reason) {
    case PROC_REC_START:
    case PROC_REC_STOP:
        KillTimer(kRecordTimer);
        postRender(RTM_TL_SHOW, 0, nullptr);
        setOsdStatus(OS_MovieIdle);
        GetButton(IDC_CAPTURE_MODE).EnableWindow(true);
        GetButton(IDC_CAMERA_MODE).EnableWindow(true);
        m_cbSize.EnableWindow(true);
        break;
    case PROC_CAPTURE: setOsdStatus(OS_PhotoIdle); break;
    default: break;
    }
    showToast(resources::LoadResString(reason == PROC_SOCKET ? 1176 : 1185));
}

void CWiFiCtrlWnd::requestLiveViewParams() { m_pWiFi->GetLiveViewParam(&CWiFiCtrlWnd::_getLVParamCBR, this); }

void CWiFiCtrlWnd::requestParameters() { m_pWiFi->GetParameters(&CWiFiCtrlWnd::_getParamsCBR, this); }

bool CWiFiCtrlWnd::toastRefusal(int code) {
    if (code != kWiFiResultNotQueued || !m_pWiFi->IsConnected()) return false;
    LogPrint(1, QIV_HERE, "refused: the camera is busy\n");
    showToast(resources::LoadResString(kBusyTextId));
    return true;
}

bool CWiFiCtrlWnd::toastModeRefusal(int code) {
    if (toastRefusal(code)) return true;
    // The camera's own answers come as their negated SYN/ACK type, every one of which has the
    // top bit set.
    const bool camera_answered = code != 0 && ((0u - static_cast<uint32_t>(code)) & 0x80000000u) != 0;
    if (!camera_answered || !m_pWiFi->IsConnected()) return false;
    LogPrint(1, QIV_HERE, "mode refused by the camera(0x%08X)\n", static_cast<uint32_t>(code));
    showToast(resources::LoadResString(code == kWiFiResultCameraBusy ? kBusyTextId : 1185));
    return true;
}
