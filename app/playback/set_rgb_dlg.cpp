/*
 * Shows three sliders that stand for the red, green and blue gains and keeps the renderer in step
 * with them. Opening the window reads the renderer's gains into the sliders; after that each
 * slider message repaints one value and calls Apply, which posts the preset, the gains and a
 * redraw request. OK reads the gains back from the renderer and stores those, not the slider
 * positions. OK and Close share m_bEnded, so whichever comes first makes the single callback and
 * destroys the window.
 */
#include "app/playback/set_rgb_dlg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ui/buffered_paint.h"
#include "ui/dialog_placement.h"
#include "app/render/render_thread.h"
#include "common/base/debug_log.h"
#include "platform/profile/profile.h"
#include "resources/string_table.h"
#include "ui/png_resource.h"
#include "ui/ui_draw.h"
#include "ui/ui_text.h"

namespace {

constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr int kWidth = 318;

struct SliderSpec {
    int id;
    Rect rect;
    COLORREF background;
    uint32_t label;
};
// The rows must stay in the order red, green, blue, because OnInitDialog matches them by index
// with the array from RendererGains. Labels, values and slider places all come from this table.
constexpr SliderSpec kSliders[] = {
    {CSetRGBDlg::IDC_RED, {50, 30, 260, 50}, RGB(0xFE, 0xFE, 0xFE), 1299},
    {CSetRGBDlg::IDC_GREEN, {50, 60, 260, 80}, RGB(0xFB, 0xFB, 0xFB), 1300},
    {CSetRGBDlg::IDC_BLUE, {50, 90, 260, 110}, RGB(0xF5, 0xF5, 0xF5), 1301},
};

// The renderer's gains; {1, 1, 1} without a render thread.
std::array<float, 3> RendererGains() {
    std::array<float, 3> gains{1.0f, 1.0f, 1.0f};
    CRenderThread::Send(RTM_GET_COLOR_COEFF, gains.data());
    return gains;
}

}  // namespace

float CSetRGBDlg::GainFromPosition(int position) { return static_cast<float>(position - 50) / 100.0f + 1.0f; }

int CSetRGBDlg::PositionFromGain(float gain) {
    const float position = (gain - 1.0f) * 100.0f + 50.0f;
    // This has to come before the clamp: a NaN passes through std::clamp unchanged and std::lround
    // gives no defined result for it. Finite gains outside the range end at the nearer limit, so
    // 3.0 gives 250 and then 100.
    if (!std::isfinite(position)) return 50;
    // Rounded, not cut: the gain of position 20 is 0.69999999f and must show 20 again.
    return static_cast<int>(std::lround(std::clamp(position, 0.0f, 100.0f)));
}

Rect CSetRGBDlg::LabelRect(int id) const {
    // The labels end 10 pixels before the sliders, so their area follows m_nSliderLeft. An id that
    // is not in the table gives a default Rect.
    for (const SliderSpec& s : kSliders)
        if (s.id == id) return Rect{10, s.rect.top, m_nSliderLeft - 10, s.rect.bottom};
    return {};
}

Rect CSetRGBDlg::ValueRect(int id) {
    // Runs from the slider's right end to 10 pixels before the window's edge, 260 to 308. The
    // right ends never move, which is why this can be static while LabelRect cannot.
    for (const SliderSpec& s : kSliders)
        if (s.id == id) return Rect{s.rect.right, s.rect.top, kWidth - 10, s.rect.bottom};
    return {};
}

CSetRGBDlg::CSetRGBDlg(ColorGainCB_t callback, platform::ui::Window* parent) : CBaseDlg(parent), m_callback(callback) {
    Create();
}

CSetRGBDlg::~CSetRGBDlg() {
    if (IsWindow()) DestroyWindow();
}

CSeekBar& CSetRGBDlg::GetSlider(int id) {
    switch (id) {
    case IDC_GREEN: return m_sbGreen;
    case IDC_BLUE: return m_sbBlue;
    // Any id other than green or blue gives the red slider, so callers must check foreign ids
    // themselves.
    default: return m_sbRed;
    }
}

std::array<float, 3> CSetRGBDlg::GetGains() const {
    return {GainFromPosition(m_sbRed.GetPos()), GainFromPosition(m_sbGreen.GetPos()), GainFromPosition(m_sbBlue.GetPos())};
}

bool CSetRGBDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    LoadPngResource(205, m_imgBackground, true);
    // The picture sets the window's size; 318 x 162 is used when it could not be loaded. The
    // controls below have fixed coordinates made for that width.
    const int width = m_imgBackground.IsNull() ? kWidth : m_imgBackground.Width();
    const int height = m_imgBackground.IsNull() ? 162 : m_imgBackground.Height();
    // The window's outline is its picture's: pixels of alpha 0 are outside it.
    SetShapeFromAlpha(m_imgBackground);
    MoveWindow(CentredOver(GetParent(), width, height, Unparented::Screen));

    m_btnClose.Create({"", 285, 286, 286}, WS_CHILD | WS_VISIBLE, Rect{300, 8, 308, 16}, this, IDCANCEL);
    const std::string ok = resources::LoadResString(1062);
    if (m_btnOK.Create({ok.c_str(), 263, 264, 264}, WS_CHILD | WS_VISIBLE, Rect{224, 128, 308, 152}, this, IDOK))
        m_btnOK.SetTextColors(kWhite, kWhite, kWhite);
    const std::string reset = resources::LoadResString(1198);
    if (m_btnReset.Create({reset.c_str(), 263, 264, 264}, WS_CHILD | WS_VISIBLE, Rect{10, 128, 94, 152}, this, IDC_RESET))
        m_btnReset.SetTextColors(kWhite, kWhite, kWhite);

    // The labels' band is 30 pixels wide, too narrow for "Green" and for many languages' words:
    // the sliders give up what the widest label needs (up to half their length).
    CImage probe;
    // A bitmap of one pixel is enough to get a device context for measuring text. If it cannot be
    // made, the sliders keep their default left edge of 50.
    if (probe.Create(1, 1, 32)) {
        CDC measure(probe);
        int widest = 0;
        for (const SliderSpec& s : kSliders)
            widest = std::max(widest, static_cast<int>(GetUITextExtent(measure, resources::LoadResString(s.label), 0).cx));
        // The sum is the left margin, the widest label, 2 spare pixels and the gap before the
        // slider. A label of 45 pixels gives 67, one of 18 gives 40 and is raised to 50, and one
        // of 200 gives 222 and is cut to 155, the middle of the original 210 pixel slider.
        // LabelRect then has the label's width plus 2.
        m_nSliderLeft = std::clamp(10 + widest + 2 + 10, kSliders[0].rect.left, 155);
    }
    const std::array<float, 3> gains = RendererGains();
    for (size_t i = 0; i < std::size(kSliders); ++i) {
        const SliderSpec& s = kSliders[i];
        const Rect place{m_nSliderLeft, s.rect.top, s.rect.right, s.rect.bottom};
        CSeekBar::Param_t param;
        param.knob = 509;
        param.track = RGB(0x78, 0x78, 0x78);
        param.background = s.background;
        CSeekBar& bar = GetSlider(s.id);
        if (!bar.Create(param, WS_CHILD | WS_VISIBLE, place, this, s.id)) continue;
        bar.SetRange(0, 100);
        bar.SetPos(static_cast<uint16_t>(PositionFromGain(gains[i])));
    }
    ShowWindow(true);
    return true;
}

void CSetRGBDlg::Apply() {
    CRenderThread* thread = GetRenderThread();
    if (thread == nullptr) return;
    // The draw request is posted last, so that it follows the preset and the gains in the queue.
    thread->PostMsg(RTM_SET_COLOR_PRESET, 4);
    const std::array<float, 3> gains = GetGains();
    // The array is allocated because the message is handled after this method has returned. A
    // successful post hands it to the render thread; when the post fails it is still ours and is
    // freed here.
    auto* coeff = new float[3]{gains[0], gains[1], gains[2]};
    if (!thread->PostMsg(RTM_SET_COLOR_COEFF, reinterpret_cast<uintptr_t>(coeff))) delete[] coeff;
    thread->PostMsg(RTM_RENDER, 0);
}

// Position 50 is gain 1.0 for each colour. Apply is called once after all three sliders are set,
// so the renderer gets the neutral gains together.
void CSetRGBDlg::onReset() {
    m_sbRed.SetPos(50);
    m_sbGreen.SetPos(50);
    m_sbBlue.SetPos(50);
    Apply();
    Invalidate(false);
}

void CSetRGBDlg::OnOK() {
    if (m_bEnded) return;
    m_bEnded = true;
    // Without a render thread this yields 1, 1, 1, and those values are stored.
    const std::array<float, 3> gains = RendererGains();
    uint8_t bytes[12];
    std::memcpy(bytes, gains.data(), sizeof bytes);  // little-endian IEEE singles, red first
    platform::Profile profile;
    // The key is expected to exist and is not created here. A failed write is only logged; the
    // callback still reports OK and the window still closes.
    if (!profile.KeyExists(kSettingsKey) || !profile.SetBinary(kSettingsKey, kValueName, bytes))
        LogPrint(1, "CSetRGBDlg::OnOK", __LINE__, "CustomColor not stored\n");
    if (m_callback) m_callback(0, 0, GetParent());
    DestroyWindow();
}

void CSetRGBDlg::OnCancel() {
    if (m_bEnded) return;
    m_bEnded = true;
    if (m_callback) m_callback(1, 0, GetParent());
    DestroyWindow();
}

void CSetRGBDlg::onPaint() {
    PaintBuffered(*this, [this](CDC& mem, const Rect& client) { drawFace(mem, client); });
}

void CSetRGBDlg::drawFace(CDC& mem, const Rect& client) {
    // The black ground remains visible when the background picture is missing.
    mem.FillSolidRect(client, kBlack);
    if (!m_imgBackground.IsNull()) DrawImage(mem, m_imgBackground, client, false);
    mem.SetBkMode(TRANSPARENT);
    mem.SetTextColor(kWhite);
    DrawUIText(mem, resources::LoadResString(1298), Rect{10, 3, 308, 20}, DT_CENTER | DT_VCENTER | DT_SINGLELINE, 1, 0);
    mem.SetTextColor(kBlack);
    for (const SliderSpec& s : kSliders) {
        // Colour names longer than even the widened label band are drawn smaller.
        const std::string label = resources::LoadResString(s.label);
        const Rect labelRect = LabelRect(s.id);
        DrawUIText(mem, label, labelRect, DT_RIGHT | DT_VCENTER | DT_SINGLELINE, FittingUIStyle(mem, label, labelRect.Width(), 0), 0);
        const CSeekBar& bar = s.id == IDC_RED ? m_sbRed : s.id == IDC_GREEN ? m_sbGreen : m_sbBlue;
        char value[16];
        // Gives the same number as GainFromPosition: position 70 is 70 / 100 + 0.5 = x1.20.
        std::snprintf(value, sizeof value, "x%.2f", bar.GetPos() / 100.0 + 0.5);
        DrawUIText(mem, value, ValueRect(s.id), DT_CENTER | DT_VCENTER | DT_SINGLELINE, 0, 0);
    }
}

LRESULT CSetRGBDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        onPaint();
        return 0;
    case WM_SEEKBAR_POS: {
        const int id = static_cast<int>(wParam);
        if (id == IDC_RED || id == IDC_GREEN || id == IDC_BLUE) {
            // Only the changed number is repainted; the slider's own window shows its new
            // position.
            InvalidateRect(ValueRect(id), false);
            Apply();
        }
        return 0;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: OnOK(); return 0;
        case IDCANCEL: OnCancel(); return 0;
        case IDC_RESET: onReset(); return 0;
        default: return 0;
        }
    default:
        break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
