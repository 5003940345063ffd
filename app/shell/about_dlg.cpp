/*
 * Lays out and paints the box and owns its child controls. The constructor settles the licence
 * path, OnInitDialog places the window, loads the images and creates the controls, and onPaint
 * draws the rest through an off-screen image. The licence label exists only between OnInitDialog
 * and WM_DESTROY, since it is constructed with the path. Closing goes from the button through
 * WM_COMMAND to EndDialog.
 */
#include "app/shell/about_dlg.h"

#include "app/shell/version_text.h"
#include "platform/base/process.h"
#include "platform/ui/screen.h"
#include "resources/string_table.h"
#include "ui/png_resource.h"
#include "ui/ui_draw.h"
#include "ui/ui_text.h"

namespace {
// One string shared by all About boxes, built on first use and returned by reference so that
// SetLicenseFolder can assign to it.
std::string& LicenseFolder() {
    static std::string folder;
    return folder;
}
constexpr uint32_t kTextFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
}  // namespace

void CAboutDlg::SetLicenseFolder(const std::string& folder) { LicenseFolder() = folder; }

CAboutDlg::CAboutDlg(platform::ui::Window* parent) : CBaseDlg(parent) {
    // The path is fixed at construction, so a later SetLicenseFolder affects only boxes made after
    // it. The name is appended without a separator: "/opt/app/" gives "/opt/app/LicenseFile2.rtf".
    const std::string folder = LicenseFolder().empty() ? platform::ExecutableFolder() : LicenseFolder();
    m_strLicensePath = folder + kLicenseFileName;
}

CAboutDlg::~CAboutDlg() {
    // The window must go while this class's part of the object still exists; once this destructor
    // has finished, virtual calls no longer reach this WindowProc and its WM_DESTROY handling.
    if (IsWindow()) DestroyWindow();
}

bool CAboutDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    const platform::ui::Window* parent = GetParent();
    const Rect over = parent && parent->IsWindow() ? parent->GetWindowRect() : platform::ui::GetPrimaryMonitorRect();
    // Centres over the parent, or over the primary monitor without one. A parent of 1000 x 700 at
    // (100, 50) puts the box at 100 + 580 / 2 = 390 and 50 + 468 / 2 = 284.
    MoveWindow(Rect::FromSize(over.left + (over.Width() - kWidth) / 2, over.top + (over.Height() - kHeight) / 2, kWidth, kHeight));
    LoadPngResource(207, m_imgBackground, true);
    LoadPngResource(210, m_imgLogo, true);
    m_btnClose.Create({"", 450, 451, 451}, WS_CHILD | WS_VISIBLE, Rect{369, 5, 415, 23}, this, IDCANCEL);
    m_btnClose.SetBkColor(true, RGB(0x18, 0x18, 0x18));
    const std::string address = resources::LoadResString(1013);
    m_link.Create(address, WS_CHILD | WS_VISIBLE, Rect{115, 200, 379, 215}, this, kLinkId);
    // The same resource string is both the visible text and the address kept in the link, so the
    // two cannot differ.
    m_link.m_strUrl = address;
    m_pLicense = std::make_unique<CLicesnseStatic>(m_strLicensePath);
    m_pLicense->Create(resources::LoadResString(1951), WS_CHILD | WS_VISIBLE, Rect{20, 200, 105, 215}, this, kLicenseId);
    return true;
}

void CAboutDlg::onPaint() {
    auto dc = BeginPaint();
    if (!dc) return;
    // The picture is composed here and copied in one step, so the window never shows a half-drawn
    // state.
    CImage buffer;
    if (!buffer.Create(kWidth, kHeight, 32)) return;
    {
        // The inner block ends this drawing context before the buffer is copied to the window.
        CDC back(buffer);
        back.FillSolidRect(Rect{0, 0, kWidth, kHeight}, RGB(0x18, 0x18, 0x18));
        // An image that did not load is skipped, which leaves the plain dark fill in its place.
        if (!m_imgBackground.IsNull()) DrawImage(back, m_imgBackground, Rect{0, 0, kWidth, kHeight}, true);
        back.SetBkMode(TRANSPARENT);
        back.SetTextColor(RGB(0xFF, 0xFF, 0xFF));
        DrawUIText(back, resources::LoadResString(1006), Rect{0, 0, kWidth, 30}, kTextFormat, 9, 0);
        if (!m_imgLogo.IsNull()) DrawImage(back, m_imgLogo, Rect{115, 70, 379, 92}, true);
        DrawUIText(back, FormatVersionText(1007), Rect{115, 110, 379, 125}, kTextFormat, 1, 0);
        DrawUIText(back, resources::LoadResString(1012), Rect{115, 170, 379, 190}, kTextFormat, 9, 0);
    }
    dc->BitBlt(0, 0, kWidth, kHeight, buffer, 0, 0);
}

LRESULT CAboutDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        onPaint();
        return 0;
    case WM_COMMAND:
        // The close button carries the cancel identifier.
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(IDCANCEL);
            return 0;
        }
        break;
    case WM_DESTROY:
        // The label's window is destroyed before its object is released; the break then still
        // passes the message on to the base class.
        if (m_pLicense && m_pLicense->IsWindow()) m_pLicense->DestroyWindow();
        m_pLicense.reset();
        break;
    default:
        break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
