/*
 * Keeps one working copy of the export settings, m_export, and moves it into the controls and
 * back. The constructor takes the caller's values and builds the list of sizes, OnInitDialog
 * creates the controls and loads them, and WindowProc turns clicks into changes of the m_b and m_n
 * members, from which the check and radio pictures are then set. UpdateUploadControls rebuilds the
 * upload part from those members and the stored accounts. OnOK gathers everything into m_export
 * before the dialog ends. Sizes must be added before OnInitDialog, because the size list is filled
 * only there.
 */
#include "app/stitch/stch_export_dlg.h"

#include <algorithm>

#include "app/share/sns_manage_dlg.h"
#include "app/share/yt_account_slots.h"
#include "app/stitch/stitch_export_paint.h"
#include "resources/string_table.h"
#include "ui/ui_text.h"

namespace paint = stitch_export_paint;

namespace {

constexpr Rect kAudioCheckRect{30, 210, 385, 230};
constexpr Rect kTrackRects[2] = {{30, 240, 130, 260}, {135, 240, 235, 260}};
// Used twice: paintFace draws this box, and WindowProc takes a click anywhere in it as a click on
// the upload check.
constexpr Rect kUploadHeader{25, 277, 390, 307};
constexpr Rect kUploadCheckRect{30, 282, 385, 302};
// The account list, the accounts button and the name of a single account share this corner;
// UpdateUploadControls and paintFace see to it that one of them appears at a time.
constexpr Rect kAccountListRect{135, 342, 385, 367};
constexpr Rect kAccountsButtonRect{135, 342, 236, 371};
constexpr Rect kTitleEditRect{135, 375, 385, 405};
constexpr Rect kDescriptionEditRect{135, 410, 385, 440};
constexpr Rect kPrivacyRects[4] = {{30, 445, 130, 461}, {135, 445, 235, 461}, {240, 445, 340, 461}, {30, 466, 230, 482}};
constexpr Rect kOkRect{299, 492, 400, 521};

constexpr Rect kSeparators[4] = {{15, 40, 400, 42}, {15, 121, 400, 123}, {15, 198, 400, 200}, {15, 270, 400, 272}};
struct Header {
    Rect rect;
    int stringId;  // 0: the box holds a check with its own caption
};
constexpr Header kHeaders[4] = {{{25, 47, 390, 77}, 1037}, {{25, 128, 390, 158}, 1038}, {{25, 205, 390, 235}, 0}, {kUploadHeader, 0}};
struct Label {
    Rect rect;
    int stringId;
};
constexpr Label kLabels[4] = {{{30, 312, 230, 337}, 1270}, {{30, 342, 130, 367}, 1258}, {{30, 375, 130, 405}, 1265}, {{30, 410, 130, 440}, 1266}};

// PNG identifiers: the check box's ticked and empty pictures, the radio's chosen and free ones.
constexpr int kCheckOn = 522;
constexpr int kCheckOff = 524;
constexpr int kRadioOn = 525;
constexpr int kRadioOff = 526;

}  // namespace

CStchExportDlg::CStchExportDlg(const Export_t& initial, int sourceWidthA, int sourceWidthB, platform::ui::Window* parent)
    : CStchOutputDlg(parent, kWidth, kHeight, "mp4"), m_export(initial) {
    // The narrower source decides which sizes are offered: widths of 3840 and 2880 give 2880.
    m_nMinWidth = std::min(sourceWidthA, sourceWidthB);
    for (const StchExportSize_t& entry : StchExportSizeList(m_nMinWidth)) AddSize(entry.size, entry.codec);
    // A proposal that named an existing file would replace it as soon as the user pressed OK.
    m_export.outputPath = FreeExportOutputPath(initial.outputPath, inputPath(), "NewVideo", "mp4", kMaxOutputChars).value_or("");
}

// The control members of this class are destroyed before the base destructor runs, so
// destroyDialog is called here, while they still exist.
CStchExportDlg::~CStchExportDlg() { destroyDialog(); }

// Appends only. A size's index in m_sizes becomes the item data of its row, so entries must not be
// moved or removed once the list is filled.
void CStchExportDlg::AddSize(uint32_t packedSize, int32_t codec) { m_sizes.push_back({packedSize, codec}); }

bool CStchExportDlg::OnInitDialog() {
    // Must come first: m_cbSize and m_editFile, which are filled further down, are inherited from
    // the base.
    CStchOutputDlg::OnInitDialog();
    const std::string audioText = resources::LoadResString(1040);
    m_chkAudio.Create({audioText.c_str(), paint::kBox, kCheckOn, kCheckOff}, WS_CHILD | WS_VISIBLE, kAudioCheckRect, this, IDC_AUDIO);
    for (int i = 0; i < 2; ++i) {
        // 1917: "Track%d", the input's number.
        std::string track = resources::LoadResString(1917);
        // Replaces the placeholder by hand, so a text without "%d" is used as it stands. Index 0
        // gives number 1.
        if (const size_t at = track.find("%d"); at != std::string::npos) track.replace(at, 2, std::to_string(i + 1));
        m_rdoTrack[static_cast<size_t>(i)].Create({track.c_str(), paint::kPanel, kRadioOn, kRadioOff}, WS_CHILD | WS_VISIBLE,
                                                   kTrackRects[i], this, IDC_TRACK1 + i);
    }
    const std::string uploadText = resources::LoadResString(1250);
    m_chkUpload.Create({uploadText.c_str(), paint::kBox, kCheckOn, kCheckOff}, WS_CHILD | WS_VISIBLE, kUploadCheckRect, this, IDC_UPLOAD);
    // Created without WS_VISIBLE, like the accounts button and the privacy radios, because
    // UpdateUploadControls decides what is shown.
    m_cbAccount.Create(WS_CHILD, kAccountListRect, this, IDC_ACCOUNT_LIST);
    createTextButton(m_btnAccounts, 1257, kAccountsButtonRect, IDC_ACCOUNTS, WS_CHILD);
    m_editTitle.Create(WS_CHILD | WS_VISIBLE, kTitleEditRect, this, IDC_TITLE);
    m_editDescription.Create(WS_CHILD | WS_VISIBLE, kDescriptionEditRect, this, IDC_DESCRIPTION);
    formatEdit(m_editTitle);
    formatEdit(m_editDescription);
    for (int i = 0; i < 4; ++i)
        m_rdoPrivacy[static_cast<size_t>(i)].Create({"", paint::kPanel, kRadioOn, kRadioOff}, WS_CHILD, kPrivacyRects[i], this,
                                                     IDC_PRIVACY0 + i);
    createTextButton(m_btnOk, 1062, kOkRect, IDOK, WS_CHILD | WS_VISIBLE);

    for (size_t i = 0; i < m_sizes.size(); ++i) {
        const int row = m_cbSize.AddString(StchExportSizeText(m_sizes[i]));
        // OnSizeChange and OnOK read this index back to find the size that belongs to the selected
        // row.
        m_cbSize.SetItemData(row, i);
    }
    m_cbSize.SetCurSel(StchExportSizeSelection(m_sizes, m_export.size.size));

    // An export without sound opens with the audio box clear (a later tick picks Track1).
    m_nAudioTrack = m_export.audioTrack == 1 ? 1 : 0;
    // Needs m_nAudioTrack set already, since it marks the radios from it. A stored track of 1
    // opens with sound on and the second radio chosen; -1 opens with sound off and the first one
    // marked but disabled.
    setAudio(m_export.audioTrack == 0 || m_export.audioTrack == 1);

    m_bUpload = m_export.upload != 0 ? 1 : 0;
    // The stored privacy counts only when an upload was asked for; otherwise, and for values other
    // than 1 and 2, the choice is 0.
    if (m_bUpload) m_nPrivacy = m_export.privacy == 1 || m_export.privacy == 2 ? m_export.privacy : 0;
    m_chkUpload.SetCheck(m_bUpload);

    SetEditText(m_editFile, m_export.outputPath);
    // Comes after m_bUpload and m_nPrivacy are set, because it reads both, and it may still turn
    // the upload off when no account is stored.
    UpdateUploadControls();
    return true;
}

// Turning the sound off disables the track radios but leaves m_nAudioTrack alone, so turning it on
// again returns to the same track.
void CStchExportDlg::setAudio(bool on) {
    m_bAudio = on ? 1 : 0;
    m_chkAudio.SetCheck(m_bAudio);
    for (int i = 0; i < 2; ++i) {
        m_rdoTrack[static_cast<size_t>(i)].SetCheck(i == m_nAudioTrack ? 1 : 0);
        m_rdoTrack[static_cast<size_t>(i)].EnableWindow(on);
    }
}

// Can be called repeatedly. Both edits are refilled from m_export, so typed text survives only if
// it was copied there first, as the IDC_UPLOAD case does.
void CStchExportDlg::UpdateUploadControls() {
    for (int i = 0; i < 4; ++i) {
        m_rdoPrivacy[static_cast<size_t>(i)].ShowWindow(false);
        m_rdoPrivacy[static_cast<size_t>(i)].SetCheck(i == m_nPrivacy ? 1 : 0);
    }
    SetEditText(m_editTitle, m_export.title);
    SetEditText(m_editDescription, m_export.description);
    const int privacyText[3] = {1267, 1268, 1269};
    for (int i = 0; i < 3; ++i) {
        m_rdoPrivacy[static_cast<size_t>(i)].SetWindowText(resources::LoadResString(static_cast<uint32_t>(privacyText[i])));
        m_rdoPrivacy[static_cast<size_t>(i)].ShowWindow(true);
    }
    auto enableFields = [this](bool enable) {
        m_editTitle.EnableWindow(enable);
        m_editDescription.EnableWindow(enable);
        for (CRadioButton& radio : m_rdoPrivacy) radio.EnableWindow(enable);
    };
    enableFields(m_bUpload != 0);

    const int fallback = defaultAccount();
    m_cbAccount.ResetContent();
    for (int slot = 0; slot <= 4; ++slot) {
        const std::optional<std::string> name = loadAccountName(slot);
        if (!name) continue;
        const int row = m_cbAccount.AddString(*name);
        // Empty slots get no row, so a row number cannot stand for a slot: with only slots 1 and 3
        // filled there are just two rows. OnOK reads the slot from the item data.
        m_cbAccount.SetItemData(row, static_cast<uintptr_t>(slot));
        // A default of -1, or one that names an empty slot, selects nothing here.
        if (slot == fallback) m_cbAccount.SetCurSel(row);
    }
    const int count = m_cbAccount.GetCount();
    // A single account is drawn, not listed: it is the one the upload goes to.
    if (count == 1) m_cbAccount.SetCurSel(0);
    if (count > 0) {
        m_cbAccount.ShowWindow(count != 1);
        m_btnAccounts.ShowWindow(false);
        m_chkUpload.EnableWindow(true);
    } else {
        m_cbAccount.ShowWindow(false);
        m_btnAccounts.ShowWindow(true);
        m_chkUpload.SetCheck(0);
        m_chkUpload.EnableWindow(false);
        // Without an account the upload is forced off, and it stays off after one is added until
        // the user ticks the check.
        m_bUpload = 0;
        // The fields were enabled above from the earlier m_bUpload, which may have been 1, so they
        // are disabled again.
        enableFields(false);
    }
    m_editTitle.ShowWindow(m_editTitle.IsWindowEnabled());
    m_editDescription.ShowWindow(m_editDescription.IsWindowEnabled());
    // The painted face depends on the number of accounts and on whether the edits are enabled, and
    // both may just have changed.
    Invalidate(false);
}

void CStchExportDlg::OnSizeChange() {
    const int row = m_cbSize.GetCurSel();
    if (row < 0) return;
    const size_t index = m_cbSize.GetItemData(row);
    // A width of exactly 3840 passes without a word; only wider sizes go on to the warning. It has
    // a single button and its result is not used, so the chosen size stays selected.
    if (index >= m_sizes.size() || ExportSizeWidth(m_sizes[index].size) <= 3840) return;
    WarningParam_t param;
    param.icon = 548;
    param.caption = resources::LoadResString(1157);
    param.message = resources::LoadResString(1293);
    param.size_kind = 0;
    param.button_count = 1;
    param.buttons[0] = resources::LoadResString(1065);
    showWarning(param);
}

void CStchExportDlg::OnAccounts() {
    if (runAccountsDialog() == IDOK) UpdateUploadControls();
}

void CStchExportDlg::OnOK() {
    const std::optional<std::string> path = typedOutputPath();
    // Without a usable path the dialog stays open and m_export is still untouched.
    if (!path) return;
    m_export.outputPath = *path;
    const int row = m_cbSize.GetCurSel();
    // With no row selected the size the caller passed in is kept.
    if (row >= 0) {
        const size_t index = m_cbSize.GetItemData(row);
        if (index < m_sizes.size()) m_export.size = m_sizes[index];
    }
    // The track radios keep their mark while the sound is off, so m_bAudio decides: track 1 with
    // the box clear is stored as -1.
    m_export.audioTrack = m_bAudio ? m_nAudioTrack : -1;
    m_export.title = m_editTitle.GetText();
    m_export.description = m_editDescription.GetText();
    if (m_bUpload) {
        m_export.upload = 1;
        const int account = m_cbAccount.GetCurSel();
        m_export.account = account >= 0 ? static_cast<int32_t>(m_cbAccount.GetItemData(account)) : -1;
        m_export.privacy = m_nPrivacy == 1 || m_nPrivacy == 2 ? m_nPrivacy : 0;
    } else {
        m_export.upload = 0;
        m_export.account = -1;
        m_export.privacy = 0;
    }
    EndDialog(IDOK);
}

void CStchExportDlg::paintFace(CDC& mem) {
    paint::PaintFrame(mem, kWidth, kHeight, 1072);
    for (const Rect& separator : kSeparators) mem.FillSolidRect(separator, paint::kSeparator);
    for (const Header& header : kHeaders) {
        if (header.stringId != 0) {
            paint::PaintHeader(mem, header.rect, header.stringId);
        } else {
            mem.FillRoundRect(header.rect, paint::kBox, 10, 10);
        }
    }
    mem.SetBkMode(TRANSPARENT);
    mem.SetTextColor(paint::kWhite);
    for (const Label& label : kLabels)
        DrawUIText(mem, resources::LoadResString(static_cast<uint32_t>(label.stringId)), label.rect,
                   DT_LEFT | DT_VCENTER | DT_SINGLELINE, 0, 0);
    if (m_cbAccount.GetCount() == 1)
        DrawUIText(mem, m_cbAccount.GetLBText(0), kAccountListRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, 0, 0);
    // A disabled edit is also hidden, so its place is painted as an empty black field.
    if (!m_editTitle.IsWindowEnabled()) mem.FillSolidRect(kTitleEditRect, RGB(0, 0, 0));
    if (!m_editDescription.IsWindowEnabled()) mem.FillSolidRect(kDescriptionEditRect, RGB(0, 0, 0));
}

intptr_t CStchExportDlg::showWarning(const WarningParam_t& param) {
    CWarningDlg warning(param, this);
    return warning.DoModal();
}

intptr_t CStchExportDlg::runAccountsDialog() {
    CSnsManageDlg accounts(this);
    return accounts.DoModal();
}

std::optional<std::string> CStchExportDlg::loadAccountName(int slot) {
    // The range check protects the index below; slot -1, for example, yields nothing.
    if (slot < 0 || slot >= kYtAccountSlots) return std::nullopt;
    return LoadYtAccountNames()[static_cast<size_t>(slot)];
}

int CStchExportDlg::defaultAccount() { return ReadDefaultYT(); }

LRESULT CStchExportDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LBUTTONDOWN: {
        const Point point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // Posts the same command as the check itself, so both ways of toggling share the
        // IDC_UPLOAD case and its test for a disabled check.
        if (kUploadHeader.Contains(point)) PostMessage(WM_COMMAND, MAKEWPARAM(IDC_UPLOAD, BN_CLICKED), 0);
        break;
    }
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        switch (id) {
        case IDC_SIZE_LIST:
            if (HIWORD(wParam) == CBN_SELCHANGE) OnSizeChange();
            return 0;
        case IDC_AUDIO:
            setAudio(m_bAudio == 0);
            return 0;
        case IDC_UPLOAD:
            // A disabled check (no stored account) cannot be turned on by its header either.
            if (!m_chkUpload.IsWindowEnabled()) return 0;
            m_bUpload = m_bUpload ? 0 : 1;
            m_chkUpload.SetCheck(m_bUpload);
            // What was typed stays when the fields are filled again.
            m_export.title = m_editTitle.GetText();
            m_export.description = m_editDescription.GetText();
            UpdateUploadControls();
            return 0;
        case IDC_TRACK1:
        case IDC_TRACK2:
            // Relies on consecutive identifiers: IDC_TRACK2 (2147) minus IDC_TRACK1 (2146) gives
            // 1, the value stored as audioTrack.
            m_nAudioTrack = id - IDC_TRACK1;
            for (int i = 0; i < 2; ++i) m_rdoTrack[static_cast<size_t>(i)].SetCheck(i == m_nAudioTrack ? 1 : 0);
            return 0;
        case IDC_PRIVACY0:
        case IDC_PRIVACY0 + 1:
        case IDC_PRIVACY0 + 2:
        case IDC_PRIVACY0 + 3:
            // The offset is the privacy value itself: 2150 minus 2148 gives 2, unlisted.
            m_nPrivacy = id - IDC_PRIVACY0;
            for (int i = 0; i < 4; ++i) m_rdoPrivacy[static_cast<size_t>(i)].SetCheck(i == m_nPrivacy ? 1 : 0);
            return 0;
        case IDC_ACCOUNTS: OnAccounts(); return 0;
        default: break;
        }
        break;
    }
    default:
        break;
    }
    // Commands not handled above, IDOK among them, and the header click after its post go on to
    // the base.
    return CStchOutputDlg::WindowProc(message, wParam, lParam);
}
