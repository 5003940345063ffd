// The camera settings of the Wi-Fi page: capture mode, camera mode and picture size.
#include <cstring>
#include <iterator>
#include <memory>

#include "app/camera/page/camera_mode.h"
#include "app/camera/page/wifi_ctrl_wnd.h"

#include <utility>
#include "app/camera/page/wifi_page_messages.h"
#include "app/camera/page/wifi_view_items.h"
#include "app/render/source_desc.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "resources/string_table.h"

namespace {
// {text id, key} of the size lists.
constexpr int kMk1Movie[][2] = {{1145, 22}, {1141, 31}, {1146, 34}, {1147, 19}, {1148, 15}};
constexpr int kMk1Still[][2] = {{1126, 59}, {1131, 54}, {1129, 51}};
constexpr int kMk2Movie[][2] = {{1136, 42}, {1138, 41}, {1140, 39}, {1142, 40},
                                {1143, 30}, {1144, 23}, {1147, 19}, {1148, 15}};
constexpr int kMk2Still[][2] = {{1127, 57}, {1132, 53}, {1129, 51}};

// Third generation: {bit, text id, key}.
constexpr int kMk3Movie[][3] = {{44, 1133, 44}, {43, 1134, 43}, {45, 1135, 45}, {47, 1136, 47},
                                {48, 1139, 48}, {31, 1141, 31}, {40, 1142, 40}, {32, 1142, 32},
                                {30, 1143, 30}, {23, 1144, 23}, {19, 1147, 19}};
// Still keys here are the bit plus 49, so bit 29 gives 78 and bit 8 gives 57, while movie keys
// equal their bit. The still keys therefore start above the highest movie key, 48, and
// findSizeByKey can look up both kinds by key alone.
constexpr int kMk3Still[][3] = {{29, 1121, 78}, {28, 1122, 77}, {27, 1124, 76}, {15, 1123, 64},
                                {13, 1125, 62}, {8, 1128, 57},  {9, 1130, 58}};

// Compares whole values, so a combination of these flags does not count as movie. Whatever is not
// listed, 0 included, is treated as still by the callers.
bool isMovieMode(uint32_t value) { return value == 0x40 || value == 0x2000 || value == 0x8000 || value == 0x10000; }

// True when value is exactly one of the listed bits. This is equality, not a mask test: for {31,
// 32} the value 1 << 31 matches, but 0 or both bits together do not. The shift is 64-bit because
// callers list bits up to 42.
template <size_t N>
bool bitIn(uint64_t value, const int (&bits)[N]) {
    for (int bit : bits)
        if (value == (uint64_t{1} << bit)) return true;
    return false;
}
}  // namespace

// Turns the key stored with a list item back into its table row; the first match wins. out may be
// null when only the existence matters, and it is left untouched when nothing matches.
bool CWiFiCtrlWnd::findSizeByKey(int key, SizeEntry_t* out) {
    for (const SizeEntry_t& row : SizeTable()) {
        if (row.key == key) {
            if (out) *out = row;
            return true;
        }
    }
    return false;
}

// Here bit is the whole mask as parameter 11 holds it, not a bit number. The isMovie test is
// needed because still sizes have a parameter of their own, 10, and the same mask can occur there.
bool CWiFiCtrlWnd::findMovieSize(uint64_t bit, SizeEntry_t* out) {
    for (const SizeEntry_t& row : SizeTable()) {
        if (row.isMovie && row.sizeBit == bit) {
            if (out) *out = row;
            return true;
        }
    }
    return false;
}

bool CWiFiCtrlWnd::findStillSize(uint32_t bit, SizeEntry_t* out) {
    for (const SizeEntry_t& row : SizeTable()) {
        if (!row.isMovie && row.sizeBit == bit) {
            if (out) *out = row;
            return true;
        }
    }
    return false;
}

// Replaces the whole list and with it the selection, so updateDscParams has to select the current
// size again afterwards.
void CWiFiCtrlWnd::fillSizeList(const int (*rows)[2], size_t count) {
    m_cbSize.ResetContent();
    for (size_t i = 0; i < count; ++i) {
        const int index = m_cbSize.AddString(resources::LoadResString(static_cast<uint32_t>(rows[i][0])));
        // The key travels with the item, under the index AddString returned and not under i, so
        // reading it back does not depend on where the list placed the item.
        m_cbSize.SetItemData(index, static_cast<uintptr_t>(rows[i][1]));
    }
}

// The single-global unfold and direction selectors of the older cameras (and of Dome mode), with
// the four view buttons.
void CWiFiCtrlWnd::setSingleGlobalSelectors(bool shown) {
    m_balloons[2]->SetItems(shown ? WiFiViewItems::kSingleGlobalUnfold : nullptr);
    m_balloons[3]->SetItems(shown ? WiFiViewItems::kSixDirections : nullptr);
    showBarButton(IDC_UNFOLD, shown);
    showBarButton(IDC_VIEW, shown);
    showBarButton(IDC_RESET, shown);
    showBarButton(IDC_CONTROL_AREA, shown);
}

// Fills the list from a fixed table and returns which kind it holds, 0 for movie and 1 for still.
// updateDscParams needs that to know whether parameter 11 or 10 has the current size.
int CWiFiCtrlWnd::updateDscParamsMk1(const DscParams_t* stored) {
    const bool movie = isMovieMode(stored->Word(DscParamOffset::kInfo18Current));
    if (movie) fillSizeList(kMk1Movie, std::size(kMk1Movie));
    else fillSizeList(kMk1Still, std::size(kMk1Still));
    // The selectors depend on the current size: movie bit 31 or 32, or still bit 10, shows them. A
    // movie value of 1 << 34, for example, clears both balloons and hides the four buttons.
    const bool square = movie ? bitIn(stored->Word64(DscParamOffset::kInfo11Current), {31, 32})
                              : bitIn(stored->Word(DscParamOffset::kInfo10Current), {10});
    setSingleGlobalSelectors(square);
    showBarButton(IDC_CAMERA_MODE, false);
    return movie ? 0 : 1;
}

int CWiFiCtrlWnd::updateDscParamsMk2(const DscParams_t* stored) {
    const bool movie = isMovieMode(stored->Word(DscParamOffset::kInfo18Current));
    if (movie) fillSizeList(kMk2Movie, std::size(kMk2Movie));
    else fillSizeList(kMk2Still, std::size(kMk2Still));
    // Movie bits 39 to 42 are the keys of the first four rows of the list, so picking one of those
    // shows the selectors and picking key 30 or lower hides them. For stills it is bit 8, whose
    // key is 57.
    const bool square = movie ? bitIn(stored->Word64(DscParamOffset::kInfo11Current), {39, 40, 41, 42})
                              : bitIn(stored->Word(DscParamOffset::kInfo10Current), {8});
    setSingleGlobalSelectors(square);
    showBarButton(IDC_CAMERA_MODE, false);
    return movie ? 0 : 1;
}

// Unlike the two older generations, the selectors follow the camera mode and not the size, and the
// list is cut down to what the camera reports as supported. The return value has the same meaning,
// 0 movie and 1 still.
int CWiFiCtrlWnd::updateDscParamsMk3(const DscParams_t* stored) {
    const bool movie = isMovieMode(stored->Word(DscParamOffset::kInfo18Current));
    const uint32_t mode = stored->Word(DscParamOffset::kInfo35Current);
    switch (mode) {
    case CameraMode_VR:
        m_balloons[2]->SetItems(WiFiViewItems::kVRUnfold);
        m_balloons[3]->SetItems(WiFiViewItems::kVRSixDirections);
        showBarButton(IDC_UNFOLD, true);
        showBarButton(IDC_VIEW, true);
        showBarButton(IDC_RESET, true);
        // updateUnfoldButton shows this button again when it finds the renderer's projection in
        // its list.
        showBarButton(IDC_CONTROL_AREA, false);
        break;
    case CameraMode_Front: setSingleGlobalSelectors(false); break;
    case CameraMode_Dome: setSingleGlobalSelectors(true); break;
    // An unlisted mode leaves the selectors as they were.
    default: break;
    }

    const uint32_t unfold = stored->Word(DscParamOffset::kInfo28UnfoldMode);
    // Values with the top bit set choose a VR projection, the small ones a single-global one, so
    // at most one of the two is set. With both at -1 nothing is posted and the renderer keeps its
    // projection.
    int sg = -1;
    int vr = -1;
    switch (unfold) {
    case UNFOLD_MODE_FRONT: sg = SGExpMode_Front169; break;
    case 2: sg = SGExpMode_Seg; break;
    case 3: sg = SGExpMode_Ring; break;
    case 4: sg = SGExpMode_Dome; break;
    case 5: sg = SGExpMode_Panorama; break;
    case UNFOLD_MODE_INDOME: sg = SGExpMode_MagicFlat; break;
    case 0x80000000u: vr = VRExpMode_EqRect; break;
    case 0x80000001u: vr = VRExpMode_LittlePlanet; break;
    case 0x80000002u: vr = VRExpMode_FishEye; break;
    case 0x80000003u: vr = VRExpMode_MagicFlat; break;
    default: break;
    }
    if (sg >= 0) postRender(RTM_SET_SG_EXP_MODE, static_cast<uintptr_t>(sg), nullptr);
    if (vr >= 0) postRender(RTM_SET_VR_EXP_MODE, static_cast<uintptr_t>(vr), nullptr);

    m_cbSize.ResetContent();
    if (movie) {
        const uint64_t supported = stored->Word64(DscParamOffset::kInfo11Supported);
        // Rows for bits 40 and 32 share text 1142, so if both are supported the items read alike
        // and only the key tells them apart. The mask must be 64-bit, as rows go up to bit 48.
        for (const auto& row : kMk3Movie) {
            if (!(supported & (uint64_t{1} << row[0]))) continue;
            const int index = m_cbSize.AddString(resources::LoadResString(static_cast<uint32_t>(row[1])));
            m_cbSize.SetItemData(index, static_cast<uintptr_t>(row[2]));
        }
    } else {
        // A 32-bit word is enough here, the highest still bit in the table being 29.
        const uint32_t supported = stored->Word(DscParamOffset::kInfo10Supported);
        for (const auto& row : kMk3Still) {
            if (!(supported & (uint32_t{1} << row[0]))) continue;
            const int index = m_cbSize.AddString(resources::LoadResString(static_cast<uint32_t>(row[1])));
            m_cbSize.SetItemData(index, static_cast<uintptr_t>(row[2]));
        }
    }

    // The direction goes back to the mode's default each time a record is applied, not just when
    // the mode has changed.
    if (mode == CameraMode_VR || mode == CameraMode_Dome) {
        postRender(RTM_SET_VIEW_DIR, ViewDir_LCDUp, nullptr);
        showBarButton(IDC_CAMERA_MODE, true);
    } else if (mode == CameraMode_Front) {
        postRender(RTM_SET_VIEW_DIR, ViewDir_Up, nullptr);
        showBarButton(IDC_CAMERA_MODE, true);
    }
    return movie ? 0 : 1;
}

// Merges the record into the page's copy first and rebuilds from that copy, since the capture
// mode, the current size and the supported sizes are all read together. A null record changes
// nothing.
void CWiFiCtrlWnd::updateDscParams(const DscParams_t* record) {
    if (!record) return;
    MergeDscParams(m_dscParams, *record);

    int list = 0;
    switch (m_pWiFi->GetProduct()) {
    case 0: list = updateDscParamsMk1(&m_dscParams); break;
    case 1: list = updateDscParamsMk2(&m_dscParams); break;
    case 2: list = updateDscParamsMk3(&m_dscParams); break;
    // The record is already merged at this point, but the list, its selection and the buttons stay
    // as they were.
    default: LogPrint(1, QIV_HERE, "Unknown product\n"); return;
    }

    if (m_cbSize.GetCount() > 0) {
        SizeEntry_t row{};
        // Goes from the current mask to a table row, and from its key to a list position. If the
        // row found has key 31, the first generation's movie list selects item 1.
        const bool found =
            list == 0 ? findMovieSize(m_dscParams.Word64(DscParamOffset::kInfo11Current), &row)
                      : findStillSize(m_dscParams.Word(DscParamOffset::kInfo10Current), &row);
        int selection = -1;
        if (found) {
            for (int i = 0; i < m_cbSize.GetCount(); ++i) {
                if (m_cbSize.GetItemData(i) == static_cast<uintptr_t>(row.key)) {
                    selection = i;
                    break;
                }
            }
        }
        // Stays -1, no selection, when the current size is not in the table or its key is not in
        // this list.
        m_cbSize.SetCurSel(selection);
    }
    showBarButton(IDC_CAPTURE_MODE, true);
    m_cbSize.ShowWindow(true);
}


// Any mode other than DM_MOVIE gets the still pictures. The disabled picture is set separately and
// must follow the mode too.
void CWiFiCtrlWnd::setCaptureModeImages(int mode) {
    CBmpButton::Param_t param;
    if (mode == DM_MOVIE) param = {"", 252, 253, 253};
    else param = {"", 256, 257, 257};
    CBmpButton& button = GetButton(IDC_CAPTURE_MODE);
    button.SetImages(param);
    button.SetDisabledImage(mode == DM_MOVIE ? 251 : 255, 0);
}

// ---- callbacks ----

void CWiFiCtrlWnd::_setModeCBR(int code, void* page) {
    if (code != 0) LogPrint(1, QIV_HERE, "err:%d\n", code);
    // The result is only posted; OnSetCapModeComp does the work when the page handles the message.
    postPlain(page, WM_WIFI_SET_CAP_MODE_COMP, static_cast<WPARAM>(code));
}

void CWiFiCtrlWnd::_cameraModeCBR(int code, const DscParams_t* record, void* page) {
    // The record is posted as a heap copy, which OnSetLensModeComp takes over and frees. The two
    // callbacks below work the same way with their own handlers.
    postCopy(page, WM_WIFI_SET_LENS_MODE_COMP, static_cast<WPARAM>(code), record);
}

void CWiFiCtrlWnd::_resolutionCBR(int code, const DscParams_t* record, void* page) {
    postCopy(page, WM_WIFI_SET_RESOLUTION_COMP, static_cast<WPARAM>(code), record);
}

void CWiFiCtrlWnd::_getParamsCBR(int code, const DscParams_t* record, void* page) {
    postCopy(page, WM_WIFI_GOT_PARAMS, static_cast<WPARAM>(code), record);
}

void CWiFiCtrlWnd::_modeSelCBR(int item, int value, void* page) {
    postPlain(page, WM_WIFI_SEL_MODE, static_cast<WPARAM>(item), value);
}

void CWiFiCtrlWnd::_cameraModeSelCBR(int item, int value, void* page) {
    postPlain(page, WM_WIFI_SEL_LENS_MODE, static_cast<WPARAM>(item), value);
}

// ---- handlers ----

void CWiFiCtrlWnd::OnSelMode(int, int value) {
    // The status reply after a reconnection posted this to apply the page's mode again.
    m_bModeReapplying = std::exchange(m_bModeReapplyPosted, false);
    // The flag above is used up even when there is no link, so a posted reapplication counts once.
    if (!m_pWiFi->IsConnected()) return;
    // A refused change leaves the page in the mode the camera is in.
    if (!m_pWiFi->SetMode(value, &CWiFiCtrlWnd::_setModeCBR, this)) {
        retryReappliedMode();
        return;
    }
    // Set as soon as the request is accepted, before the camera answers. The progress window shown
    // next is taken down by OnSetCapModeComp.
    m_nCaptureMode = value;
    showProcWnd(PROC_SET_MODE, true);
    if (value == DM_MOVIE) {
        setOsdStatus(OS_MovieIdle);
        setCaptureModeImages(DM_MOVIE);
    } else if (value == DM_STILL) {
        setOsdStatus(OS_PhotoIdle);
        setCaptureModeImages(DM_STILL);
    } else {
        setOsdStatus(OS_None);
    }
}

void CWiFiCtrlWnd::OnSetCapModeComp(int code) {
    LogPrint(1, QIV_HERE, "err:%d\n", code);
    // A refusal of the mode applied after a reconnection (the link still busy with another
    // request, or the camera busy) is asked again a moment later, not shown.
    const bool retried = isBusyRefusal(code) && retryReappliedMode();
    if (code == 0) requestLiveViewParams();
    else if (code == kWiFiResultTimeout) showToast(resources::LoadResString(kNoAnswerTextId));
    else if (!retried) toastModeRefusal(code);
    // Runs for each result, a retried one included, or the progress window would stay up.
    showProcWnd(PROC_SET_MODE, false);
}

// Sends parameter 35 alone. The selectors and the size list change only when the answer reaches
// OnSetLensModeComp.
void CWiFiCtrlWnd::OnSelLensMode(int, int value) {
    if (!m_pWiFi->IsConnected()) return;
    DscParams_t record = MakeDscParams(35);
    record.SetWord(DscParamOffset::kInfo35Current, static_cast<uint32_t>(value));
    KillTimer(kAutoTurnTimer);
    // Must go to 0 together with the timer, because OnViewControl starts the timer again only from
    // speed 0.
    m_nAutoTurnSpeed = 0;
    if (m_pWiFi->SetParameter(&record, &CWiFiCtrlWnd::_cameraModeCBR, this)) showProcWnd(PROC_CAMERA_MODE, true);
}

void CWiFiCtrlWnd::OnSetLensModeComp(int code, DscParams_t* record) {
    // Taking ownership first frees the record on each path, also when the link is gone or the code
    // is an error.
    std::unique_ptr<DscParams_t> owned(record);
    LogPrint(1, QIV_HERE, "err:%d\n", code);
    if (m_pWiFi->IsConnected() && code == 0 && owned) {
        updateDscParams(owned.get());
        requestLiveViewParams();
    }
    toastRefusal(code);
    showProcWnd(PROC_CAMERA_MODE, false);
}

// Translates the selected item back into a parameter: item data to key, key to table row, row to
// parameter 11 for movie or 10 for still. Nothing is sent without a selection, a known key and a
// link.
void CWiFiCtrlWnd::OnSizeSelChange() {
    const int index = m_cbSize.GetCurSel();
    if (index < 0) return;
    SizeEntry_t row{};
    if (!findSizeByKey(static_cast<int>(m_cbSize.GetItemData(index)), &row) || !m_pWiFi->IsConnected()) return;
    DscParams_t record = MakeDscParams(row.isMovie ? 11 : 10);
    if (row.isMovie) record.SetWord64(DscParamOffset::kInfo11Current, row.sizeBit);
    else record.SetWord(DscParamOffset::kInfo10Current, static_cast<uint32_t>(row.sizeBit));
    if (m_pWiFi->SetParameter(&record, &CWiFiCtrlWnd::_resolutionCBR, this)) showProcWnd(PROC_RESOLUTION, true);
}

void CWiFiCtrlWnd::OnSetResolutionComp(int code, DscParams_t* record) {
    // Owned from here on, so a refused change frees its record too.
    std::unique_ptr<DscParams_t> owned(record);
    LogPrint(1, QIV_HERE, "err:%d\n", code);
    if (code == 0 && owned) {
        updateDscParams(owned.get());
        requestLiveViewParams();
    }
    toastRefusal(code);
    showProcWnd(PROC_RESOLUTION, false);
}

void CWiFiCtrlWnd::OnGotParams(int code, DscParams_t* record) {
    // Has to come before the connection test, which would otherwise return without freeing the
    // record.
    std::unique_ptr<DscParams_t> owned(record);
    if (!m_pWiFi->IsConnected()) return;
    if (code == kWiFiResultTimeout) {
        LogPrint(1, QIV_HERE, "parameters not answered\n");
    } else if (code == 0 && owned) {
        // The merge must come first: both button updates read the camera mode from the merged
        // parameters, and they replace selector choices set here. The -1 makes updateViewDirButton
        // ask the renderer for the direction.
        updateDscParams(owned.get());
        updateUnfoldButton();
        updateViewDirButton(-1);
    }
}
