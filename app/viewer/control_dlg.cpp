/*
 * Shows a small panel with direction, zoom, centre and optional calibration buttons and a speed
 * slider, and reports the user's actions to its owner through one callback as a code and a value.
 * Button clicks arrive in onCommand, arrow keys in onKey and mouse drags in slideTo by way of
 * speedAt; the last two and the centre button change m_nSpeed, from which the knob and the
 * percentage are drawn. OK and Cancel each send a final code and destroy the window, after which
 * the object deletes itself, so it has to be created with new.
 */
#include "app/viewer/control_dlg.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/buffered_paint.h"
#include "ui/dialog_placement.h"
#include "resources/string_table.h"
#include "ui/png_resource.h"
#include "ui/ui_draw.h"
#include "ui/ui_text.h"

namespace {

constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr Rect kPanningLabelRect{13, 100, 318, 125};
// Down to the Up button, so that the glyphs' lower parts (CJK, descenders) are not cut.
constexpr Rect kTitleRect{0, 5, 318, 24};

}  // namespace

// The members are set before Create because OnInitDialog reads m_nShowCalibration to decide on the
// calibration button.
CControlDlg::CControlDlg(int showCalibration, int panningSpeed, Callback callback, platform::ui::Window* parent)
    : CBaseDlg(parent), m_callback(callback), m_nSpeed(panningSpeed), m_nShowCalibration(showCalibration) {
    Create();
}

CControlDlg::~CControlDlg() {
    if (IsWindow()) DestroyWindow();
}

bool CControlDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    LoadPngResource(kBackgroundPng, m_imgBackground, true);
    LoadPngResource(kKnobPng, m_imgKnob, true);
    // The panel's outline is its picture's: pixels of alpha 0 are outside the window.
    SetShapeFromAlpha(m_imgBackground);
    // Without the picture the panel falls back to 318 by 162, which still holds the fixed button
    // rectangles below.
    const int width = m_imgBackground.IsNull() ? 318 : m_imgBackground.Width();
    const int height = m_imgBackground.IsNull() ? 162 : m_imgBackground.Height();
    MoveWindow(CentredOver(GetParent(), width, height, Unparented::Screen));

    // With IDCANCEL as its id, a click on this button comes back as WM_COMMAND and ends in
    // OnCancel.
    m_btnClose.Create({"", 285, 286, 286}, WS_CHILD | WS_VISIBLE, Rect{300, 8, 308, 16}, this, IDCANCEL);
    struct Spec { CBmpButton* button; int id; Rect rect; std::string caption; int normal, hover; };
    std::vector<Spec> specs{
        {&m_btnLeft, IDC_LEFT, {13, 50, 79, 74}, resources::LoadResString(1110), 261, 262},
        {&m_btnRight, IDC_RIGHT, {147, 50, 213, 74}, resources::LoadResString(1111), 261, 262},
        {&m_btnUp, IDC_UP, {80, 25, 146, 49}, resources::LoadResString(1100), 261, 262},
        {&m_btnDown, IDC_DOWN, {80, 75, 146, 99}, resources::LoadResString(1101), 261, 262},
        {&m_btnCenter, IDC_CENTER, {80, 50, 146, 74}, resources::LoadResString(1109), 261, 262},
    };
    if (m_nShowCalibration) specs.push_back({&m_btnCalibration, IDC_CALIBRATION, {220, 60, 304, 84}, resources::LoadResString(1208), 263, 264});
    specs.push_back({&m_btnZoomIn, IDC_ZOOM_IN, {220, 90, 244, 114}, "+", 259, 260});
    specs.push_back({&m_btnZoomOut, IDC_ZOOM_OUT, {250, 90, 274, 114}, "-", 259, 260});
    for (const Spec& s : specs)
        if (s.button->Create({s.caption.c_str(), s.normal, s.hover, s.hover}, WS_CHILD | WS_VISIBLE, s.rect, this, s.id))
            s.button->SetTextColors(kWhite, kWhite, kWhite);
    ShowWindow(true);
    // Arrow keys reach the panel only while it, not a button, has the focus.
    SetFocus();
    return true;
}

Rect CControlDlg::GetSliderHitRect() const {
    const int knobWidth = m_imgKnob.IsNull() ? 9 : m_imgKnob.Width();
    const int knobHeight = m_imgKnob.IsNull() ? 18 : m_imgKnob.Height();
    // Half a knob plus one pixel on each side, 5 for a knob 9 wide, so that the knob can still be
    // grabbed where it overhangs the ends of the track.
    const int widen = knobWidth / 2 + 1;
    return Rect{kTrackRect.left - widen, kTrackRect.top - knobHeight, kTrackRect.right + widen, kTrackRect.bottom};
}

Rect CControlDlg::GetKnobRect() const {
    const int knobWidth = m_imgKnob.IsNull() ? 9 : m_imgKnob.Width();
    const int knobHeight = m_imgKnob.IsNull() ? 18 : m_imgKnob.Height();
    // The 101 steps stand for the speeds -50 to 50. At -50 the first term is 0, so the knob's
    // centre is at x 13 and a knob 9 wide starts at 13 - 4 = 9.
    const int x = static_cast<int>((m_nSpeed + 50) * (kTrackRect.Width() / 101.0) + 13) - knobWidth / 2;
    return Rect{x, kTrackRect.top - knobHeight, x + knobWidth, kTrackRect.top};
}

// The hit rectangle spans the whole track, so the knob's old place and its new one are both
// repainted, together with the percentage.
void CControlDlg::InvalidateSlider() {
    InvalidateRect(GetSliderHitRect(), true);
    InvalidateRect(kSpeedTextRect, true);
}

void CControlDlg::onPaint() {
    PaintBuffered(*this, [this](CDC& mem, const Rect& client) { drawFace(mem, client); });
}

void CControlDlg::drawFace(CDC& mem, const Rect& client) {
    mem.FillSolidRect(client, kBlack);
    if (!m_imgBackground.IsNull()) DrawImage(mem, m_imgBackground, client, true);
    mem.FillSolidRect(kTrackRect, kWhite);
    if (!m_imgKnob.IsNull()) DrawImage(mem, m_imgKnob, GetKnobRect(), true);
    const int markX = kTrackRect.Width() / 2 + 11;
    mem.FillSolidRect(Rect{markX, 147, markX + 1, 150}, kBlack);

    mem.SetBkMode(TRANSPARENT);
    mem.SetTextColor(kBlack);
    char speed[16];
    // Speeds are shown doubled: -50 reads "-100%" and 50 reads "100%".
    std::snprintf(speed, sizeof speed, "%d%%", m_nSpeed * 2);
    DrawUIText(mem, speed, kSpeedTextRect, DT_RIGHT | DT_VCENTER | DT_SINGLELINE, 1, 0);
    DrawUIText(mem, resources::LoadResString(1304), kPanningLabelRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE, 1, 0);
    mem.SetTextColor(kWhite);
    DrawUIText(mem, resources::LoadResString(1108), kTitleRect, DT_CENTER | DT_VCENTER | DT_WORDBREAK, 1, 0);
}

// Divides the hit rectangle into 101 equal parts. If it is 212 wide, offset 0 gives -50, offset
// 106 gives 10706 / 212 = 50 and so 0, and offset 211 gives 100 and so 50. Offset 212 would give
// 51, so x has to stay left of hit.right.
int CControlDlg::speedAt(int x) const {
    const Rect hit = GetSliderHitRect();
    return (x - hit.left) * 101 / (hit.right - hit.left) - 50;
}

void CControlDlg::slideTo(int speed) {
    // Mouse moves that stay within one step end here, so the owner hears of a drag only when the
    // speed changes.
    if (speed == m_nSpeed) return;
    m_nSpeed = speed;
    notify(8, speed);
    InvalidateSlider();
}

void CControlDlg::onKey(uint32_t key) {
    if (key != VK_LEFT && key != VK_RIGHT) return;
    m_nSpeed = key == VK_LEFT ? std::max(kMinSpeed, m_nSpeed - 1) : std::min(kMaxSpeed, m_nSpeed + 1);
    InvalidateSlider();
    notify(8, m_nSpeed);  // also at a limit: holding the key keeps the owner told
}

void CControlDlg::notify(int code, int value) {
    if (m_callback) m_callback(code, value, GetParent());
}

void CControlDlg::onCommand(int id) {
    switch (id) {
    case IDC_LEFT: notify(2, 0); break;
    case IDC_RIGHT: notify(3, 0); break;
    case IDC_UP: notify(4, 0); break;
    case IDC_DOWN: notify(5, 0); break;
    case IDC_ZOOM_IN: notify(9, 0); break;
    case IDC_ZOOM_OUT: notify(10, 0); break;
    case IDC_CENTER:
        // Centring also sets the speed back to 0; the owner is told with code 6 alone, with no
        // code 8 for the new speed.
        m_nSpeed = 0;
        InvalidateSlider();
        notify(6, 0);
        break;
    case IDC_CALIBRATION:
        if (!m_nShowCalibration) return;
        m_nCalibration = m_nCalibration ? 0 : 1;
        notify(7, m_nCalibration);
        break;
    default: return;
    }
    // A clicked button took the focus; the arrow keys belong to the panel.
    if (IsWindow()) SetFocus();
}

void CControlDlg::OnOK() {
    if (m_bEnded) return;
    // The flag lets only one of the final codes 0 and 1 go out. The owner is told before
    // DestroyWindow, because notify still uses the window for GetParent and PostNcDestroy deletes
    // the object.
    m_bEnded = true;
    notify(0, 0);
    DestroyWindow();
}

void CControlDlg::OnCancel() {
    if (m_bEnded) return;
    m_bEnded = true;
    notify(1, 0);
    DestroyWindow();
}

void CControlDlg::PostNcDestroy() { delete this; }

LRESULT CControlDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    // Signed extraction matters: with the mouse captured, a pointer left of or above the window
    // has negative coordinates.
    const Point point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
    case WM_PAINT:
        onPaint();
        return 0;
    case WM_LBUTTONDOWN:
        if (GetSliderHitRect().Contains(point)) {
            m_bDragging = true;
            // Capture keeps the moves and the button release coming when the pointer leaves the
            // panel during a drag.
            SetCapture();
            slideTo(speedAt(point.x));
            return 0;
        }
        break;  // the base drags the window from its top band
    case WM_MOUSEMOVE:
        if (m_bDragging) {
            if (HasCapture()) {
                const Rect hit = GetSliderHitRect();
                // The clamp to hit.right - 1 keeps the speed from passing 50 however far the
                // pointer goes; hit.left holds the low end at -50.
                slideTo(speedAt(std::clamp(point.x, hit.left, hit.right - 1)));
            }
            return 0;
        }
        break;
    case WM_LBUTTONUP:
        if (m_bDragging) {
            m_bDragging = false;
            if (HasCapture()) ReleaseCapture();
            return 0;
        }
        break;
    case WM_KEYDOWN:
        onKey(static_cast<uint32_t>(wParam));
        break;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: OnOK(); return 0;
        case IDCANCEL: OnCancel(); return 0;
        default: onCommand(LOWORD(wParam)); return 0;
        }
    default:
        break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
