/*
 * Lays out and paints a message box and turns the identifiers of its controls into dialog results.
 * The constructor keeps a copy of the parameters, which both the layout and the painting read.
 * OnInitDialog sizes and centres the window, places the buttons from right to left, and loads the
 * icon before the window is shown. The painting leaves the bottom of the panel free for the button
 * row, so the margins in both methods have to change together.
 */
#include "ui/warning_dlg.h"

#include <algorithm>

#include "platform/ui/screen.h"
#include "ui/png_resource.h"
#include "ui/ui_draw.h"
#include "ui/ui_text.h"

namespace {

constexpr COLORREF kBackground = RGB(0x18, 0x18, 0x18);
constexpr COLORREF kPanel = RGB(0x3C, 0x3C, 0x3C);
constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
constexpr uint32_t kCaptionFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_WORD_ELLIPSIS;

struct ButtonKind {
    int max_text_width;
    int width;
    int height;
    int normal_png;
    int hover_png;
};

// By the caption's width in UI style 0; wider texts keep the largest button.
constexpr ButtonKind kButtonKinds[] = {
    {65, 66, 24, 276, 277},
    {100, 101, 29, 269, 270},
    {161, 162, 30, 271, 272},
};

// The table rises by max_text_width and the first match wins: a text of 65 pixels gets the
// 66-pixel button, one of 66 the 101-pixel button. A failed measurement, -1, gets the smallest.
const ButtonKind& ButtonKindFor(int text_width) {
    for (const ButtonKind& kind : kButtonKinds)
        if (text_width <= kind.max_text_width) return kind;
    return kButtonKinds[2];
}

}  // namespace

CWarningDlg::CWarningDlg(const WarningParam_t& param, platform::ui::Window* parent) : CBaseDlg(parent), m_param(param) {
    // The count indexes both the captions and m_btn, which hold three entries each.
    m_param.button_count = std::clamp(m_param.button_count, 0, 3);
}

CWarningDlg::~CWarningDlg() {
    // Runs before the members are destroyed, so the window goes while its child controls still
    // exist.
    if (IsWindow()) DestroyWindow();
}

int CWarningDlg::GetTextWidth(const std::string& text) {
    auto dc = CDC::ForMeasuring();
    if (!dc) return -1;
    return GetUITextExtent(*dc, text, 0).cx;
}

bool CWarningDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    // Sizes other than the two known ones would lay the controls out over nothing: they get the
    // large size.
    const int width = m_param.size_kind == 1 ? 284 : 416;
    const int height = kHeight;
    const platform::ui::Window* parent = GetParent();
    const Rect over = parent && parent->IsWindow() ? parent->GetWindowRect() : platform::ui::GetPrimaryMonitorRect();
    // Centred over the parent, or over the primary monitor without one: on a 1920 x 1080 monitor
    // the 416-pixel box starts at 752, 454.
    MoveWindow(Rect::FromSize(over.left + (over.Width() - width) / 2, over.top + (over.Height() - height) / 2, width, height));

    int right = width - 10;
    int last_height = 0;
    for (int i = 0; i < m_param.button_count; ++i) {
        const std::string& text = m_param.buttons[static_cast<size_t>(i)];
        const ButtonKind& kind = ButtonKindFor(GetTextWidth(text));
        // Centres lower buttons in a 30-pixel row that spans y = 132 to 162: a 24-pixel button
        // gets bottom 159 and top 135.
        const int bottom = height - 10 - (30 - kind.height) / 2;
        const Rect rect{right - kind.width, bottom - kind.height, right, bottom};
        CBmpButton& button = m_btn[static_cast<size_t>(i)];
        button.Create({text.c_str(), kind.normal_png, kind.hover_png, kind.hover_png}, WS_CHILD | WS_VISIBLE, rect, this,
                      kFirstButtonId + i);
        button.SetTextColors(kWhite, kWhite, kWhite);
        // Leaves a gap of 10 pixels: three 101-pixel buttons in the large box end at x = 406, 295
        // and 184.
        right -= kind.width + 10;
        last_height = kind.height;
    }

    if (!m_param.check_text.empty()) {
        // The check box ends at y = 132, where the button row begins, and takes its height from
        // the leftmost button, the last one created.
        const Rect rect{10, height - 40 - last_height, width - 10, height - 40};
        if (m_chkBox.Create({m_param.check_text.c_str(), kPanel, 522, 524}, WS_CHILD | WS_VISIBLE, rect, this, kCheckBoxId))
            m_chkBox.SetTextColors(kWhite, kWhite);
    }

    // Loaded before the window is shown, so the first paint can already lay the message out beside
    // it. If no picture results, onPaint gives the message the full width.
    if (m_param.icon > 0) LoadPngResource(static_cast<uint32_t>(m_param.icon), m_imgIcon, true);
    ShowWindow(true);
    return true;
}

void CWarningDlg::onPaint() {
    auto dc = BeginPaint();
    if (!dc) return;
    const Rect client = GetClientRect();
    const int w = client.Width();
    const int h = client.Height();
    dc->FillSolidRect(client, kBackground);
    const Rect panel{5, 30, w - 5, h - 5};
    dc->FillSolidRect(panel, kPanel);

    // DrawUIText uses the DC's colours, so the background has to match the band or panel under
    // each text.
    dc->SetBkColor(kBackground);
    dc->SetTextColor(kWhite);
    DrawUIText(*dc, m_param.caption, Rect{5, 0, w - 10, 30}, kCaptionFormat, 10, 0);

    // Ends 48 pixels above the panel's bottom, at y = 119, clear of the button row that starts at
    // 132.
    Rect area{panel.left + 10, panel.top + 10, panel.right - 10, panel.bottom - 38 - 10};
    dc->SetBkColor(kPanel);
    if (!m_imgIcon.IsNull()) {
        // A lower icon is centred (48 pixels in the 79-pixel area start at 40 + 15 = 55); a taller
        // one starts at the top instead of moving above the area.
        const int top = m_imgIcon.Height() < area.Height() ? area.top + (area.Height() - m_imgIcon.Height()) / 2 : area.top;
        DrawImage(*dc, m_imgIcon, Rect::FromSize(area.left, top, m_imgIcon.Width(), m_imgIcon.Height()), true);
        area.left += m_imgIcon.Width() + 10;
    }
    dc->SetBkMode(OPAQUE);
    // Without DT_SINGLELINE, DrawUIText adds the word wrapping.
    DrawUIText(*dc, m_param.message, area, DT_LEFT | DT_TOP, 0, 0);
}

LRESULT CWarningDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        onPaint();
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        // The first button's result is 0, so callers have to tell it apart from IDOK and IDCANCEL.
        case kFirstButtonId: EndDialog(0); return 0;
        case kSecondButtonId: EndDialog(IDOK); return 0;
        case kThirdButtonId: EndDialog(IDCANCEL); return 0;
        case kCheckBoxId:
            // The dialog holds the state itself and passes it to the control, so IsChecked does
            // not depend on the control's window once the dialog has closed.
            m_bChecked = !m_bChecked;
            m_chkBox.SetCheck(m_bChecked ? 1 : 0);
            return 0;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
