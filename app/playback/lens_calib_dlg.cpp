/*
 * Tunes lens values live while keeping two copies of the profile's settings: m_opening, not
 * written after construction, and m_current, which takes the edits. Slider messages, condition
 * picks and the default button end in SetRadius and SetStitchPos, which give a value to the
 * renderer, post a render and store it in the current set. OK saves m_current, while Cancel
 * replays the opening set to the renderer. The profile must be loaded before the window is
 * created, because OnInitDialog places its controls from the loaded sets. Both endings pass
 * through m_bEnded and finish with DestroyWindow.
 */
#include "app/playback/lens_calib_dlg.h"

#include <algorithm>

#include "ui/dialog_placement.h"
#include "app/playback/render_calls.h"
#include "app/render/render_messages.h"
#include "common/base/debug_log.h"
#include "platform/profile/profile.h"
#include "resources/string_table.h"
#include "ui/png_resource.h"
#include "ui/ui_draw.h"
#include "ui/ui_text.h"

namespace {

constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kBand = RGB(0x28, 0x28, 0x28);
constexpr COLORREF kBandText = RGB(0xC8, 0xC8, 0xC8);
constexpr COLORREF kTrack = RGB(0x78, 0x78, 0x78);
constexpr uint32_t kLineFormat = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;

constexpr int kBackgroundPng = 561;
constexpr int kKnobPng = 509;

}  // namespace

CLensCalibDlg::CLensCalibDlg(Callback callback, platform::ui::Window* owner)
    : CBaseDlg(owner), m_callback(callback), m_pOwner(owner) {
    LoadProfile();
    // Copied before the window exists, so that no edit can reach the values Cancel goes back to.
    m_opening = m_current;
    Create();
}

CLensCalibDlg::~CLensCalibDlg() {
    if (IsWindow()) DestroyWindow();
}

void CLensCalibDlg::LoadProfile() {
    platform::Profile profile;
    m_current.Load(profile);
}

bool CLensCalibDlg::SaveProfile() {
    platform::Profile profile;
    return m_current.Save(profile);
}

// The set follows m_current.condition, so a change of condition redirects later reads and writes
// to another set.
LensAdjust_t& CLensCalibDlg::CurrentSet() { return m_current.sets[static_cast<size_t>(m_current.condition)]; }

// Uses the condition of the opening copy, so the answer stays the same whatever condition is
// picked later.
const LensAdjust_t& CLensCalibDlg::OpeningSet() const { return m_opening.sets[static_cast<size_t>(m_opening.condition)]; }

// An id other than the two lens ids gives the stitch slider.
CSeekBar& CLensCalibDlg::GetSlider(int id) {
    return id == IDC_LENS_A ? m_sbLensA : id == IDC_LENS_B ? m_sbLensB : m_sbStitch;
}

// The value is passed on and stored as it comes, without a range check. It lands in the set of the
// condition picked at that moment, so the condition has to be changed before this is called.
void CLensCalibDlg::SetRadius(bool lensA, int32_t value) {
    CLensAdjustment::ApplyRadius(lensA ? 0 : 1, value);
    playback::PostRender(RTM_RENDER);
    (lensA ? CurrentSet().radiusA : CurrentSet().radiusB) = value;
}

void CLensCalibDlg::SetStitchPos(int32_t value) {
    CLensAdjustment::ApplyStitchPos(value);
    playback::PostRender(RTM_RENDER);
    CurrentSet().stitchPos = value;
}

bool CLensCalibDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    // The picture has to be loaded first: it gives the window its shape here and is drawn again at
    // each paint.
    LoadPngResource(kBackgroundPng, m_imgBackground, true);
    // The panel's outline is its picture's: pixels of alpha 0 are outside the window.
    SetShapeFromAlpha(m_imgBackground);
    MoveWindow(CentredOver(GetParent(), kWidth, kHeight, Unparented::Screen));

    m_btnClose.Create({"", 285, 286, 286}, WS_CHILD | WS_VISIBLE, Rect{300, 9, 308, 17}, this, IDCANCEL);
    const std::string defaultText = resources::LoadResString(1061);
    const std::string okText = resources::LoadResString(1062);
    if (m_btnDefault.Create({defaultText.c_str(), 263, 264, 264}, WS_CHILD | WS_VISIBLE, Rect{130, 290, 214, 314}, this, IDC_DEFAULT))
        m_btnDefault.SetTextColors(kWhite, kWhite, kWhite);
    if (m_btnOK.Create({okText.c_str(), 263, 264, 264}, WS_CHILD | WS_VISIBLE, Rect{224, 290, 308, 314}, this, IDOK))
        m_btnOK.SetTextColors(kWhite, kWhite, kWhite);

    // One row per slider, so that the three share the same creation code and differ only in place,
    // background, maximum and starting value.
    struct SliderSpec { CSeekBar* bar; int id; Rect rect; COLORREF background; uint16_t maximum; int32_t value; };
    const LensAdjust_t& set = CurrentSet();
    for (const SliderSpec& s : {SliderSpec{&m_sbLensA, IDC_LENS_A, Rect{130, 140, 298, 158}, RGB(0xFA, 0xFA, 0xFA), 100, set.radiusA},
                                SliderSpec{&m_sbLensB, IDC_LENS_B, Rect{130, 170, 298, 188}, RGB(0xF7, 0xF7, 0xF7), 100, set.radiusB},
                                SliderSpec{&m_sbStitch, IDC_STITCH, Rect{20, 235, 298, 253}, RGB(0xF0, 0xF0, 0xF0), 20, set.stitchPos}}) {
        CSeekBar::Param_t param;
        param.markers = 0;
        param.knob = kKnobPng;
        param.track = kTrack;
        param.background = s.background;
        // A slider that cannot be created is skipped and the dialog still opens; applyCurrentSet
        // therefore checks IsWindow before it moves one.
        if (!s.bar->Create(param, WS_CHILD | WS_VISIBLE, s.rect, this, s.id)) continue;
        s.bar->SetRange(0, s.maximum);
        // Clamped before the cast, as -1 would otherwise become 65535. A stitch position of 35 is
        // shown at 20, but the clamp itself leaves the stored 35 alone.
        s.bar->SetPos(static_cast<uint16_t>(std::clamp<int32_t>(s.value, 0, s.maximum)));
    }

    const std::string flowText = resources::LoadResString(1305);
    if (m_rbOpticalFlow.Create({flowText.c_str(), RGB(0xED, 0xED, 0xED), 522, 524}, WS_CHILD | WS_VISIBLE,
                               Rect{20, 255, 300, 280}, this, IDC_OPTICAL_FLOW)) {
        m_rbOpticalFlow.SetTextColors(kBlack, kBlack);
        int32_t flow = 0;
        // Sent rather than posted, since the answer is read on the next line. If nothing is
        // written, flow stays 0 and the switch shows unchecked.
        playback::SendRender(RTM_GET_OPTICAL_FLOW_STITCH, &flow);
        m_rbOpticalFlow.SetCheck(flow != 0 ? 1 : 0);
    }

    if (m_cbCondition.Create(WS_CHILD | WS_VISIBLE, Rect{20, 65, 298, 90}, this, IDC_CONDITION)) {
        // The order of these strings matters: the index of an entry is used directly as the
        // condition number, 0 to 3.
        for (uint32_t id = 1281; id <= 1284; ++id) m_cbCondition.AddString(resources::LoadResString(id));
        const int32_t c = m_current.condition;
        // A condition outside 1 to 3 selects the first entry.
        m_cbCondition.SetCurSel(c == 1 || c == 2 || c == 3 ? c : 0);
    }
    ShowWindow(true);
    return true;
}

void CLensCalibDlg::onPaint() {
    auto dc = BeginPaint();
    if (!dc) return;
    // Without a picture the texts and bands are still drawn.
    if (!m_imgBackground.IsNull()) DrawImage(*dc, m_imgBackground, Rect{0, 0, kWidth, kHeight}, true);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(kWhite);
    DrawUIText(*dc, resources::LoadResString(1279), Rect{0, 0, kWidth, 20}, kLineFormat | DT_CENTER, 0, 0);

    struct Band { Rect rect; uint32_t text; };
    for (const Band& band : {Band{Rect{20, 40, 298, 60}, 1280}, Band{Rect{20, 115, 298, 135}, 1285}, Band{Rect{20, 210, 298, 230}, 1288}}) {
        FillRoundRect(*dc, band.rect, kBand);
        // Set on each pass because the title before the bands is white; the two lens labels after
        // them switch to black.
        dc->SetTextColor(kBandText);
        DrawUIText(*dc, resources::LoadResString(band.text), Rect{band.rect.left + 5, band.rect.top, band.rect.right, band.rect.bottom},
                   kLineFormat | DT_LEFT, 1, 0);
    }
    dc->SetTextColor(kBlack);
    DrawUIText(*dc, resources::LoadResString(1286), Rect{20, 140, 130, 158}, kLineFormat | DT_LEFT, 0, 0);
    DrawUIText(*dc, resources::LoadResString(1287), Rect{20, 170, 130, 188}, kLineFormat | DT_LEFT, 0, 0);
}

void CLensCalibDlg::onSliderMoved(int id, int position) {
    switch (id) {
    case IDC_LENS_A: SetRadius(true, position); break;
    case IDC_LENS_B: SetRadius(false, position); break;
    case IDC_STITCH: SetStitchPos(position); break;
    default: return;
    }
    playback::PostRender(RTM_RENDER);
}

void CLensCalibDlg::applyCurrentSet(bool moveSliders) {
    // A copy, because the setters below write into the same set while its values are being
    // applied.
    const LensAdjust_t set = CurrentSet();
    if (moveSliders) {
        // The clamp is only for the slider; the renderer gets the unclamped value below. A stored
        // radius of 130 puts the knob at 100 and still applies 130.
        if (m_sbLensA.IsWindow()) m_sbLensA.SetPos(static_cast<uint16_t>(std::clamp(set.radiusA, 0, 100)));
        if (m_sbLensB.IsWindow()) m_sbLensB.SetPos(static_cast<uint16_t>(std::clamp(set.radiusB, 0, 100)));
        if (m_sbStitch.IsWindow()) m_sbStitch.SetPos(static_cast<uint16_t>(std::clamp(set.stitchPos, 0, 20)));
    }
    SetRadius(true, set.radiusA);
    SetRadius(false, set.radiusB);
    SetStitchPos(set.stitchPos);
}

void CLensCalibDlg::onConditionPicked() {
    const int selected = m_cbCondition.GetCurSel();
    // A negative index means that nothing is selected; the upper bound keeps the index inside the
    // sets.
    if (selected < 0 || selected >= CLensAdjustment::kConditions) return;
    // Must come before applyCurrentSet, which reads the set of this condition. The set left behind
    // keeps its edits in m_current, so a later OK saves them too.
    m_current.condition = selected;
    applyCurrentSet(true);
    if (m_callback) m_callback(2, selected, m_pOwner);
}

// Puts the sliders at mid-range, 50 of 100 and 10 of 20. Only the set of the picked condition
// changes, and the profile is untouched until OK.
void CLensCalibDlg::onDefault() {
    m_sbLensA.SetPos(50);
    m_sbLensB.SetPos(50);
    m_sbStitch.SetPos(10);
    SetRadius(true, 50);
    SetRadius(false, 50);
    SetStitchPos(10);
    playback::PostRender(RTM_RENDER);
}

// Toggles from the renderer's own state, not from the button's. The switch acts at once and is not
// part of the lens sets, so neither SaveProfile nor OnCancel deals with it.
void CLensCalibDlg::onOpticalFlow() {
    int32_t flow = 0;
    playback::SendRender(RTM_GET_OPTICAL_FLOW_STITCH, &flow);
    const int32_t opposite = flow != 0 ? 0 : 1;
    m_rbOpticalFlow.SetCheck(opposite);
    playback::PostRender(RTM_SET_OPTICAL_FLOW_STITCH, static_cast<uintptr_t>(opposite));
    playback::PostRender(RTM_RENDER);
}

void CLensCalibDlg::OnOK() {
    if (m_bEnded) return;
    // Set before the callback and DestroyWindow, so that a second OK or Cancel arriving during
    // either does nothing.
    m_bEnded = true;
    if (m_callback) m_callback(0, 0, m_pOwner);
    // A failed write is only logged; the panel closes all the same.
    if (!SaveProfile()) LogPrint(1, "CLensCalibDlg::OnOK", __LINE__, "profile not written\n");
    // Has to stay last: destroying the window leads to PostNcDestroy, which deletes this object,
    // so no member may be used afterwards.
    DestroyWindow();
}

void CLensCalibDlg::OnCancel() {
    if (m_bEnded) return;
    m_bEnded = true;
    // The opening values go back to the renderer; storing them into the current set is harmless,
    // as nothing is saved.
    const LensAdjust_t opening = OpeningSet();
    // The setters write to the condition picked now. Opened on 0 and closed on 2, the values of
    // opening set 0 go to the renderer and into m_current.sets[2].
    SetRadius(true, opening.radiusA);
    SetRadius(false, opening.radiusB);
    SetStitchPos(opening.stitchPos);
    playback::PostRender(RTM_RENDER);
    if (m_callback) m_callback(1, 0, m_pOwner);
    DestroyWindow();
}

void CLensCalibDlg::PostNcDestroy() { delete this; }

LRESULT CLensCalibDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        onPaint();
        return 0;
    case WM_LBUTTONDOWN: {
        const Point point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (point.y >= 0 && point.y < kDragHeight) {
            // Kept in screen coordinates, which do not shift when the window itself moves. The
            // press then goes on to the base class as well.
            m_ptDragStart = ClientToScreen(point);
            SetCapture();
        }
        break;
    }
    case WM_SEEKBAR_POS:
        onSliderMoved(static_cast<int>(wParam), HIWORD(lParam));
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: OnOK(); return 0;
        case IDCANCEL: OnCancel(); return 0;
        case IDC_DEFAULT: onDefault(); return 0;
        case IDC_OPTICAL_FLOW: onOpticalFlow(); return 0;
        case IDC_CONDITION:
            // Other notices of the condition box are swallowed here and do not reach the base
            // class.
            if (HIWORD(wParam) == CBN_SELCHANGE) onConditionPicked();
            return 0;
        default: break;
        }
        break;
    default:
        break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
