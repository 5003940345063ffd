/*
 * Runs a message box from its own copy of the parameters. The constructor limits the button count,
 * OnInitDialog places the window, creates the buttons and loads the icon, and onPaint draws the
 * caption, panel, icon and message. WindowProc turns a button's command id into the dialog result
 * and leaves what it does not handle to CBaseDlg.
 */
#include "uploader/uploader_warning_dlg.h"

#include <algorithm>

#include "platform/ui/screen.h"
#include "ui/png_resource.h"
#include "ui/ui_draw.h"
#include "ui/uploader_text.h"

namespace {

constexpr COLORREF kBackground = RGB(0x18, 0x18, 0x18);
constexpr COLORREF kPanel = RGB(0x3C, 0x3C, 0x3C);
constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);

}  // namespace

CUploaderWarningDlg::CUploaderWarningDlg(const WarningParam_t& param, platform::ui::Window* parent)
    : CBaseDlg(parent), m_param(param) {
    // The count bounds the loop that indexes the three-element m_btn, so 5 becomes 3 and -1
    // becomes 0.
    m_param.button_count = std::clamp(m_param.button_count, 0, 3);
}

CUploaderWarningDlg::~CUploaderWarningDlg() {
    // Members are destroyed after this body, so the buttons and the icon still exist while the
    // window goes.
    if (IsWindow()) DestroyWindow();
}

bool CUploaderWarningDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    const int width = m_param.size_kind == 1 ? 284 : 416;
    const int height = 172;
    const platform::ui::Window* owner = GetParent();
    const Rect over = owner && owner->IsWindow() ? owner->GetWindowRect() : platform::ui::GetPrimaryMonitorRect();
    MoveWindow(Rect::FromSize(over.left + (over.Width() - width) / 2, over.top + (over.Height() - height) / 2, width, height));

    for (int i = 0; i < m_param.button_count; ++i) {
        // Each step of 105 is a button's 100 plus a gap of 5: at width 416 the right edges are
        // 406, 301 and 196.
        const int right = width - 10 - 105 * i;
        const Rect rect{right - 100, height - 10 - 28, right, height - 10};
        const std::string& text = m_param.buttons[static_cast<size_t>(i)];
        m_btn[static_cast<size_t>(i)].Create({text.c_str(), 133, 132, 132}, WS_CHILD | WS_VISIBLE, rect, this, kFirstButtonId + i);
    }
    if (m_param.icon > 0) LoadPngResource(static_cast<uint32_t>(m_param.icon), m_imgIcon, true);
    ShowWindow(true);
    return true;
}

void CUploaderWarningDlg::onPaint() {
    auto dc = BeginPaint();
    if (!dc) return;
    const Rect client = GetClientRect();
    dc->FillSolidRect(client, kBackground);
    const Rect panel{5, 30, client.Width() - 5, client.Height() - 5};
    dc->FillSolidRect(panel, kPanel);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(kWhite);
    DrawUploaderText(*dc, m_param.caption, Rect{5, 0, client.Width() - 5, 30}, DT_CENTER | DT_VCENTER | DT_SINGLELINE, 6);

    // The 38 leaves room for the button row: with a client height of 172 the text ends at 119,
    // above button tops at 134.
    Rect area{panel.left + 10, panel.top + 10, panel.right - 10, panel.bottom - 38 - 10};
    if (!m_imgIcon.IsNull()) {
        // A shorter icon is centred vertically; one as tall as the area or taller starts at its
        // top.
        const int top = m_imgIcon.Height() < area.Height() ? area.top + (area.Height() - m_imgIcon.Height()) / 2 : area.top;
        DrawImage(*dc, m_imgIcon, Rect::FromSize(area.left, top, m_imgIcon.Width(), m_imgIcon.Height()), true);
        area.left += m_imgIcon.Width() + 10;
    }
    DrawUploaderText(*dc, m_param.message, area, DT_LEFT | DT_TOP, 0);
}

LRESULT CUploaderWarningDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        onPaint();
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kFirstButtonId: EndDialog(0); return 0;
        case kFirstButtonId + 1: EndDialog(IDOK); return 0;
        case kFirstButtonId + 2: EndDialog(IDCANCEL); return 0;
        default: break;
        }
        break;
    default:
        break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
