/*
 * The whole message is composed once, when the dialog is initialised, into a memory bitmap, and
 * painting only copies that bitmap to the screen. The buttons are children placed over the
 * picture; the id each one was created with comes back in WM_COMMAND and leads to OnOK or
 * OnCancel, which post the answer to the report window. None of the message handlers here destroys
 * the dialog, so whoever receives the answer has to remove it.
 */
#include "app/camera/page/wifi_warn_dlg.h"

#include "app/camera/page/wifi_page_messages.h"
#include "resources/string_table.h"
#include "ui/png_resource.h"
#include "ui/ui_draw.h"
#include "ui/ui_text.h"

namespace {
struct TextLine {
    int string_id;
    Rect rect;
};
constexpr TextLine kLines[] = {
    {1176, {100, 60, 500, 90}},   {1177, {100, 100, 500, 130}}, {1178, {100, 140, 500, 175}},
    {1179, {100, 180, 500, 215}}, {1180, {100, 220, 500, 255}}, {1181, {100, 260, 500, 295}},
};
constexpr int kTitleStyle = 10;
constexpr int kLineStyle = 1;
}  // namespace

CWiFiWarnDlg::CWiFiWarnDlg(platform::ui::Window* report) : CBaseDlg(report), m_pReport(report) {}

CWiFiWarnDlg::~CWiFiWarnDlg() {
    // The window goes while this object is still complete, so messages sent during destruction
    // still reach this class's WindowProc and find its members.
    if (IsWindow()) DestroyWindow();
    m_memDC.reset();
}

bool CWiFiWarnDlg::OnInitDialog() {
    LoadPngResource(kBackgroundPng, m_imgBackground, true);
    // Without the picture the dialog takes 550 x 352, because the text and the buttons have fixed
    // places; the Retry button, for example, ends at 531, 339.
    const int width = m_imgBackground.IsNull() ? 550 : m_imgBackground.Width();
    const int height = m_imgBackground.IsNull() ? 352 : m_imgBackground.Height();
    SetWindowSize(Size{width, height});
    if (GetParent()) CenterWindow(GetParent()->GetWindowRect());

    if (m_memBitmap.Create(width, height, 32)) {
        m_memDC = std::make_unique<CDC>(m_memBitmap);
        // The dark fill lies under the picture and is the whole background when the picture is
        // missing, so the white text stays readable.
        m_memDC->FillSolidRect(Rect{0, 0, width, height}, RGB(0x18, 0x18, 0x18));
        if (!m_imgBackground.IsNull()) DrawImage(*m_memDC, m_imgBackground, Rect{0, 0, width, height}, true);
        m_memDC->SetBkMode(TRANSPARENT);
        m_memDC->SetTextColor(RGB(0xFF, 0xFF, 0xFF));
        DrawUIText(*m_memDC, resources::LoadResString(1157), Rect{0, 0, 550, 30},
                   DT_CENTER | DT_VCENTER | DT_SINGLELINE, kTitleStyle, 0);
        for (const TextLine& line : kLines)
            DrawUIText(*m_memDC, resources::LoadResString(line.string_id), line.rect, DT_LEFT | DT_WORDBREAK,
                       kLineStyle, 0);
    }

    // Both texts are named locals because param.text holds only a pointer into them; a temporary
    // string would be gone before Create reads it.
    const std::string playback = resources::LoadResString(1001);
    const std::string retry = resources::LoadResString(1182);
    CBmpButton::Param_t param;
    param.normal = 269;
    param.hover = 270;
    param.third = 270;
    param.text = playback.c_str();
    m_btnPlayback.Create(param, WS_VISIBLE, Rect{325, 310, 426, 339}, this, IDCANCEL);
    param.text = retry.c_str();
    m_btnRetry.Create(param, WS_VISIBLE, Rect{430, 310, 531, 339}, this, IDOK);
    for (CBmpButton* button : {&m_btnPlayback, &m_btnRetry})
        button->SetTextColors(RGB(0xFF, 0xFF, 0xFF), RGB(0xFF, 0xFF, 0xFF), RGB(0xFF, 0xFF, 0xFF));
    return true;
}

void CWiFiWarnDlg::OnOK() {
    // Posted rather than sent, so the button's message has been handled before the receiver acts
    // and possibly destroys this dialog.
    if (m_pReport) m_pReport->PostMessage(WM_WIFI_WARN_ANSWER, 1);
}

void CWiFiWarnDlg::OnCancel() {
    if (m_pReport) m_pReport->PostMessage(WM_WIFI_WARN_ANSWER, 0);
}

LRESULT CWiFiWarnDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        // Both answers leave the dialog up: the page removes it.
        if (LOWORD(static_cast<uintptr_t>(wParam)) == IDOK) {
            OnOK();
            return 0;
        }
        if (LOWORD(static_cast<uintptr_t>(wParam)) == IDCANCEL) {
            OnCancel();
            return 0;
        }
        break;
    // Closing the window gives the same answer as Playback, and the message is kept from the base
    // class.
    case WM_CLOSE: OnCancel(); return 0;
    // A nonzero result reports the background as erased; WM_PAINT covers it with the picture,
    // which avoids flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT:
        if (auto dc = BeginPaint()) {
            if (!m_memBitmap.IsNull())
                dc->BitBlt(0, 0, m_memBitmap.Width(), m_memBitmap.Height(), m_memBitmap, 0, 0);
        }
        return 0;
    default: break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
