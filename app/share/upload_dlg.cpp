/*
 * Extends the shared upload dialog to a single file, with a box showing its path and edits for
 * title and description. The edits are created before setupControls runs, because the overrides it
 * reaches switch them on or off with the account list. While no account is stored they are hidden
 * and their places painted black. OnOK copies their texts into the result members before the base
 * ends the dialog.
 */
#include "app/share/upload_dlg.h"

#include <tuple>

#include "resources/string_table.h"
#include "ui/ui_text.h"

namespace {

constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kBox = RGB(0x28, 0x28, 0x28);
constexpr COLORREF kPanel = RGB(0x3C, 0x3C, 0x3C);
constexpr COLORREF kEditBk = RGB(0x78, 0x78, 0x78);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr int kEditHeightTwips = 240;
constexpr uint32_t kLineFormat = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_WORD_ELLIPSIS;

// Makes AccountListRect {130, 132, 385, 162}, which ends 13 pixels above the title edit.
constexpr CUploadDlgBase::Layout_t kLayout{{CUploadDlg::kWidth, CUploadDlg::kHeight}, 92, 132, 250, {299, 297, 400, 326}};

}  // namespace

CUploadDlg::CUploadDlg(int flag, const std::string& path, platform::ui::Window* parent)
    : CUploadDlgBase(parent, kLayout), m_strPath(path), m_nFlag(flag) {}

// Calls CBaseDlg directly and not CUploadDlgBase::OnInitDialog, which would run setupControls
// before the edits exist.
bool CUploadDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    m_nService = 1;
    createCommonControls();
    for (auto [edit, rect, id] : {std::tuple{&m_edTitle, kTitleRect, IDC_TITLE}, std::tuple{&m_edDescription, kDescriptionRect, IDC_DESCRIPTION}}) {
        edit->Create(WS_CHILD | WS_VISIBLE, rect, this, id);
        edit->SetTextColor(kWhite);
        edit->SetTextHeightTwips(kEditHeightTwips);
        edit->SetBackgroundColour(kEditBk);
    }
    setupControls();
    return true;
}

void CUploadDlg::SetupPrivacyButtons() {
    CUploadDlgBase::SetupPrivacyButtons();
    m_edDescription.EnableWindow(true);
}

void CUploadDlg::FillAccountList() {
    CUploadDlgBase::FillAccountList();
    const bool any = m_cbAccount.GetCount() > 0;
    for (CRichEditField* edit : {&m_edTitle, &m_edDescription}) {
        edit->EnableWindow(any);
        edit->ShowWindow(edit->IsWindowEnabled());
    }
}

void CUploadDlg::OnOK() {
    // The base repeats this test, but without it here a refused Enter would already overwrite the
    // two texts.
    if (!m_btnOk.IsWindowEnabled()) return;
    m_strTitle = m_edTitle.GetText();
    m_strDescription = m_edDescription.GetText();
    CUploadDlgBase::OnOK();
}

void CUploadDlg::paintExtra(CDC& dc) {
    dc.FillRoundRect(kFileBox, kBox, 10, 10);
    dc.SetTextColor(kWhite);
    // Opaque text fills its own background, so the colour has to match the surface below: kBox
    // here, kPanel for the two labels.
    dc.SetBkMode(OPAQUE);
    dc.SetBkColor(kBox);
    DrawUIText(dc, resources::LoadResString(1037) + " : " + m_strPath,
               Rect{kFileBox.left + 5, kFileBox.top, kFileBox.right - 5, kFileBox.bottom}, kLineFormat, 0, 0);
    dc.SetBkColor(kPanel);
    DrawUIText(dc, resources::LoadResString(1265), Rect{25, 175, 125, 205}, kLineFormat, 0, 0);
    DrawUIText(dc, resources::LoadResString(1266), Rect{25, 215, 125, 245}, kLineFormat, 0, 0);
    if (!m_edTitle.IsWindowEnabled()) dc.FillSolidRect(kTitleRect, kBlack);
    if (!m_edDescription.IsWindowEnabled()) dc.FillSolidRect(kDescriptionRect, kBlack);
}
