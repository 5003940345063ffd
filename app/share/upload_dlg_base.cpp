/*
 * Runs what the upload dialogs have in common, from creating the controls to handing back the
 * chosen account and privacy. Initialisation creates the controls, then setupControls sets the
 * radios and fills the account list; the same setup runs again when the dialog first shows. The
 * number of stored accounts decides whether the list, a painted name or the account button
 * appears, and whether OK can end the dialog. Commands arrive in WindowProc, which records the
 * privacy choice and sends OK through the virtual OnOK, so that a subclass can collect its own
 * input first.
 */
#include "app/share/upload_dlg_base.h"

#include <algorithm>

#include "app/share/sns_manage_dlg.h"
#include "app/share/yt_account_slots.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "resources/string_table.h"
#include "ui/ui_text.h"

namespace {

constexpr COLORREF kBackground = RGB(0x18, 0x18, 0x18);
constexpr COLORREF kPanel = RGB(0x3C, 0x3C, 0x3C);
constexpr COLORREF kSeparator = RGB(0x78, 0x78, 0x78);
constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
constexpr Rect kSeparatorRect{15, 40, 400, 42};
constexpr Rect kCloseRect{364, 5, 410, 23};
// Indexed by the privacy value, so the order must stay that of m_nPrivacy and of the identifiers
// counted from IDC_PUBLIC.
constexpr uint32_t kPrivacyCaption[CUploadDlgBase::kPrivacyChoices] = {1267, 1268, 1269};
constexpr uint32_t kLineFormat = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_WORD_ELLIPSIS;

}  // namespace

CUploadDlgBase::CUploadDlgBase(platform::ui::Window* parent, const Layout_t& layout) : CBaseDlg(parent), m_layout(layout) {}

CUploadDlgBase::~CUploadDlgBase() {
    // Done in the body, while the controls that are members of this class still exist; they are
    // destroyed only after it.
    if (IsWindow()) DestroyWindow();
}

Rect CUploadDlgBase::AccountListRect() const { return {130, m_layout.accountTop, 385, m_layout.accountTop + 30}; }

bool CUploadDlgBase::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    createCommonControls();
    setupControls();
    return true;
}

void CUploadDlgBase::createCommonControls() {
    const Size size = m_layout.size;
    // Without a parent, `over` is the dialog's own size at the origin, so both offsets come to 0.
    // Over a parent 1015 wide, a dialog 415 wide starts 300 pixels from the parent's left edge.
    const Rect over = GetParent() ? GetParent()->GetWindowRect() : Rect{0, 0, size.cx, size.cy};
    SetWindowPos({over.left + (over.Width() - size.cx) / 2, over.top + (over.Height() - size.cy) / 2});
    SetWindowSize(size);
    SetWindowText(resources::LoadResString(1250));

    const std::string ok = resources::LoadResString(1062);
    if (!m_btnOk.Create({ok.c_str(), 269, 270, 270}, WS_CHILD | WS_VISIBLE, m_layout.ok, this, IDOK))
        LogPrint(1, QIV_HERE, "OK button not created\n");
    m_btnOk.SetTextColors(kWhite, kWhite, kWhite);
    if (!m_btnClose.Create({"", 450, 451, 451}, WS_CHILD | WS_VISIBLE, kCloseRect, this, IDCANCEL))
        LogPrint(1, QIV_HERE, "close button not created\n");
    const std::string account = resources::LoadResString(1257);
    const int top = m_layout.accountTop;
    // Created without WS_VISIBLE, like the list below that shares its place: FillAccountList
    // decides which of the two is shown.
    if (!m_btnAccount.Create({account.c_str(), 269, 270, 270}, WS_CHILD, Rect{130, top, 231, top + 29}, this, IDC_ACCOUNT_BUTTON))
        LogPrint(1, QIV_HERE, "account button not created\n");
    m_btnAccount.SetTextColors(kWhite, kWhite, kWhite);
    m_cbAccount.Create(WS_CHILD, AccountListRect(), this, IDC_ACCOUNT_LIST);
    for (int i = 0; i < kPrivacyChoices; ++i) {
        const std::string caption = resources::LoadResString(kPrivacyCaption[i]);
        const Rect rect{30 + 105 * i, m_layout.radioTop, 130 + 105 * i, m_layout.radioTop + 16};
        m_rdPrivacy[i].Create({caption.c_str(), kPanel, 525, 526}, WS_CHILD, rect, this, IDC_PUBLIC + i);
    }
}

void CUploadDlgBase::setupControls() {
    // The order matters to overrides: CUploadDlg enables its description edit in the first call,
    // and the second disables it again when no account is stored.
    SetupPrivacyButtons();
    FillAccountList();
}

void CUploadDlgBase::SetupPrivacyButtons() {
    for (CRadioButton& radio : m_rdPrivacy) radio.ShowWindow(false);
    for (int i = 0; i < kPrivacyChoices; ++i) {
        m_rdPrivacy[i].SetCheck(i == m_nPrivacy ? 1 : 0);
        m_rdPrivacy[i].SetWindowText(resources::LoadResString(kPrivacyCaption[i]));
        m_rdPrivacy[i].ShowWindow(true);
    }
}

void CUploadDlgBase::FillAccountList() {
    m_cbAccount.ResetContent();
    const int32_t defaultSlot = ReadDefaultYT();
    const auto names = LoadYtAccountNames();
    for (int slot = 0; slot < kYtAccountSlots; ++slot) {
        const std::optional<std::string>& name = names[static_cast<size_t>(slot)];
        if (!name) continue;
        // Empty slots are skipped, so list index and slot can differ: with accounts in slots 0 and
        // 3 the list has two entries, and the one for slot 3 carries 3 as item data, which OnOK
        // reads back into m_nAccount.
        const int index = m_cbAccount.AddString(*name);
        m_cbAccount.SetItemData(index, static_cast<uintptr_t>(slot));
        if (slot == defaultSlot) m_cbAccount.SetCurSel(index);
    }
    const int count = m_cbAccount.GetCount();
    // A single account is painted, not listed, so the user cannot pick it: it is the choice.
    if (count == 1 && m_cbAccount.GetCurSel() < 0) m_cbAccount.SetCurSel(0);
    m_cbAccount.ShowWindow(count >= 2);
    m_btnAccount.ShowWindow(count == 0);
    m_btnOk.EnableWindow(count > 0);
    // A lone account's name is drawn by OnPaint, so a changed list needs a repaint; OnPaint fills
    // the whole client area, so nothing has to be erased first.
    Invalidate(false);
}

void CUploadDlgBase::OnOK() {
    // Enter reaches here too; a disabled OK (no account) ends nothing, as with the button.
    if (!m_btnOk.IsWindowEnabled()) return;
    const int selected = m_cbAccount.GetCurSel();
    // With nothing selected, both results keep the values they had.
    if (selected >= 0) {
        m_nAccount = static_cast<int32_t>(m_cbAccount.GetItemData(selected));
        m_strAccount = m_cbAccount.GetLBText(selected);
    }
    EndDialog(IDOK);
}

intptr_t CUploadDlgBase::runAccountDialog() {
    CSnsManageDlg dialog(this);
    return dialog.DoModal();
}

void CUploadDlgBase::OnAccountButton() {
    if (runAccountDialog() == IDOK) FillAccountList();
}

void CUploadDlgBase::paintExtra(CDC&) {}

void CUploadDlgBase::OnPaint() {
    auto dc = BeginPaint();
    if (!dc) return;
    const Rect client = GetClientRect();
    CDC* canvas = m_backBuffer.Prepare(client.GetSize());
    if (!canvas) return;
    CDC& mem = *canvas;
    mem.FillSolidRect(client, kBackground);
    mem.FillSolidRect(Rect{5, 30, client.right - 5, client.bottom - 5}, kPanel);

    mem.SetTextColor(kWhite);
    mem.SetBkMode(OPAQUE);
    mem.SetBkColor(kBackground);
    DrawUIText(mem, resources::LoadResString(1250), Rect{0, 0, client.right, 30},
               DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_WORD_ELLIPSIS, 10, 0);
    mem.SetBkColor(kPanel);
    const int st = m_layout.serviceTop;
    DrawUIText(mem, resources::LoadResString(1270), Rect{130, st, 330, st + 30}, kLineFormat, 10, 0);
    mem.FillSolidRect(kSeparatorRect, kSeparator);

    paintExtra(mem);

    // paintExtra may leave other colours and another background mode behind, so they are set anew
    // for the common texts.
    mem.SetTextColor(kWhite);
    mem.SetBkMode(OPAQUE);
    mem.SetBkColor(kPanel);
    DrawUIText(mem, resources::LoadResString(1213) + ":", Rect{25, st, 125, st + 30}, kLineFormat, 0, 0);
    const int at = m_layout.accountTop;
    DrawUIText(mem, resources::LoadResString(1257), Rect{25, at, 125, at + 30}, kLineFormat, 0, 0);
    if (m_cbAccount.GetCount() == 1) {
        mem.SetBkMode(TRANSPARENT);
        DrawUIText(mem, m_cbAccount.GetLBText(0), AccountListRect(), kLineFormat, 0, 0);
    }

    // Everything above was drawn into the back buffer; the window itself changes only here, which
    // avoids flicker.
    m_backBuffer.Present(*dc, PaintRect());
}

LRESULT CUploadDlgBase::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_SHOWWINDOW:
        // Children of a dialog that is still hidden cannot be hidden by the window layer (they
        // follow the dialog when it appears): their states are set again once it shows.
        if (wParam && !m_bShown) {
            // Limits the repeated setup to the first showing. The privacy choice survives it,
            // since SetupPrivacyButtons checks the radio of m_nPrivacy.
            m_bShown = true;
            setupControls();
        }
        break;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        // The privacy radios are handled before anything else.
        if (id >= IDC_PUBLIC && id < IDC_PUBLIC + kPrivacyChoices) {
            // Identifier 2083 gives 1, private. The value is stored at once, even if the dialog is
            // cancelled later, so it counts only after IDOK.
            m_nPrivacy = id - IDC_PUBLIC;
            for (int i = 0; i < kPrivacyChoices; ++i) m_rdPrivacy[i].SetCheck(i == m_nPrivacy ? 1 : 0);
            return 0;
        }
        if (id == IDOK) {
            OnOK();
            return 0;
        }
        if (id == IDCANCEL) {
            EndDialog(IDCANCEL);
            return 0;
        }
        if (id == IDC_ACCOUNT_BUTTON && HIWORD(wParam) == BN_CLICKED) {
            OnAccountButton();
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
