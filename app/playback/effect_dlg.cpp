/*
 * Lets the user tune four picture levels and see each change in the renderer at once. A slider
 * message or a click on the enable area updates the current levels, posts the matching renderer
 * value and then asks for one redraw. The opening levels stay untouched beside the current ones,
 * so cancelling can send them all again. Both ways of closing run through a single end flag and
 * destroy the window, after which the outcome is posted to the owner and the object deletes
 * itself; no member may be used after that.
 */
#include "app/playback/effect_dlg.h"

#include <algorithm>
#include <string>

#include "ui/buffered_paint.h"
#include "ui/dialog_placement.h"
#include "app/playback/render_calls.h"
#include "app/render/render_messages.h"
#include "resources/string_table.h"
#include "ui/png_resource.h"
#include "ui/ui_draw.h"
#include "ui/ui_text.h"

namespace {

constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kTrack = RGB(0x78, 0x78, 0x78);
constexpr uint32_t kLineFormat = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
// Where the sharpness knob rests while the filter is off. Switching the filter on starts from this
// level, which SharpnessValue turns into 1.0.
constexpr int kSharpnessOffPosition = 5;

struct SliderSpec {
    int id;
    Rect rect;
    uint16_t maximum;
    uint32_t label;
};
// Drives both the creation of the sliders and the painting of their labels, so a row moved here
// moves as a whole. A label ends 10 pixels left of its slider: with left at 150 the text stops at
// 140.
constexpr SliderSpec kSliders[] = {
    {CEffectDlg::IDC_SHARPNESS, {150, 60, 344, 78}, 7, 1029},
    {CEffectDlg::IDC_CONTRAST, {150, 100, 344, 118}, 6, 1030},
    {CEffectDlg::IDC_BRIGHTNESS, {150, 140, 344, 158}, 6, 1031},
    {CEffectDlg::IDC_SATURATION, {150, 180, 344, 198}, 6, 1032},
};

// Allocates a new float for each call and does not touch it again once it is handed over.
void PostFloat(uint32_t message, float value) { playback::PostRenderRecord(message, new float(value)); }

}  // namespace

float CEffectDlg::SharpnessValue(int level, bool* isBlur) {
    *isBlur = level == 6 || level == 7;
    switch (level) {
    case 0: return 6.0f;
    case 1: return 5.0f;
    case 2: return 4.0f;
    case 3: return 3.0f;
    case 4: return 2.0f;
    case 5: return 1.0f;
    case 6: return 0.4f;
    case 7: return 1.0f;
    default: return 0.0f;
    }
}

float CEffectDlg::FactorValue(int level) {
    static constexpr float kFactors[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.33f, 1.66f, 2.0f};
    // The range is tested before the table is indexed. Level 3 gives the neutral 1.0 and level 5
    // gives 1.66, while -1 or 7 falls back to 1.0.
    return level >= 0 && level <= 6 ? kFactors[level] : 1.0f;
}

CEffectDlg::CEffectDlg(const EffectLevels_t& levels, platform::ui::Window* parent, platform::ui::Window* owner)
    : CBaseDlg(parent), m_opening(levels), m_current(levels) {
    // Keeps the handle and not the pointer, so that PostNcDestroy can find out whether the owner's
    // window still exists.
    if (owner != nullptr) m_hOwner = owner->GetSafeHwnd();
    Create();
}

CEffectDlg::~CEffectDlg() {
    if (IsWindow()) DestroyWindow();
}

CSeekBar& CEffectDlg::GetSlider(int id) {
    switch (id) {
    case IDC_CONTRAST: return m_sbContrast;
    case IDC_BRIGHTNESS: return m_sbBrightness;
    case IDC_SATURATION: return m_sbSaturation;
    default: return m_sbSharpness;
    }
}

bool CEffectDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    LoadPngResource(214, m_imgBackground, true);
    LoadPngResource(522, m_imgEnableOn, true);
    LoadPngResource(524, m_imgEnableOff, true);
    // The panel's outline is its picture's: pixels of alpha 0 are outside the window.
    SetShapeFromAlpha(m_imgBackground);
    MoveWindow(CentredOver(GetParent(), kWidth, kHeight, Unparented::Screen));

    // Shares IDCANCEL with the Close button below, so both run OnCancel and restore the opening
    // levels.
    m_btnX.Create({"", 285, 286, 286}, WS_CHILD | WS_VISIBLE, Rect{337, 9, 345, 17}, this, IDCANCEL);
    struct ButtonSpec { CBmpButton* button; int id; Rect rect; uint32_t caption; };
    for (const ButtonSpec& b : {ButtonSpec{&m_btnDefault, IDC_DEFAULT, {25, 246, 109, 270}, 1061},
                                ButtonSpec{&m_btnOK, IDOK, {134, 246, 218, 270}, 1062},
                                ButtonSpec{&m_btnClose, IDCANCEL, {243, 246, 327, 270}, 1065}}) {
        const std::string caption = resources::LoadResString(b.caption);
        if (b.button->Create({caption.c_str(), 263, 264, 264}, WS_CHILD | WS_VISIBLE, b.rect, this, b.id))
            b.button->SetTextColors(kWhite, kWhite, kWhite);
    }
    for (const SliderSpec& s : kSliders) {
        CSeekBar::Param_t param;
        param.knob = 509;
        param.track = kTrack;
        param.background = kWhite;
        CSeekBar& bar = GetSlider(s.id);
        if (!bar.Create(param, WS_CHILD | WS_VISIBLE, s.rect, this, s.id)) continue;
        bar.SetRange(0, s.maximum);
    }
    // Off has no place on the slider, and -1 cast to uint16_t would become 65535. The knob is
    // parked at 5 and disabled instead, while m_current keeps the -1.
    if (m_current.sharpness == -1) {
        m_sbSharpness.SetPos(kSharpnessOffPosition);
        m_sbSharpness.EnableWindow(false);
    } else {
        // Clamping comes before the cast and limits only the knob position; the level held in
        // m_current stays as it was given.
        m_sbSharpness.SetPos(static_cast<uint16_t>(std::clamp(m_current.sharpness, 0, 7)));
    }
    m_sbContrast.SetPos(static_cast<uint16_t>(std::clamp(m_current.contrast, 0, 6)));
    m_sbBrightness.SetPos(static_cast<uint16_t>(std::clamp(m_current.brightness, 0, 6)));
    m_sbSaturation.SetPos(static_cast<uint16_t>(std::clamp(m_current.saturation, 0, 6)));
    ShowWindow(true);
    return true;
}

void CEffectDlg::SetSharpness(int level) {
    m_current.sharpness = level;
    bool isBlur = false;
    const float value = SharpnessValue(level, &isBlur);
    // Blur and sharpening reach the renderer by different routes: level 6 calls SetBlur with 0.4,
    // level 2 posts a sharpness of 4.0, and off posts a sharpness of 0.0.
    if (isBlur)
        CRenderThread::SetBlur(value);
    else
        PostFloat(RTM_SET_SHARPNESS, value);
}

void CEffectDlg::SetContrast(int level) {
    m_current.contrast = level;
    PostFloat(RTM_SET_CONTRAST, FactorValue(level));
}

void CEffectDlg::SetBrightness(int level) {
    m_current.brightness = level;
    PostFloat(RTM_SET_BRIGHTNESS, FactorValue(level));
}

void CEffectDlg::SetSaturation(int level) {
    m_current.saturation = level;
    PostFloat(RTM_SET_SATURATION, FactorValue(level));
}

void CEffectDlg::Refresh() {
    playback::PostRender(RTM_RENDER);
    platform::ui::Window* parent = GetParent();
    if (parent == nullptr || !parent->IsWindow()) return;
    // The panel's screen rectangle is converted to the parent's client coordinates and clipped to
    // them. It comes out empty when the panel floats wholly beside the parent, and then nothing is
    // invalidated.
    const Rect under = parent->ScreenToClient(GetWindowRect()).Intersect(parent->GetClientRect());
    if (!under.IsEmpty()) parent->InvalidateRect(under, false);
}

void CEffectDlg::onSlider(int id, int position) {
    switch (id) {
    case IDC_SHARPNESS: SetSharpness(position); break;
    case IDC_CONTRAST: SetContrast(position); break;
    case IDC_BRIGHTNESS: SetBrightness(position); break;
    case IDC_SATURATION: SetSaturation(position); break;
    // An unknown id changes no level, so it also skips the redraw.
    default: return;
    }
    Refresh();
}

void CEffectDlg::onEnable() {
    const bool wasOff = m_current.sharpness == -1;
    // The level in use before switching off is not remembered: from level 2, off and on again
    // gives level 5.
    const int level = wasOff ? kSharpnessOffPosition : -1;
    m_sbSharpness.EnableWindow(wasOff);
    if (level == -1) m_sbSharpness.SetPos(kSharpnessOffPosition);
    m_sbSharpness.Invalidate(false);
    SetSharpness(level);
    Refresh();
    InvalidateRect(kEnableRect, false);
}

void CEffectDlg::onDefault() {
    m_sbSharpness.EnableWindow(false);
    m_sbSharpness.Invalidate(false);
    InvalidateRect(kEnableRect, false);
    // Knobs and levels are set separately here: SetPos places the knobs, and the setters below
    // store the levels and post them. One Refresh after all four is enough.
    m_sbSharpness.SetPos(kSharpnessOffPosition);
    m_sbContrast.SetPos(3);
    m_sbBrightness.SetPos(3);
    m_sbSaturation.SetPos(3);
    SetSharpness(-1);
    SetContrast(3);
    SetBrightness(3);
    SetSaturation(3);
    Refresh();
}

void CEffectDlg::OnOK() {
    // The first OK or Cancel decides the outcome; a later one must not replace m_pResult or
    // destroy the window again.
    if (m_bEnded) return;
    m_bEnded = true;
    m_pResult = &m_current;  // already in the renderer
    DestroyWindow();
}

void CEffectDlg::OnCancel() {
    if (m_bEnded) return;
    m_bEnded = true;
    // All four opening levels are sent again, changed or not. This must come before DestroyWindow,
    // because the object does not outlive its window and Refresh still needs the parent.
    SetSharpness(m_opening.sharpness);
    SetContrast(m_opening.contrast);
    SetBrightness(m_opening.brightness);
    SetSaturation(m_opening.saturation);
    Refresh();
    m_pResult = nullptr;
    DestroyWindow();
}

void CEffectDlg::PostNcDestroy() {
    if (m_hOwner != 0 && platform::ui::Window::FromHandle(m_hOwner) != nullptr) {
        // m_pResult points into this object, which is about to be deleted, so the owner gets a
        // heap copy. Ownership passes only if the post succeeds; otherwise the copy is deleted
        // here. After Cancel the pointer is null and a null wParam is posted.
        EffectLevels_t* copy = m_pResult ? new EffectLevels_t(*m_pResult) : nullptr;
        if (!platform::ui::PostMessage(m_hOwner, WM_EFFECT_DLG_CLOSED, reinterpret_cast<WPARAM>(copy), 0)) delete copy;
    }
    delete this;
}

void CEffectDlg::onPaint() {
    PaintBuffered(*this, [this](CDC& mem, const Rect& client) { drawFace(mem, client); });
}

void CEffectDlg::drawFace(CDC& mem, const Rect& client) {
    mem.FillSolidRect(client, kBlack);
    if (!m_imgBackground.IsNull()) DrawImage(mem, m_imgBackground, client, true);
    mem.SetBkMode(TRANSPARENT);
    mem.SetTextColor(kWhite);
    DrawUIText(mem, resources::LoadResString(1026), Rect{0, 0, client.Width(), 20}, DT_CENTER | kLineFormat, 0, 0);

    const CImage& enable = m_current.sharpness == -1 ? m_imgEnableOff : m_imgEnableOn;
    int textLeft = kEnableRect.left;
    if (!enable.IsNull()) {
        // Centres the picture in the 20-pixel row: one 14 high starts at 30 + 3 = 33. The caption
        // follows 5 pixels after it, or starts at the row's left edge when there is no picture.
        const int top = kEnableRect.top + (kEnableRect.Height() - enable.Height()) / 2;
        DrawImage(mem, enable, Rect::FromSize(kEnableRect.left, top, enable.Width(), enable.Height()), true);
        textLeft += enable.Width() + 5;
    }
    mem.SetTextColor(kBlack);
    DrawUIText(mem, resources::LoadResString(1028), Rect{textLeft, kEnableRect.top, kEnableRect.right, kEnableRect.bottom},
               DT_LEFT | kLineFormat, 0, 0);
    for (const SliderSpec& s : kSliders)
        DrawUIText(mem, resources::LoadResString(s.label), Rect{10, s.rect.top, s.rect.left - 10, s.rect.bottom}, DT_LEFT | kLineFormat, 0, 0);
}

LRESULT CEffectDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        onPaint();
        return 0;
    case WM_LBUTTONDOWN: {
        const Point point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // The whole row toggles, caption included, not just the picture.
        if (kEnableRect.Contains(point)) onEnable();
        break;  // the base drags the panel from its top band
    }
    case WM_SEEKBAR_POS:
        // wParam carries the slider's id and the high word of lParam its position.
        onSlider(static_cast<int>(wParam), HIWORD(lParam));
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: OnOK(); return 0;
        case IDCANCEL: OnCancel(); return 0;
        case IDC_DEFAULT: onDefault(); return 0;
        default: return 0;
        }
    default:
        break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
