// View controls of the Wi-Fi page: projection and direction selectors, the Control Area dialog,
// dragging the view with the mouse and zooming with the wheel.
#include "app/camera/page/camera_mode.h"
#include "app/camera/page/wifi_ctrl_wnd.h"
#include "app/camera/page/wifi_page_messages.h"
#include "app/camera/page/wifi_view_items.h"
#include "app/viewer/control_dlg.h"
#include "app/render/render_thread.h"
#include "app/render/source_desc.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

namespace {
struct Images {
    int normal, hover, third;
};
// View button pictures by direction 0..5; index 6 for any other.
constexpr Images kVRDirImages[7] = {{475, 476, 476}, {479, 480, 480}, {491, 492, 492}, {487, 488, 488},
                                    {572, 573, 573}, {568, 569, 569}, {475, 476, 476}};
// Directions 4 and 5 have no pictures of their own in this table and use those of direction 0, as
// does the entry for unknown directions.
constexpr Images kDomeDirImages[7] = {{423, 424, 424}, {419, 420, 420}, {431, 432, 432}, {427, 428, 428},
                                      {423, 424, 424}, {423, 424, 424}, {423, 424, 424}};
// About 30 timer ticks a second.
constexpr uint32_t kAutoTurnIntervalMs = 33;
}  // namespace

// Read from the merged parameters, so a mode picked in OnSelLensMode shows here once
// updateDscParams has merged a record that carries it.
uint32_t CWiFiCtrlWnd::cameraMode() const { return m_dscParams.Word(DscParamOffset::kInfo35Current); }

// The renderer writes its answer through the pointer. Presetting the value means fallback comes
// back if nothing is written. The pointer is to a local, so the message has to be sent, not
// posted.
int32_t CWiFiCtrlWnd::queryRender(uint32_t message, int32_t fallback) {
    int32_t value = fallback;
    sendRender(message, &value);
    return value;
}

void CWiFiCtrlWnd::dragView(float dx, float dy) { CRenderThread::DragView(dx, dy); }
void CWiFiCtrlWnd::zoomView(float step) { CRenderThread::Zoom(step); }

// ---- selectors ----

void CWiFiCtrlWnd::_unfoldSelCBR(int item, int value, void* page) {
    postPlain(page, WM_WIFI_SEL_VIEW, static_cast<WPARAM>(item), value);
}

void CWiFiCtrlWnd::_viewDirSelCBR(int item, int value, void* page) {
    postPlain(page, WM_WIFI_SET_VIEW_DIR, static_cast<WPARAM>(item), value);
}

// Makes the unfold button show the projection the renderer is using, by finding its row in the
// mode's item list. In VR with VRExpMode_FishEye the pictures become 463, 465, 465 and the
// disabled one 462. Without a match the buttons stay as they are.
void CWiFiCtrlWnd::updateUnfoldButton() {
    const uint32_t mode = cameraMode();
    if (mode == CameraMode_Front) {
        setSingleGlobalSelectors(false);
        return;
    }
    if (mode != CameraMode_VR && mode != CameraMode_Dome) return;
    const int32_t projection = queryRender(RTM_GET_EXP_MODE, -1);
    const CBalloon::Item_t* items = mode == CameraMode_VR ? WiFiViewItems::kVRUnfold : WiFiViewItems::kSingleGlobalUnfold;
    // The lists carry no count; the empty last row, with picture 0, ends the loop.
    for (; items->image[0] != 0; ++items) {
        if (items->value != projection) continue;
        CBmpButton& button = GetButton(IDC_UNFOLD);
        button.SetImages(CBmpButton::Param_t{"", items->image[0], items->image[1], items->image[2]});
        button.SetDisabledImage(items->image[3], 0);
        showBarButton(IDC_UNFOLD, true);
        showBarButton(IDC_VIEW, true);
        showBarButton(IDC_RESET, true);
        showBarButton(IDC_CONTROL_AREA, true);
        return;
    }
}

// Sets the direction button's pictures and the choices its balloon offers. Pass -1 to use the
// renderer's direction, or a direction just chosen to show it without asking.
void CWiFiCtrlWnd::updateViewDirButton(int direction) {
    const uint32_t mode = cameraMode();
    if (mode == CameraMode_Front) return;
    if (mode != CameraMode_VR && mode != CameraMode_Dome) {
        m_balloons[3]->SetItems(nullptr);
        return;
    }
    if (direction == -1) direction = queryRender(RTM_GET_VIEW_DIR, -1);
    // Anything outside 0 to 5 falls to entry 6, so an unknown direction cannot index past the
    // table. Direction 2 in VR gives 491, 492, 492.
    const Images& images = (mode == CameraMode_VR ? kVRDirImages : kDomeDirImages)[direction >= 0 && direction <= 5 ? direction : 6];
    CBmpButton& button = GetButton(IDC_VIEW);
    button.SetImages(CBmpButton::Param_t{"", images.normal, images.hover, images.third});
    button.SetDisabledImage(422, RGB(0x28, 0x28, 0x28));
    // The renderer says which directions can be used now: 1 stands for all six, 2 and 3 for one
    // pair each. VR has a single pair for any value but 1; in Dome mode an unlisted value keeps
    // the present choices.
    const int32_t set = queryRender(RTM_GET_VIEW_DIR_SET, -1);
    if (mode == CameraMode_VR) {
        m_balloons[3]->SetItems(set == 1 ? WiFiViewItems::kVRSixDirections : WiFiViewItems::kVRDirectionPair);
    } else if (set == 1) {
        m_balloons[3]->SetItems(WiFiViewItems::kSixDirections);
    } else if (set == 2) {
        m_balloons[3]->SetItems(WiFiViewItems::kLCDPair);
    } else if (set == 3) {
        m_balloons[3]->SetItems(WiFiViewItems::kFrontLensPair);
    }
}

// Applies the projection, then makes the direction fit it, as the new projection may allow only a
// pair of directions. The buttons are updated last, from the resulting state.
void CWiFiCtrlWnd::OnSelView(int, int value) {
    const uint32_t mode = cameraMode();
    if (mode == CameraMode_VR) postRender(RTM_SET_VR_EXP_MODE, static_cast<uintptr_t>(value), nullptr);
    else if (mode == CameraMode_Dome) postRender(RTM_SET_SG_EXP_MODE, static_cast<uintptr_t>(value), nullptr);
    updateUnfoldButton();

    const int32_t direction = queryRender(RTM_GET_VIEW_DIR, ViewDir_LCDUp);
    const int32_t set = queryRender(RTM_GET_VIEW_DIR_SET, -1);
    int32_t moved = direction;
    // A direction outside the pair moves to its counterpart: with set 2, ViewDir_Down becomes
    // ViewDir_LCDDown. Both logo directions go to the upper one of the pair.
    if (set == 2) {
        if (direction == ViewDir_Up || direction == ViewDir_LogoUp || direction == ViewDir_LogoDown) moved = ViewDir_LCDUp;
        else if (direction == ViewDir_Down) moved = ViewDir_LCDDown;
    } else if (set == 3) {
        if (direction == ViewDir_LCDUp || direction == ViewDir_LogoUp || direction == ViewDir_LogoDown) moved = ViewDir_Up;
        else if (direction == ViewDir_LCDDown) moved = ViewDir_Down;
    }
    // Posted only if the direction was not already in the allowed pair.
    if (moved != direction) postRender(RTM_SET_VIEW_DIR, static_cast<uintptr_t>(moved), nullptr);

    updateViewDirButton(queryRender(RTM_GET_VIEW_DIR, moved));
    layoutLiveView(-1);
}

void CWiFiCtrlWnd::OnSetViewDir(int item, int value) {
    LogPrint(1, QIV_HERE, "index:%d\n", item);
    if (cameraMode() != CameraMode_Front) {
        postRender(RTM_SET_VIEW_DIR, static_cast<uintptr_t>(value), nullptr);
        postRender(RTM_RENDER, 0, nullptr);
    }
    // Uses the chosen value directly instead of asking the renderer.
    updateViewDirButton(value);
}

// ---- Control Area ----

void CWiFiCtrlWnd::_ctrlDlgCBR(int code, int value, platform::ui::Window* page) {
    if (page) page->PostMessage(WM_WIFI_VIEW_CONTROL, static_cast<WPARAM>(code), value);
}

void CWiFiCtrlWnd::openControlDlg() {
    // One panel at a time; a second request leaves the open one alone.
    if (m_pControlDlg) return;
    // The panel deletes itself when its window is destroyed.
    m_pControlDlg.Adopt(new CControlDlg(cameraMode() != CameraMode_VR ? 1 : 0, m_nAutoTurnSpeed,
                                        &CWiFiCtrlWnd::_ctrlDlgCBR, this));
}

void CWiFiCtrlWnd::closeControlDlg() { m_pControlDlg.Close(); }

void CWiFiCtrlWnd::restoreSavedProjection() {
    // -1 means that nothing is saved. Resetting to it below makes a second call harmless, as when
    // adjusting is switched off and the panel then closes.
    if (m_nSavedProjection == -1) return;
    postRender(RTM_SET_SG_EXP_MODE, static_cast<uintptr_t>(m_nSavedProjection), nullptr);
    m_nSavedProjection = -1;
}

// Handles the panel's events. Those that change the picture leave the switch by break and share
// the render request at the end; code 8 and unknown codes return before it.
void CWiFiCtrlWnd::OnViewControl(int code, int value) {
    switch (code) {
    case 1: postRender(RTM_RESET_VIEW, 0, nullptr); [[fallthrough]];
    case 0:
        m_pControlDlg.Forget();  // it is ending and deletes itself
        restoreSavedProjection();
        break;
    case 2: dragView(-1.0f, 0.0f); break;
    case 3: dragView(1.0f, 0.0f); break;
    case 4: dragView(0.0f, -1.0f); break;
    case 5: dragView(0.0f, 1.0f); break;
    case 6:
        postRender(RTM_RESET_VIEW, 0, nullptr);
        if (m_nAutoTurnSpeed != 0) {
            m_nAutoTurnSpeed = 0;
            KillTimer(kAutoTurnTimer);
        }
        break;
    case 7:
        if (value) {
            // Kept until the adjusting view ends, by value 0 here or by the panel closing. While
            // it is set, the mouse wheel zooms.
            m_nSavedProjection = queryRender(RTM_GET_EXP_MODE, -1);
            postRender(RTM_SET_SG_EXP_MODE, SGExpMode_Adjust, nullptr);
        } else {
            restoreSavedProjection();
        }
        break;
    case 8:
        // Tests the old speed, so going from 1 to 2 keeps the running timer and only 0 to non-zero
        // needs a new one. A value of 0 stops it below in either case.
        if (m_nAutoTurnSpeed == 0) SetTimer(kAutoTurnTimer, kAutoTurnIntervalMs);
        m_nAutoTurnSpeed = value;
        if (value == 0) KillTimer(kAutoTurnTimer);
        return;
    case 9: zoomView(0.005f); break;
    case 10: zoomView(-0.005f); break;
    default: return;
    }
    postRender(RTM_RENDER, 0, nullptr);
}

// ---- mouse ----

void CWiFiCtrlWnd::onLButtonDown(Point point) {
    // The tiles are tested in screen coordinates, while the drag works in client coordinates.
    const Point screen = ClientToScreen(point);
    static constexpr HolderClickCB kClicks[3] = {&CWiFiCtrlWnd::_recTileCBR, &CWiFiCtrlWnd::_recStopTileCBR,
                                                 &CWiFiCtrlWnd::_photoTileCBR};
    for (size_t i = 0; i < m_tiles.size(); ++i) {
        // Tile i goes with callback i, so the order of the tiles matters and there may be no more
        // than three. A tile that takes the click prevents a drag from starting.
        if (m_tiles[i]->OnClick(&screen, kClicks[i], this)) {
            postRender(RTM_RENDER, 0, nullptr);
            return;
        }
    }
    m_ptDragOrigin = point;
    // With the capture held, the drag continues when the pointer leaves the window.
    SetCapture();
}

void CWiFiCtrlWnd::onMouseMove(uint32_t flags, Point point) {
    const Point screen = ClientToScreen(point);
    for (auto& tile : m_tiles) {
        if (tile->OnMouseMove(&screen)) {
            postRender(RTM_RENDER, 0, nullptr);
            return;
        }
    }
    if (!HasCapture() || !(flags & MK_LBUTTON)) return;
    const int dx = point.x - m_ptDragOrigin.x;
    const int dy = point.y - m_ptDragOrigin.y;
    // Moving the origin makes each step relative to the last one: from x 100 to 110 and then 115
    // drags by 10 and then 5.
    m_ptDragOrigin = point;
    dragView(static_cast<float>(dx), static_cast<float>(dy));
    postRender(RTM_RENDER, 0, nullptr);
}

void CWiFiCtrlWnd::onLButtonUp() {
    if (HasCapture()) ReleaseCapture();
    m_ptDragOrigin = Point{0, 0};
}

void CWiFiCtrlWnd::onMouseWheel(int delta) {
    // The wheel works only while a projection is saved, that is during the panel's adjusting view.
    // The step ignores how far the wheel turned and is 20 times that of the panel's zoom events.
    if (m_nSavedProjection == -1) return;
    zoomView(delta > 0 ? 0.1f : -0.1f);
    postRender(RTM_RENDER, 0, nullptr);
}
