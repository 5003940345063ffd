/*
 * Lets the user trim roll, centre and radius of two lenses while a preview follows. The
 * constructor turns the calibration into fractions in m_values; buttons and sliders change those,
 * post them to the renderer, refresh bar and numbers, and ask for a frame. Roll is shown for both
 * lenses, while pan, tilt and distance act on the lens in m_nSelectedLens. OK hands a new array to
 * the callback, Cancel posts the starting values again and hands over null, and m_bEnded keeps the
 * callback to one call. The object deletes itself in PostNcDestroy, so it must be created with
 * new.
 */
#include "app/stitch/stch_calib_dlg.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "app/render/qiv_expander.h"
#include "app/render/render_messages.h"
#include "app/stitch/stitch_render.h"
#include "common/base/debug_log.h"
#include "platform/ui/screen.h"
#include "resources/string_table.h"
#include "ui/ui_text.h"

namespace {

constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kDialog = RGB(24, 24, 24);
constexpr COLORREF kBody = RGB(60, 60, 60);
constexpr COLORREF kSeparator = RGB(120, 120, 120);
constexpr COLORREF kFrame = RGB(255, 255, 0);
constexpr uint32_t kLine = DT_SINGLELINE | DT_VCENTER | DT_WORD_ELLIPSIS;
constexpr int kKnobPng = 509;
constexpr int kViewSide = 145;

// A row's index in kButtons is also its index in m_buttons. Rows 10 and 11 are the two looks of
// the link button: they share id and rectangle, one is shown at a time, and either sends the same
// command.
struct ButtonSpec {
    int id;
    Rect rect;
    int normal, other;
    int caption;  // string id, 0 for none
};

// In the order of the dialog's button fields.
constexpr ButtonSpec kButtons[15] = {
    {2152, Rect::FromSize(127, 250, 28, 28), 233, 234, 0}, {2153, Rect::FromSize(162, 250, 28, 28), 235, 236, 0},
    {2154, Rect::FromSize(317, 250, 28, 28), 233, 234, 0}, {2155, Rect::FromSize(352, 250, 28, 28), 235, 236, 0},
    {2156, Rect::FromSize(110, 300, 28, 28), 241, 242, 0}, {2157, Rect::FromSize(145, 300, 28, 28), 245, 246, 0},
    {2158, Rect::FromSize(110, 340, 28, 28), 247, 248, 0}, {2159, Rect::FromSize(145, 340, 28, 28), 237, 238, 0},
    {2160, Rect::FromSize(110, 380, 28, 28), 243, 244, 0}, {2161, Rect::FromSize(145, 380, 28, 28), 239, 240, 0},
    {2162, Rect::FromSize(193, 135, 28, 28), 341, 342, 0}, {2162, Rect::FromSize(193, 135, 28, 28), 343, 344, 0},
    {2164, Rect::FromSize(20, 440, 101, 29), 269, 270, 1198}, {IDOK, Rect::FromSize(295, 440, 101, 29), 269, 270, 1062},
    {IDCANCEL, Rect::FromSize(367, 5, 46, 18), 450, 451, 0},
};

// num = trunc(1000 / den x num), den 1000. A zero denominator (the caller's fault) gives `fallback`.
void ToThousandths(int64_t value[2], int64_t fallback) {
    if (value[1] == 0) {
        value[0] = fallback;
    } else {
        // For a denominator of 1000 the factor is exactly 1, so values already in thousandths come
        // through unchanged. Others are cut towards zero: {1, 3} becomes {333, 1000} and {-1, 3}
        // becomes {-333, 1000}.
        value[0] = static_cast<int64_t>(1000.0 / static_cast<double>(value[1]) * static_cast<double>(value[0]));
    }
    value[1] = 1000;
}

// Cuts after the last slash or backslash. A path without either is returned whole, and one that
// ends in a separator gives an empty name.
std::string FileName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

CStchCalibDlg::CStchCalibDlg(const Sources_t& sources, const StchLensCalib_t calib[2], CalibCloseCallback callback,
                             void* context, platform::ui::Window* parent)
    : CBaseDlg(parent), m_pfnCallback(callback), m_pContext(context) {
    // Kept exactly as passed in, before the conversions below, so that OnCancel can post the
    // original fractions.
    m_start[0] = calib[0];
    m_start[1] = calib[1];
    for (int lens = 0; lens < 2; ++lens) {
        const StchLensCalib_t& c = calib[lens];
        // Adding the lens number works because the A and B entries of each quantity are neighbours
        // in Value; keep them so.
        m_values[kRollA + lens] = {c.roll[0], c.roll[1]};
        m_values[kPanA + lens] = {c.centerX[0], c.centerX[1]};
        m_values[kTiltA + lens] = {c.centerY[0], c.centerY[1]};
        m_values[kDistA + lens] = {c.radius[0], c.radius[1]};
        // Roll keeps its own denominator, which sets the size of a button step: with 10, one step
        // is 0.1 degree. Only a zero is replaced, since setBarFromValue and ValueText divide by
        // it.
        if (m_values[kRollA + lens][1] == 0) m_values[kRollA + lens] = {0, 10};
        ToThousandths(m_values[kPanA + lens].data(), 0);
        ToThousandths(m_values[kTiltA + lens].data(), 0);
        ToThousandths(m_values[kDistA + lens].data(), 1000);
    }
    m_strNameA = FileName(sources.pathA);
    m_strNameB = FileName(sources.pathB);
    // Comes last because OnInitDialog and OnPaint read the values and names set above.
    Create();
}

CStchCalibDlg::~CStchCalibDlg() {
    if (IsWindow()) DestroyWindow();
}

// Any other id ends at the distance bar, so pass only ids of the five bars.
CSeekBar& CStchCalibDlg::GetBar(int id) {
    switch (id) {
    case IDC_ROLL_BAR_A: return m_sbRollA;
    case IDC_ROLL_BAR_B: return m_sbRollB;
    case IDC_PAN_BAR: return m_sbPan;
    case IDC_TILT_BAR: return m_sbTilt;
    default: return m_sbDist;
    }
}

void CStchCalibDlg::setBarFromValue(int barId) {
    CSeekBar& bar = GetBar(barId);
    if (!bar.IsWindow()) return;
    int64_t pos = 0;
    switch (barId) {
    case IDC_ROLL_BAR_A:
    case IDC_ROLL_BAR_B: {
        const auto& roll = m_values[barId == IDC_ROLL_BAR_A ? kRollA : kRollB];
        // One position is one whole degree, with 0 degrees at 180. The division cuts towards zero,
        // so {-15, 10} gives -1 + 180 = 179 while the value itself keeps its -1.5 degrees.
        pos = roll[0] / roll[1] + 180;
        break;
    }
    case IDC_PAN_BAR:
    case IDC_TILT_BAR: {
        const auto& v = m_values[sel(barId == IDC_PAN_BAR ? kPanA : kTiltA)];
        // One position is 0.01 with the centre at 10: {-50, 1000} gives -5 + 10 = 5.
        pos = v[0] * 100 / v[1] + 10;
        break;
    }
    default: {
        const auto& v = m_values[sel(kDistA)];
        // The 500 stands for 0.5 only because the distance denominator is kept at 1000 throughout:
        // {1000, 1000} gives 50, the middle of the bar.
        pos = (v[0] - 500) * 100 / v[1];
        break;
    }
    }
    // The clamp comes before the cast, as a negative position would wrap: -5 would turn into
    // 65531.
    bar.SetPos(static_cast<uint16_t>(std::clamp<int64_t>(pos, 0, 0xFFFF)));
}

bool CStchCalibDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    const platform::ui::Window* parent = GetParent();
    const Rect over = parent && parent->IsWindow() ? parent->GetWindowRect() : platform::ui::GetPrimaryMonitorRect();
    MoveWindow(Rect::FromSize(over.left + (over.Width() - kWidth) / 2, over.top + (over.Height() - kHeight) / 2, kWidth, kHeight));

    for (size_t i = 0; i < m_buttons.size(); ++i) {
        const ButtonSpec& spec = kButtons[i];
        const std::string caption = spec.caption ? resources::LoadResString(static_cast<uint32_t>(spec.caption)) : "";
        const bool visible = i != 10;  // the locked look shows only while linked
        // A button that cannot be created is logged and the dialog carries on without it, which is
        // why later code asks IsWindow before showing or hiding the link buttons.
        if (m_buttons[i].Create({caption.c_str(), spec.normal, spec.other, spec.other}, WS_CHILD | (visible ? WS_VISIBLE : 0),
                                spec.rect, this, spec.id))
            m_buttons[i].SetTextColors(kWhite, kWhite, kWhite);
        else
            LogPrint(1, "CStchCalibDlg::OnInitDialog", __LINE__, "button %d not created\n", spec.id);
    }

    // The maxima fit the formulas in setBarFromValue and OnSeekBarPos and must change with them:
    // 360 covers -180 to 180 degrees, 20 covers -0.1 to 0.1, and 100 covers 0.5 to 1.5. The roll
    // bars lie on the black panel that OnPaint draws, the others on the body colour, hence the two
    // backgrounds.
    struct BarSpec { CSeekBar* bar; int id; Rect rect; COLORREF background; uint16_t maximum; };
    const BarSpec bars[] = {
        {&m_sbRollA, IDC_ROLL_BAR_A, Rect::FromSize(30, 225, 125, 16), kBlack, 360},
        {&m_sbRollB, IDC_ROLL_BAR_B, Rect::FromSize(220, 225, 125, 16), kBlack, 360},
        {&m_sbPan, IDC_PAN_BAR, Rect::FromSize(175, 306, 165, 16), kBody, 20},
        {&m_sbTilt, IDC_TILT_BAR, Rect::FromSize(175, 346, 165, 16), kBody, 20},
        {&m_sbDist, IDC_DIST_BAR, Rect::FromSize(175, 386, 165, 16), kBody, 100},
    };
    for (const BarSpec& b : bars) {
        CSeekBar::Param_t param;
        param.knob = kKnobPng;
        param.track = kWhite;
        param.background = b.background;
        if (!b.bar->Create(param, WS_CHILD | WS_VISIBLE, b.rect, this, b.id)) continue;
        b.bar->SetRange(0, b.maximum);
        setBarFromValue(b.id);
    }

    // The views cover kViewA and kViewB, the areas that WM_LBUTTONDOWN tests, so the dialog needs
    // their clicks to select a lens.
    m_viewA.SetForwardClicks(true);
    m_viewB.SetForwardClicks(true);
    m_viewA.Create(kViewA, this, IDC_VIEW_A);
    m_viewB.Create(kViewB, this, IDC_VIEW_B);
    // The record is allocated because the message is posted and outlives this function. It holds
    // pointers to member views, which PostNcDestroy has to withdraw before the object goes.
    auto* views = new SubViewDesc_t;
    views->entries[0] = {&m_viewA, kViewSide, kViewSide};
    views->entries[1] = {&m_viewB, kViewSide, kViewSide};
    stitch_render::PostRecord(RTM_INIT_CALIB_VIEWS, views);
    // The lens views are drawn only when the renderer renders; a preview standing still would
    // leave them black until the first change.
    stitch_render::Post(RTM_RENDER);
    ShowWindow(true);
    return true;
}

// Moves the numerator by one and stops at 180 degrees either way: with denominator 10 the limits
// are -1800 and 1800. The bar shows whole degrees only, so it may stand still for several steps
// while the painted number changes.
void CStchCalibDlg::RotateBy(int lens, bool down) {
    auto& roll = m_values[lens == 0 ? kRollA : kRollB];
    roll[0] = down ? std::max(roll[0] - 1, -180 * roll[1]) : std::min(roll[0] + 1, 180 * roll[1]);
    stitch_render::PostLensRotation(static_cast<uint8_t>(lens), roll.data());
    setBarFromValue(lens == 0 ? IDC_ROLL_BAR_A : IDC_ROLL_BAR_B);
    Invalidate(false);
    stitch_render::Post(RTM_RENDER);
}

// One step is 0.001, and with denominator 1000 the numerator stops at -100 and 100. Tilt is sent
// along unchanged because PostLensCenter takes both coordinates of the centre.
void CStchCalibDlg::MovePan(bool down) {
    auto& pan = m_values[sel(kPanA)];
    const int64_t low = static_cast<int64_t>(static_cast<double>(pan[1]) * -0.1);
    const int64_t high = static_cast<int64_t>(static_cast<double>(pan[1]) * 0.1);
    pan[0] = down ? std::max(pan[0] - 1, low) : std::min(pan[0] + 1, high);
    stitch_render::PostLensCenter(static_cast<uint8_t>(m_nSelectedLens), pan.data(), m_values[sel(kTiltA)].data());
    setBarFromValue(IDC_PAN_BAR);
    Invalidate(false);
    stitch_render::Post(RTM_RENDER);
}

// The counterpart of MovePan with the same limits; here pan is the coordinate that is sent along
// unchanged.
void CStchCalibDlg::MoveTilt(bool down) {
    auto& tilt = m_values[sel(kTiltA)];
    const int64_t low = static_cast<int64_t>(static_cast<double>(tilt[1]) * -0.1);
    const int64_t high = static_cast<int64_t>(static_cast<double>(tilt[1]) * 0.1);
    tilt[0] = down ? std::max(tilt[0] - 1, low) : std::min(tilt[0] + 1, high);
    stitch_render::PostLensCenter(static_cast<uint8_t>(m_nSelectedLens), m_values[sel(kPanA)].data(), tilt.data());
    setBarFromValue(IDC_TILT_BAR);
    Invalidate(false);
    stitch_render::Post(RTM_RENDER);
}

// With denominator 1000 the numerator runs from 500 to 1500, a radius factor of 0.5 to 1.5 around
// the default of 1.
void CStchCalibDlg::ScaleDistance(bool down) {
    auto& dist = m_values[sel(kDistA)];
    const int64_t low = static_cast<int64_t>(static_cast<double>(dist[1]) * 0.5);
    const int64_t high = static_cast<int64_t>(static_cast<double>(dist[1]) * 1.5);
    dist[0] = down ? std::max(dist[0] - 1, low) : std::min(dist[0] + 1, high);
    stitch_render::PostLensRadius(static_cast<uint8_t>(m_nSelectedLens), dist.data());
    setBarFromValue(IDC_DIST_BAR);
    Invalidate(false);
    stitch_render::Post(RTM_RENDER);
}

void CStchCalibDlg::OnSeekBarPos(int id, int p) {
    // The reverse of the roll formula in setBarFromValue, in tenths of a degree: position 190
    // gives {100, 10}, or +10 degrees, and position 0 gives -180. Dragging therefore always lands
    // on a whole degree.
    auto rollFrom = [](int position) { return std::array<int64_t, 2>{10 * static_cast<int64_t>(position) - 1800, 10}; };
    switch (id) {
    case IDC_ROLL_BAR_A:
    case IDC_ROLL_BAR_B: {
        const int self = id == IDC_ROLL_BAR_A ? 0 : 1;
        const int other = 1 - self;
        CSeekBar& selfBar = GetBar(id);
        if (m_bLink) {
            // Linked bars turn against each other so that their positions keep the sum they had
            // when linked. With 200 and 170 the sum is 370, and moving one to 210 puts the other
            // at 160.
            const int s = m_linkRef[0] + m_linkRef[1];
            int q = s - p;
            // If the other bar would leave 0 to 360, it stops at the end and the dragged bar is
            // set back to match. With sum 370, dragging to 5 asks for 365, so the pair becomes 10
            // and 360; with sum 300, dragging to 330 asks for -30, so it becomes 300 and 0.
            if (q < 0) {
                p = s;
                q = 0;
                selfBar.SetPos(static_cast<uint16_t>(p));
            } else if (q > 360) {
                p = s - 360;
                q = 360;
                selfBar.SetPos(static_cast<uint16_t>(p));
            }
            GetBar(other == 0 ? IDC_ROLL_BAR_A : IDC_ROLL_BAR_B).SetPos(static_cast<uint16_t>(q));
            m_values[kRollA + other] = rollFrom(q);
            stitch_render::PostLensRotation(static_cast<uint8_t>(other), m_values[kRollA + other].data());
        }
        // Must follow the link block, which may have corrected p.
        m_values[kRollA + self] = rollFrom(p);
        stitch_render::PostLensRotation(static_cast<uint8_t>(self), m_values[kRollA + self].data());
        break;
    }
    case IDC_PAN_BAR:
    case IDC_TILT_BAR:
        // Position 13 gives {30, 1000}, an offset of 0.03. The numerator moves in tens here, while
        // the buttons move it by one.
        m_values[sel(id == IDC_PAN_BAR ? kPanA : kTiltA)] = {10 * static_cast<int64_t>(p) - 100, 1000};
        stitch_render::PostLensCenter(static_cast<uint8_t>(m_nSelectedLens), m_values[sel(kPanA)].data(),
                                      m_values[sel(kTiltA)].data());
        break;
    case IDC_DIST_BAR:
        // Position 0 gives {500, 1000} and position 100 gives {1500, 1000}, the same limits as in
        // ScaleDistance.
        m_values[sel(kDistA)] = {10 * static_cast<int64_t>(p) + 500, 1000};
        stitch_render::PostLensRadius(static_cast<uint8_t>(m_nSelectedLens), m_values[sel(kDistA)].data());
        break;
    default: return;
    }
    Invalidate(false);
    stitch_render::Post(RTM_RENDER);
}

void CStchCalibDlg::OnLink() {
    m_bLink = !m_bLink;
    if (m_buttons[10].IsWindow()) m_buttons[10].ShowWindow(m_bLink);
    if (m_buttons[11].IsWindow()) m_buttons[11].ShowWindow(!m_bLink);
    if (m_bLink) {
        // Linking changes no value; it only records where both bars stand, and OnSeekBarPos works
        // from their sum until the link is released.
        m_linkRef = {m_sbRollA.GetPos(), m_sbRollB.GetPos()};
    } else {
        m_linkRef = {0, 0};
    }
}

// The selection must be stored first, because setBarFromValue picks the lens through it. No lens
// value changes, so only the dialog is repainted and no frame is requested.
void CStchCalibDlg::selectLens(int lens) {
    m_nSelectedLens = lens;
    setBarFromValue(IDC_PAN_BAR);
    setBarFromValue(IDC_TILT_BAR);
    setBarFromValue(IDC_DIST_BAR);
    Invalidate(false);
}

// Sends one lens in full but does not request a frame itself, so that a caller can send both
// lenses before a single RTM_RENDER.
void CStchCalibDlg::postLens(int lens, const StchLensCalib_t& values) {
    stitch_render::PostLensRotation(static_cast<uint8_t>(lens), values.roll);
    stitch_render::PostLensCenter(static_cast<uint8_t>(lens), values.centerX, values.centerY);
    stitch_render::PostLensRadius(static_cast<uint8_t>(lens), values.radius);
}

void CStchCalibDlg::OnReset() {
    StchLensCalib_t defaults;
    defaults.roll[0] = 0;
    defaults.roll[1] = 10;
    defaults.centerX[0] = 0;
    defaults.centerX[1] = 1000;
    defaults.centerY[0] = 0;
    defaults.centerY[1] = 1000;
    defaults.radius[0] = 1000;
    defaults.radius[1] = 1000;
    for (int lens = 0; lens < 2; ++lens) {
        m_values[kRollA + lens] = {0, 10};
        m_values[kPanA + lens] = {0, 1000};
        m_values[kTiltA + lens] = {0, 1000};
        m_values[kDistA + lens] = {1000, 1000};
    }
    m_nSelectedLens = 0;
    // 180, 10 and 50 are the positions that setBarFromValue would work out for these defaults;
    // change them together.
    for (CSeekBar* bar : {&m_sbRollA, &m_sbRollB})
        if (bar->IsWindow()) bar->SetPos(180);
    for (CSeekBar* bar : {&m_sbPan, &m_sbTilt})
        if (bar->IsWindow()) bar->SetPos(10);
    if (m_sbDist.IsWindow()) m_sbDist.SetPos(50);
    postLens(0, defaults);
    postLens(1, defaults);
    Invalidate(false);
    // The link is dropped as well, since its recorded positions no longer match the bars.
    m_bLink = false;
    m_linkRef = {0, 0};
    if (m_buttons[10].IsWindow()) m_buttons[10].ShowWindow(false);
    if (m_buttons[11].IsWindow()) m_buttons[11].ShowWindow(true);
    stitch_render::Post(RTM_RENDER);  // the defaults show at once, as every other change does
}

void CStchCalibDlg::OnOK() {
    if (m_bEnded) return;
    // Set before the callback runs, so that a further OK or Cancel returns at once and
    // PostNcDestroy does not report a second time.
    m_bEnded = true;
    if (m_pfnCallback) {
        // Lens A comes first, then B. The array passes to the callback's side, which has to
        // release it with delete[].
        auto* result = new StchLensCalib_t[2];
        for (int lens = 0; lens < 2; ++lens) {
            std::copy_n(m_values[kRollA + lens].data(), 2, result[lens].roll);
            std::copy_n(m_values[kPanA + lens].data(), 2, result[lens].centerX);
            std::copy_n(m_values[kTiltA + lens].data(), 2, result[lens].centerY);
            std::copy_n(m_values[kDistA + lens].data(), 2, result[lens].radius);
        }
        m_pfnCallback(result, m_pContext);
    }
    // Must stay last: destroying the window leads to PostNcDestroy, which deletes this object.
    DestroyWindow();
}

void CStchCalibDlg::OnCancel() {
    if (m_bEnded) return;
    m_bEnded = true;
    // Changes were previewed as they were made, so the renderer has to be given the starting
    // values again.
    postLens(0, m_start[0]);
    postLens(1, m_start[1]);
    if (m_pfnCallback) m_pfnCallback(nullptr, m_pContext);
    DestroyWindow();
}

void CStchCalibDlg::PostNcDestroy() {
    // Sent, not posted: the views go with this object, so the render thread must have let go of
    // them before it is deleted.
    stitch_render::Send(RTM_INIT_CALIB_VIEWS, nullptr);
    // A window destroyed without OK or Cancel, for instance together with its parent, still
    // reports to the callback, as a cancel.
    if (!m_bEnded && m_pfnCallback) m_pfnCallback(nullptr, m_pContext);
    delete this;
}

// Roll gets one decimal and the others three, always with a sign: {-15, 10} gives "-1.5" and
// {1000, 1000} gives "+1.000". The test relies on both roll entries coming first in Value.
std::string CStchCalibDlg::ValueText(Value which) const {
    const auto& v = m_values[which];
    const float value = static_cast<float>(v[0]) / static_cast<float>(v[1]);
    char text[32];
    std::snprintf(text, sizeof text, which <= kRollB ? "%+.1f" : "%+.3f", static_cast<double>(value));
    return text;
}

void CStchCalibDlg::OnPaint() {
    auto dc = BeginPaint();
    if (!dc) return;
    const Rect client = GetClientRect();
    dc->FillSolidRect(client, kDialog);
    dc->FillSolidRect(Rect{5, 30, client.Width() - 5, client.Height() - 5}, kBody);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(kWhite);
    DrawUIText(*dc, resources::LoadResString(1208), Rect{0, 0, kWidth, 30}, kLine | DT_CENTER, 10, 0);
    dc->FillSolidRect(Rect{15, 40, 403, 42}, kSeparator);
    dc->FillSolidRect(Rect{20, 50, 398, 290}, kBlack);

    // The slider names get 60 pixels; longer ones in the user's language are drawn smaller.
    for (const auto& [id, rect] : {std::pair{1210u, Rect{45, 300, 105, 328}}, std::pair{1211u, Rect{45, 340, 105, 368}},
                                   std::pair{1212u, Rect{45, 380, 105, 408}}}) {
        const std::string name = resources::LoadResString(id);
        DrawUIText(*dc, name, rect, kLine | DT_LEFT, FittingUIStyle(*dc, name, rect.Width(), 0), 0);
    }
    // These three numbers follow the selected lens, so selectLens has to repaint; the two roll
    // values below are drawn for both lenses.
    DrawUIText(*dc, ValueText(sel(kPanA)), Rect{345, 306, 400, 322}, kLine | DT_LEFT, 1, 0);
    DrawUIText(*dc, ValueText(sel(kTiltA)), Rect{345, 346, 400, 362}, kLine | DT_LEFT, 1, 0);
    DrawUIText(*dc, ValueText(sel(kDistA)), Rect{345, 386, 400, 402}, kLine | DT_LEFT, 1, 0);

    DrawUIText(*dc, ValueText(kRollA), Rect{155, 225, 200, 241}, kLine | DT_LEFT, 1, 0);
    DrawUIText(*dc, ValueText(kRollB), Rect{345, 225, 390, 241}, kLine | DT_LEFT, 1, 0);
    const std::string roll = resources::LoadResString(1209);
    DrawUIText(*dc, roll, Rect{40, 250, 122, 278}, kLine | DT_RIGHT, 0, 0);
    DrawUIText(*dc, roll, Rect{230, 250, 312, 278}, kLine | DT_RIGHT, 0, 0);
    DrawUIText(*dc, m_strNameA, Rect{40, 50, 185, 75}, kLine | DT_CENTER, 0, 0);
    DrawUIText(*dc, m_strNameB, Rect{230, 50, 375, 75}, kLine | DT_CENTER, 0, 0);

    // A negative deflate grows the rectangle by one pixel on each side, which puts the frame
    // outside the child view, where the view cannot cover it.
    const Rect view = (m_nSelectedLens == 0 ? kViewA : kViewB).Deflate(-1);
    dc->FillSolidRect(Rect{view.left, view.top, view.right, view.top + 1}, kFrame);
    dc->FillSolidRect(Rect{view.left, view.bottom - 1, view.right, view.bottom}, kFrame);
    dc->FillSolidRect(Rect{view.left, view.top, view.left + 1, view.bottom}, kFrame);
    dc->FillSolidRect(Rect{view.right - 1, view.top, view.right, view.bottom}, kFrame);
}

LRESULT CStchCalibDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: OnPaint(); return 0;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        switch (id) {
        // While linked, the other lens takes a step in the opposite direction, as it does when a
        // roll bar is dragged.
        case IDC_ROLL_DOWN_A: RotateBy(0, true); if (m_bLink) RotateBy(1, false); return 0;
        case IDC_ROLL_UP_A: RotateBy(0, false); if (m_bLink) RotateBy(1, true); return 0;
        case IDC_ROLL_DOWN_B: RotateBy(1, true); if (m_bLink) RotateBy(0, false); return 0;
        case IDC_ROLL_UP_B: RotateBy(1, false); if (m_bLink) RotateBy(0, true); return 0;
        case IDC_PAN_DOWN: MovePan(true); return 0;
        case IDC_PAN_UP: MovePan(false); return 0;
        case IDC_TILT_DOWN: MoveTilt(true); return 0;
        case IDC_TILT_UP: MoveTilt(false); return 0;
        case IDC_DIST_DOWN: ScaleDistance(true); return 0;
        case IDC_DIST_UP: ScaleDistance(false); return 0;
        case IDC_LINK: OnLink(); return 0;
        case IDC_RESET: OnReset(); return 0;
        // OnOK and OnCancel may already have deleted the object, so return here without touching a
        // member or the base class.
        case IDOK: OnOK(); return 0;
        case IDCANCEL: OnCancel(); return 0;
        default: break;
        }
        break;
    }
    case WM_CLOSE: OnCancel(); return 0;
    // wParam carries the id of the bar and the high word of lParam its new position.
    case WM_SEEKBAR_POS: OnSeekBarPos(static_cast<int>(wParam), HIWORD(static_cast<uintptr_t>(lParam))); return 0;
    case WM_LBUTTONDOWN: {
        const Point point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (kViewA.Contains(point)) {
            selectLens(0);
            return 0;
        }
        if (kViewB.Contains(point)) {
            selectLens(1);
            return 0;
        }
        break;
    }
    default: break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
