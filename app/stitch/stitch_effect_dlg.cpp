/*
 * Lets the user tune the stitched picture while it is being shown. Window messages arrive in
 * WindowProc, which calls a setter; the setter stores the value in m_current and posts it to the
 * renderer, and RefreshView then posts the request to draw. m_opening keeps the state from the
 * start, from which OnCancel posts the picture levels back. OnOK and OnCancel both end in
 * DestroyWindow; PostNcDestroy then reports the result through the callback and deletes the
 * object, so nothing may use it after that.
 */
#include "app/stitch/stitch_effect_dlg.h"

#include <cstdio>

#include "app/render/render_messages.h"
#include "app/stitch/stitch_render.h"
#include "common/base/debug_log.h"
#include "platform/ui/screen.h"
#include "resources/string_table.h"
#include "ui/png_resource.h"
#include "ui/ui_draw.h"
#include "ui/ui_text.h"

namespace {

constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kValueFill = RGB(0xEC, 0xEC, 0xEC);
constexpr uint32_t kLabel = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
constexpr int kKnobPng = 509;
// Knob 35 stands for position 0, the middle of the bar's range 0 to 70, so the ends are -35 and
// +35.
constexpr int kPositionCentre = 35;
// The knob rests here while sharpness is off, and switching it on starts from this level.
constexpr int kSharpnessOffKnob = 5;

// The value goes out as a heap copy because a posted message may be handled after this call has
// returned; nothing here touches it once it is handed over.
void PostFloat(uint32_t message, float value) { stitch_render::PostRecord(message, new float(value)); }

// Level 3, the default, gives 1.0, and so does a level outside 0 to 6, which keeps the table read
// in bounds. Level 5 gives 1.66.
float Factor(int32_t level) {
    static constexpr float kFactors[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.33f, 1.66f, 2.0f};
    return level >= 0 && level <= 6 ? kFactors[level] : 1.0f;
}

}  // namespace

// One scale runs from sharpest to most blurred: levels 0 to 5 post sharpness 6.0 down to 1.0, then
// 6 and 7 post blur 0.4 and 1.0. Level 2, for example, posts 6 - 2 = 4.0. Other levels, -1 for off
// included, post sharpness 0.
void ApplySharpnessLevel(int32_t level) {
    if (level >= 0 && level <= 5) {
        PostFloat(RTM_SET_SHARPNESS, static_cast<float>(6 - level));
    } else if (level == 6) {
        PostFloat(RTM_SET_BLUR, 0.4f);
    } else if (level == 7) {
        PostFloat(RTM_SET_BLUR, 1.0f);
    } else {
        PostFloat(RTM_SET_SHARPNESS, 0.0f);
    }
}

void ApplyContrastLevel(int32_t level) { PostFloat(RTM_SET_CONTRAST, Factor(level)); }
void ApplyBrightnessLevel(int32_t level) { PostFloat(RTM_SET_BRIGHTNESS, Factor(level)); }
void ApplySaturationLevel(int32_t level) { PostFloat(RTM_SET_SATURATION, Factor(level)); }

CStitchEffectDlg::CStitchEffectDlg(const StitchEffectParam_t& current, platform::ui::Window* parent,
                                   EffectCloseCallback callback, void* owner)
    : CBaseDlg(parent), m_opening(current), m_pfnCallback(callback), m_pOwner(owner) {
    const int32_t den = current.position[1];
    // Brings the position to tenths, the step of the two position buttons: 3/4 becomes 30/4 = 7,
    // so 7/10. The division drops the remainder, the 64-bit product cannot overflow, and a zero
    // denominator gives position 0.
    m_opening.position[0] = den != 0 ? static_cast<int32_t>(static_cast<int64_t>(current.position[0]) * 10 / den) : 0;
    m_opening.position[1] = 10;
    m_current = m_opening;
    // Last, so that OnInitDialog finds m_current filled when it sets the knobs.
    Create();
}

CStitchEffectDlg::~CStitchEffectDlg() {
    if (IsWindow()) DestroyWindow();
}

CSeekBar& CStitchEffectDlg::GetBar(int id) {
    switch (id) {
    case IDC_SHARPNESS: return m_sbSharpness;
    case IDC_CONTRAST: return m_sbContrast;
    case IDC_BRIGHTNESS: return m_sbBrightness;
    case IDC_SATURATION: return m_sbSaturation;
    default: return m_sbPosition;
    }
}

bool CStitchEffectDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    LoadPngResource(215, m_imgSkin, true);
    // The project's art draws the ticked box in 522 and the dot of a chosen radio in 525.
    LoadPngResource(524, m_imgCheckOff, true);
    LoadPngResource(522, m_imgCheckOn, true);
    // The panel's outline is its picture's: pixels of alpha 0 are outside the window.
    SetShapeFromAlpha(m_imgSkin);
    const platform::ui::Window* parent = GetParent();
    const Rect over = parent && parent->IsWindow() ? parent->GetWindowRect() : platform::ui::GetPrimaryMonitorRect();
    // Centres the dialog over the parent, or over the primary monitor if there is no parent
    // window. A parent 1000 wide at 100 gives a left edge of 100 + (1000 - 354) / 2 = 423.
    MoveWindow(Rect::FromSize(over.left + (over.Width() - kWidth) / 2, over.top + (over.Height() - kHeight) / 2, kWidth, kHeight));

    const std::string defaultText = resources::LoadResString(1061);
    const std::string okText = resources::LoadResString(1062);
    m_btnClose.Create({"", 285, 286, 286}, WS_CHILD | WS_VISIBLE, Rect{337, 9, 345, 17}, this, IDCANCEL);
    m_btnPosDown.Create({"", 241, 242, 242}, WS_CHILD | WS_VISIBLE, Rect{100, 300, 128, 328}, this, IDC_POS_DOWN);
    m_btnPosUp.Create({"", 245, 246, 246}, WS_CHILD | WS_VISIBLE, Rect{133, 300, 161, 328}, this, IDC_POS_UP);
    if (m_btnDefault.Create({defaultText.c_str(), 263, 264, 264}, WS_CHILD | WS_VISIBLE, Rect{134, 360, 218, 384}, this, IDC_DEFAULT))
        m_btnDefault.SetTextColors(kWhite, kWhite, kWhite);
    if (m_btnOK.Create({okText.c_str(), 263, 264, 264}, WS_CHILD | WS_VISIBLE, Rect{243, 360, 327, 384}, this, IDOK))
        m_btnOK.SetTextColors(kWhite, kWhite, kWhite);

    const std::string smooth = resources::LoadResString(1034);
    const std::string sharp = resources::LoadResString(1035);
    if (m_rbSmooth.Create({smooth.c_str(), RGB(0xEF, 0xEF, 0xEF), 525, 526}, WS_CHILD | WS_VISIBLE, Rect{10, 270, 100, 290}, this, IDC_SMOOTH))
        m_rbSmooth.SetTextColors(kBlack, kBlack);
    if (m_rbSharp.Create({sharp.c_str(), RGB(0xEF, 0xEF, 0xEF), 525, 526}, WS_CHILD | WS_VISIBLE, Rect{110, 270, 210, 290}, this, IDC_SHARP))
        m_rbSharp.SetTextColors(kBlack, kBlack);
    m_rbSmooth.SetCheck(1);
    m_rbSharp.SetCheck(0);

    struct BarSpec { CSeekBar* bar; int id; Rect rect; COLORREF background; uint16_t maximum; int32_t knob; };
    // The bar shows whole units only: 127 tenths give 12 + 35 = knob 47, and -50 tenths give knob
    // 30.
    const int32_t positionKnob = static_cast<int32_t>(static_cast<float>(m_current.position[0]) / 10.0f) + kPositionCentre;
    const BarSpec bars[] = {
        {&m_sbSharpness, IDC_SHARPNESS, Rect{150, 70, 320, 88}, RGB(0xFF, 0xFF, 0xFF), 7,
         m_current.sharpness.level < 0 ? kSharpnessOffKnob : m_current.sharpness.level},
        {&m_sbContrast, IDC_CONTRAST, Rect{150, 110, 320, 128}, RGB(0xFD, 0xFD, 0xFD), 6, m_current.contrast.level},
        {&m_sbBrightness, IDC_BRIGHTNESS, Rect{150, 150, 320, 168}, RGB(0xFB, 0xFB, 0xFB), 6, m_current.brightness.level},
        {&m_sbSaturation, IDC_SATURATION, Rect{150, 190, 320, 208}, RGB(0xF8, 0xF8, 0xF8), 6, m_current.saturation.level},
        {&m_sbPosition, IDC_POSITION, Rect{166, 305, 310, 323}, RGB(0xEC, 0xEC, 0xEC), 70, positionKnob},
    };
    for (const BarSpec& b : bars) {
        CSeekBar::Param_t param;
        param.knob = kKnobPng;
        param.track = RGB(0x78, 0x78, 0x78);
        param.background = b.background;
        // A bar that cannot be created is skipped and the dialog opens without it, which is why
        // later code asks IsWindow() before moving a bar.
        if (!b.bar->Create(param, WS_CHILD | WS_VISIBLE, b.rect, this, b.id)) continue;
        b.bar->SetRange(0, b.maximum);
        b.bar->SetPos(static_cast<uint16_t>(b.knob));
    }
    if (m_current.sharpness.level < 0 && m_sbSharpness.IsWindow()) m_sbSharpness.EnableWindow(false);
    ShowWindow(true);
    return true;
}

// Like the three setters below, this neither moves the knob nor asks for a render; the caller does
// the first where needed and finishes with RefreshView.
void CStitchEffectDlg::SetSharpness(int32_t level) {
    m_current.sharpness.level = level;
    ApplySharpnessLevel(level);
}

void CStitchEffectDlg::SetContrast(int32_t level) {
    m_current.contrast.level = level;
    ApplyContrastLevel(level);
}

void CStitchEffectDlg::SetBrightness(int32_t level) {
    m_current.brightness.level = level;
    ApplyBrightnessLevel(level);
}

void CStitchEffectDlg::SetSaturation(int32_t level) {
    m_current.saturation.level = level;
    ApplySaturationLevel(level);
}

void CStitchEffectDlg::SetPositionSlider(int32_t knob) {
    // Knob 42 gives (42 - 35) * 10 = 70 tenths, position 7.0. A drag therefore drops the tenths
    // set with the buttons.
    m_current.position[0] = (knob - kPositionCentre) * 10;
    ApplyPosition(false);
}

// The denominator is the 10 set by the constructor, so it is not zero here. 71 tenths post 7.1,
// while the knob stands at 7 + 35 = 42.
void CStitchEffectDlg::ApplyPosition(bool moveKnob) {
    const float value = static_cast<float>(m_current.position[0]) / static_cast<float>(m_current.position[1]);
    PostFloat(RTM_SET_STITCH_ANGLE, value);
    // No bound: a value beyond the bar leaves its knob wherever the 16-bit position lands.
    if (moveKnob && m_sbPosition.IsWindow())
        m_sbPosition.SetPos(static_cast<uint16_t>(static_cast<int32_t>(value) + kPositionCentre));
    InvalidateRect(kValueRect, false);
    RefreshView();
}

// Call it after the setters, so that the render request is posted behind the values it should
// show. The parent repaints only the area under the dialog, converted to its own client
// coordinates.
void CStitchEffectDlg::RefreshView() {
    stitch_render::Post(RTM_RENDER);
    if (platform::ui::Window* owner = GetParent(); owner && owner->IsWindow())
        owner->InvalidateRect(owner->ScreenToClient(GetWindowRect()), false);
}

// The sign is always printed: 71 tenths read "+7.1", 0 reads "+0.0" and -5 reads "-0.5".
std::string CStitchEffectDlg::PositionText() const {
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f",
                  static_cast<double>(static_cast<float>(m_current.position[0]) / static_cast<float>(m_current.position[1])));
    return text;
}

// Touches the bar only; the level has to be set with SetSharpness. Enabling does not move the
// knob, because it was left at 5 when the bar was disabled, the same level that a click on the box
// sets.
void CStitchEffectDlg::EnableSharpnessBar(bool enable) {
    if (!m_sbSharpness.IsWindow()) return;
    if (!enable) m_sbSharpness.SetPos(kSharpnessOffKnob);
    m_sbSharpness.EnableWindow(enable);
}

void CStitchEffectDlg::SetBlending(bool sharp) {
    m_rbSmooth.SetCheck(sharp ? 0 : 1);
    m_rbSharp.SetCheck(sharp ? 1 : 0);
    stitch_render::Post(RTM_SET_NARROW_SEAM, sharp ? 1 : 0);
    RefreshView();
}

void CStitchEffectDlg::OnDefault() {
    EnableSharpnessBar(false);
    for (CSeekBar* bar : {&m_sbContrast, &m_sbBrightness, &m_sbSaturation})
        if (bar->IsWindow()) bar->SetPos(3);
    if (m_sbPosition.IsWindow()) m_sbPosition.SetPos(kPositionCentre);
    m_rbSmooth.SetCheck(1);
    m_rbSharp.SetCheck(0);
    SetSharpness(-1);
    SetContrast(3);
    SetBrightness(3);
    SetSaturation(3);
    SetPositionSlider(kPositionCentre);
    // SetPositionSlider has already asked for a render, but this message is posted after that
    // request, so RefreshView has to follow once more.
    stitch_render::Post(RTM_SET_NARROW_SEAM, 0);
    RefreshView();
}

void CStitchEffectDlg::OnOK() {
    // A second OK, Cancel or close does nothing, so the result is settled once.
    if (m_bEnded) return;
    m_bEnded = true;
    // Points into this object, which lives until PostNcDestroy has run the callback.
    m_pResult = &m_current;
    DestroyWindow();
}

void CStitchEffectDlg::OnCancel() {
    if (m_bEnded) return;
    m_bEnded = true;
    SetSharpness(m_opening.sharpness.level);
    SetContrast(m_opening.contrast.level);
    SetBrightness(m_opening.brightness.level);
    SetSaturation(m_opening.saturation.level);
    // Must come before DestroyWindow, as it needs the window's rectangle and its parent.
    RefreshView();
    m_pResult = nullptr;
    DestroyWindow();
}

void CStitchEffectDlg::PostNcDestroy() {
    // The callback comes before the delete because the result may point to m_current. If the
    // window goes without OK, the result is null.
    if (m_pfnCallback) m_pfnCallback(m_pResult, m_pOwner);
    delete this;
}

void CStitchEffectDlg::OnPaint() {
    auto dc = BeginPaint();
    if (!dc) return;
    CImage surface;
    if (!surface.Create(kWidth, kHeight, 32)) return;
    {
        // The face is composed off screen and copied in one step. The inner block ends this DC
        // before the bitmap serves as the source of the copy.
        CDC mem(surface);
        mem.FillSolidRect(Rect{0, 0, kWidth, kHeight}, RGB(0x18, 0x18, 0x18));
        if (!m_imgSkin.IsNull()) DrawImage(mem, m_imgSkin, Rect{0, 0, kWidth, kHeight}, true);
        mem.SetBkMode(TRANSPARENT);
        mem.SetTextColor(kWhite);
        DrawUIText(mem, resources::LoadResString(1026), Rect{0, 0, kWidth, 20}, kLabel | DT_CENTER, 0, 0);
        DrawUIText(mem, resources::LoadResString(1027), Rect{32, 36, 324, 56}, kLabel | DT_LEFT, 1, 0);
        DrawUIText(mem, resources::LoadResString(1033), Rect{32, 242, 324, 262}, kLabel | DT_LEFT, 1, 0);
        const CImage& check = m_current.sharpness.level >= 0 ? m_imgCheckOn : m_imgCheckOff;
        if (!check.IsNull()) DrawImage(mem, check, kEnableRect, true);
        mem.SetTextColor(kBlack);
        DrawUIText(mem, resources::LoadResString(1028), Rect{kEnableRect.right + 5, 69, 340, 89}, kLabel | DT_LEFT, 0, 0);
        struct Label { int id; Rect rect; uint32_t align; };
        for (const Label& l : {Label{1029, Rect{10, 70, 140, 88}, DT_LEFT}, Label{1030, Rect{10, 110, 140, 128}, DT_LEFT},
                               Label{1031, Rect{10, 150, 140, 168}, DT_LEFT}, Label{1032, Rect{10, 190, 140, 208}, DT_LEFT},
                               Label{1274, Rect{10, 300, 90, 328}, DT_RIGHT}})
            DrawUIText(mem, resources::LoadResString(static_cast<uint32_t>(l.id)), l.rect, kLabel | l.align, 0, 0);
        mem.FillSolidRect(kValueRect, kValueFill);
        DrawUIText(mem, PositionText(), kValueRect, kLabel | DT_CENTER, 1, 0);
    }
    dc->BitBlt(0, 0, kWidth, kHeight, surface, 0, 0);
}

LRESULT CStitchEffectDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: OnPaint(); return 0;
    case WM_SEEKBAR_POS: {
        const int knob = HIWORD(static_cast<uintptr_t>(lParam));
        switch (static_cast<int>(wParam)) {
        case IDC_BRIGHTNESS: SetBrightness(knob); break;
        case IDC_CONTRAST: SetContrast(knob); break;
        case IDC_SATURATION: SetSaturation(knob); break;
        case IDC_SHARPNESS: SetSharpness(knob); break;
        case IDC_POSITION: SetPositionSlider(knob); break;
        default: return 0;
        }
        RefreshView();
        return 0;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_POS_DOWN: --m_current.position[0]; ApplyPosition(true); return 0;
        // Both steps move the knob: a knob left behind would no longer show the value.
        case IDC_POS_UP: ++m_current.position[0]; ApplyPosition(true); return 0;
        case IDC_SMOOTH: SetBlending(false); return 0;
        case IDC_SHARP: SetBlending(true); return 0;
        case IDC_DEFAULT: OnDefault(); return 0;
        // OnOK and OnCancel can delete this object before they return, so leave at once without
        // touching a member.
        case IDOK: OnOK(); return 0;
        case IDCANCEL: OnCancel(); return 0;
        default: break;
        }
        break;
    case WM_CLOSE: OnCancel(); return 0;
    case WM_LBUTTONDOWN: {
        const Point point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (kEnableRect.Contains(point)) {
            // The level in use before switching off is not remembered: level 2 goes to -1 on the
            // first click and to 5 on the next, where the disabled bar's knob already stands.
            const int32_t level = m_current.sharpness.level == -1 ? kSharpnessOffKnob : -1;
            EnableSharpnessBar(level >= 0);
            SetSharpness(level);
            RefreshView();
            InvalidateRect(kEnableRect, false);
            return 0;
        }
        if (point.y >= 20) return 0;  // only the title band drags the dialog
        break;
    }
    default: break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
