/*
 * Edits the stored YouTube accounts, one per row, and writes them back when the dialog ends. The
 * constructor loads the rows from the token store, and WindowProc turns control messages into
 * calls that change them; after a sign-in or a removal UpdateRows brings the controls in line
 * again. Signing in obtains a grant from the runner set by SetSignInRunner and exchanges it for
 * tokens. OnOK and OnCancel both store the rows through storeRows, but differ in the names they
 * keep and in whether the default is written. The arrays indexed by row describe the same account
 * and must move together.
 */
#include "app/share/sns_manage_dlg.h"

#include <algorithm>
#include <utility>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "resources/string_table.h"
#include "ui/ui_text.h"
#include "ui/warning_dlg.h"
#include "uploader/corv_yt_uploader.h"
#include "uploader/token_store.h"

namespace {

constexpr COLORREF kBackground = RGB(0x18, 0x18, 0x18);
constexpr COLORREF kPanel = RGB(0x3C, 0x3C, 0x3C);
constexpr COLORREF kGrey = RGB(0x78, 0x78, 0x78);
constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(0xFF, 0, 0);
constexpr int kRowPitch = 40;
constexpr int kNameHeightTwips = 240;

// The rectangles of one row share the 40-pixel pitch that OnPaint also uses for its lines. Row 2,
// for example, has its radio button from y 92 + 80 = 172 to 188.
Rect RadioRect(int row) { return {140, 92 + kRowPitch * row, 170, 108 + kRowPitch * row}; }
Rect NameRect(int row) { return {170, 90 + kRowPitch * row, 310, 114 + kRowPitch * row}; }
Rect LoginRect(int row) { return {320, 91 + kRowPitch * row, 414, 113 + kRowPitch * row}; }
Rect RemoveRect(int row) { return {348, 90 + kRowPitch * row, 372, 114 + kRowPitch * row}; }

CSnsManageDlg::SignInRunner& Runner() {
    // A local static is built on first use, so the runner can be set at any point of the program's
    // start. It is empty until then, which runSignIn checks.
    static CSnsManageDlg::SignInRunner runner;
    return runner;
}

}  // namespace

void CSnsManageDlg::SetSignInRunner(SignInRunner runner) { Runner() = std::move(runner); }

CSnsManageDlg::CSnsManageDlg(platform::ui::Window* parent) : CBaseDlg(parent) {
    m_nDefault = ReadDefaultYT();
    for (int i = 0; i < kRows; ++i) {
        AccountRow_t& row = m_rows[static_cast<size_t>(i)];
        // The store slot this row's account was loaded from, or -1 for none. It travels with the
        // account when rows shift, and storeRows uses it to tell whose record a slot holds.
        m_nOrigin[static_cast<size_t>(i)] = -1;
        if (std::optional<StoredAccount> account = LoadTokens(i)) {
            row.name = std::move(account->name);
            row.accessToken = std::move(account->accessToken);
            row.refreshToken = std::move(account->refreshToken);
            row.state = kSignedIn;
            m_nOrigin[static_cast<size_t>(i)] = i;
        }
        // The loaded name stays as it was read, for Cancel; the last name follows the typing but
        // skips empty text, as a fallback for a field left blank.
        m_strLoadedName[static_cast<size_t>(i)] = row.name.value_or(std::string());
        m_strLastName[static_cast<size_t>(i)] = m_strLoadedName[static_cast<size_t>(i)];
    }
}

CSnsManageDlg::~CSnsManageDlg() {
    if (IsWindow()) DestroyWindow();
}

bool CSnsManageDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    // Without a parent the rectangle equals the dialog's own size, so both offsets become 0 and it
    // lands at the origin.
    const Rect over = GetParent() ? GetParent()->GetWindowRect() : Rect{0, 0, kWidth, kHeight};
    SetWindowPos({over.left + (over.Width() - kWidth) / 2, over.top + (over.Height() - kHeight) / 2});
    SetWindowSize({kWidth, kHeight});
    SetWindowText(resources::LoadResString(1257));

    const std::string ok = resources::LoadResString(1062);
    if (!m_btnOk.Create({ok.c_str(), 269, 270, 270}, WS_CHILD | WS_VISIBLE, Rect{324, 326, 425, 355}, this, IDOK))
        LogPrint(1, QIV_HERE, "OK button not created\n");
    m_btnOk.SetTextColors(kWhite, kWhite, kWhite);
    if (!m_btnClose.Create({"", 450, 451, 451}, WS_CHILD | WS_VISIBLE, Rect{384, 5, 430, 23}, this, IDCANCEL))
        LogPrint(1, QIV_HERE, "close button not created\n");

    const std::string login = resources::LoadResString(1261);
    for (int i = 0; i < kRows; ++i) {
        const size_t r = static_cast<size_t>(i);
        // The row controls are created without WS_VISIBLE; UpdateRows decides which of them
        // appear.
        m_rdDefault[r].Create({"", kGrey, 525, 526}, WS_CHILD, RadioRect(i), this, IDC_DEFAULT + i);
        m_edName[r].Create(WS_CHILD, NameRect(i), this, IDC_NAME + i);
        // Without this event bit the field would not report typing as EN_UPDATE, and OnNameChanged
        // would never enable the login button.
        m_edName[r].SetEventMask(m_edName[r].GetEventMask() | CRichEditField::ENM_UPDATE);
        m_btnLogin[r].Create({login.c_str(), 438, 439, 439}, WS_CHILD, LoginRect(i), this, IDC_LOGIN + i);
        m_btnLogin[r].SetBkColor(true, kGrey);
        m_btnLogin[r].SetTextColors(kWhite, kWhite, kWhite);
        m_btnLogin[r].SetDisabledImage(438, kWhite);
        m_btnRemove[r].Create({"", 440, 441, 441}, WS_CHILD, RemoveRect(i), this, IDC_REMOVE + i);
        m_btnRemove[r].SetBkColor(true, kGrey);
        m_btnRemove[r].SetTextColors(kWhite, kWhite, kWhite);
    }
    UpdateRows();
    Invalidate(false);
    return true;
}

// Hides every control of a row first and then shows what its state calls for, so nothing is left
// over from the previous state. It also picks a default account when there is none.
void CSnsManageDlg::UpdateRows() {
    int lastSignedIn = -1;
    for (int i = 0; i < kRows; ++i) {
        const size_t r = static_cast<size_t>(i);
        const AccountRow_t& row = m_rows[r];
        CRichEditField& edit = m_edName[r];
        edit.SetTextHeightTwips(kNameHeightTwips);
        m_rdDefault[r].ShowWindow(false);
        edit.ShowWindow(false);
        // Login starts out disabled; OnNameChanged enables it once the name field holds text.
        m_btnLogin[r].EnableWindow(false);
        m_btnLogin[r].ShowWindow(false);
        m_btnRemove[r].ShowWindow(false);
        switch (row.state) {
        case kEmpty:
            edit.SetTextColor(kBlack);
            edit.SetText(std::string());
            m_btnLogin[r].ShowWindow(true);
            break;
        case kSignedIn:
            edit.SetTextColor(kBlack);
            edit.SetText(row.name.value_or(std::string()));
            edit.ShowWindow(true);
            m_rdDefault[r].ShowWindow(true);
            m_btnRemove[r].ShowWindow(true);
            lastSignedIn = i;
            break;
        // A sign-in that was begun but not completed: the name stays, in red, with the login
        // button beside it for another try.
        default:
            edit.SetTextColor(kRed);
            edit.SetText(row.name.value_or(std::string()));
            edit.ShowWindow(true);
            m_btnLogin[r].ShowWindow(true);
            break;
        }
    }
    // The row after the last account is where a new one is named and signed in.
    const int next = lastSignedIn + 1;
    // An empty row shows its login button but no name field, so only this row can take a new name.
    // With accounts in rows 0 and 1 it is row 2; when the last row is signed in there is none.
    if (next < kRows) {
        m_edName[static_cast<size_t>(next)].ShowWindow(true);
        m_btnLogin[static_cast<size_t>(next)].ShowWindow(true);
    }
    if (m_nDefault < 0) {
        for (int i = 0; i < kRows; ++i) {
            if (m_rows[static_cast<size_t>(i)].state != kSignedIn) continue;
            m_nDefault = i;
            // Written at once, because OnCancel does not write the default.
            WriteDefaultYT(m_nDefault);
            break;
        }
    }
    for (int i = 0; i < kRows; ++i) m_rdDefault[static_cast<size_t>(i)].SetCheck(i == m_nDefault ? 1 : 0);
    Invalidate(false);
}

void CSnsManageDlg::OnNameChanged(int row) {
    const size_t r = static_cast<size_t>(row);
    const bool hasText = m_edName[r].GetTextLength() > 0;
    if (m_btnLogin[r].IsWindowEnabled() != hasText) m_btnLogin[r].EnableWindow(hasText);
    m_rows[r].name = m_edName[r].GetText();
    // Clearing the field does not erase the last name, so storedName can still fall back on it.
    if (hasText) m_strLastName[r] = *m_rows[r].name;
}

std::optional<AuthorizationGrant> CSnsManageDlg::runSignIn() {
    const SignInRunner& runner = Runner();
    if (!runner) {
        LogPrint(1, QIV_HERE, "no sign-in view\n");
        return std::nullopt;
    }
    return runner(this);
}

void CSnsManageDlg::SignIn(int row) {
    const size_t r = static_cast<size_t>(row);
    // Set before the sign-in runs, so each way of failing below leaves the row in this state and
    // only a complete pair of tokens lifts it to kSignedIn.
    m_rows[r].state = kSignInBegun;
    if (const std::optional<AuthorizationGrant> grant = runSignIn()) {
        if (m_nDefault < 0) m_nDefault = row;
        std::optional<std::string> access, refresh;
        std::string reason;
        // Both tokens are needed: the store refuses an account without either.
        if (CCorvYtUploader::GetAccessToken(*grant, &access, &refresh, &reason) && access && !access->empty() && refresh &&
            !refresh->empty()) {
            m_rows[r].state = kSignedIn;
            m_rows[r].accessToken = std::move(access);
            m_rows[r].refreshToken = std::move(refresh);
        } else {
            LogPrint(1, QIV_HERE, "token exchange failed for row %d\n", row);
            if (!reason.empty()) showSignInFailure(reason);
        }
    }
    // Read before UpdateRows, which overwrites the field with the row's name.
    const std::string text = m_edName[r].GetText();
    if (!text.empty()) {
        m_rows[r].name = text;
        m_strLastName[r] = text;
    }
    UpdateRows();
}

void CSnsManageDlg::showSignInFailure(const std::string& reason) {
    WarningParam_t param;
    param.icon = 545;
    param.caption = resources::LoadResString(1225);  // "Error"
    param.message = resources::LoadResString(1978) + "\n" + reason;
    param.size_kind = 0;
    param.button_count = 1;
    param.buttons[0] = resources::LoadResString(1062);  // "OK"
    CWarningDlg box(param, this);
    box.DoModal();
}

void CSnsManageDlg::SetDefault(int row) {
    for (int i = 0; i < kRows; ++i) m_rdDefault[static_cast<size_t>(i)].SetCheck(i == row ? 1 : 0);
    // Kept in memory only: the choice reaches the store through OnOK and is dropped by Cancel.
    m_nDefault = row;
}

// Closes the gap by moving the later rows up one place, which keeps the accounts together at the
// top, where UpdateRows expects them. The store itself is brought up to date only when the dialog
// ends.
void CSnsManageDlg::RemoveAccount(int row) {
    m_rows[static_cast<size_t>(row)] = AccountRow_t{};
    // Removing row 1 while the default is 2 gives 1, the same account after the shift. Removing
    // the default row 2 itself also gives 1, now the account before it. Removing row 0 as the
    // default keeps 0, the account that moves up.
    if (row <= m_nDefault) m_nDefault = std::max(0, m_nDefault - 1);
    for (int i = row; i + 1 < kRows; ++i) {
        const size_t r = static_cast<size_t>(i);
        m_rows[r] = std::move(m_rows[r + 1]);
        m_strLoadedName[r] = std::move(m_strLoadedName[r + 1]);
        m_strLastName[r] = std::move(m_strLastName[r + 1]);
        m_nOrigin[r] = m_nOrigin[r + 1];
    }
    const size_t last = kRows - 1;
    // Moving from an optional leaves it engaged, and the state is merely copied, so without this
    // reset a signed-in last row would show up twice.
    m_rows[last] = AccountRow_t{};
    m_strLoadedName[last].clear();
    m_strLastName[last].clear();
    m_nOrigin[last] = -1;
    const bool anyLeft = std::any_of(m_rows.begin(), m_rows.end(), [](const AccountRow_t& r) { return r.state == kSignedIn; });
    if (!anyLeft) {
        m_nDefault = -1;
        WriteDefaultYT(-1);
    }
    UpdateRows();
}

std::string CSnsManageDlg::storedName(int row) const {
    const size_t r = static_cast<size_t>(row);
    const std::string name = m_rows[r].name.value_or(std::string());
    return name.empty() ? m_strLastName[r] : name;
}

// Makes the slots match the rows, so removals and new sign-ins are stored after Cancel too. Cancel
// passes true and undoes only renames: an account loaded as "A" and retyped as "B" is stored as
// "A", while OK stores "B". A newly added account has no loaded name and takes the typed one
// either way.
void CSnsManageDlg::storeRows(bool keepLoadedNames) {
    for (int i = 0; i < kRows; ++i) {
        const size_t r = static_cast<size_t>(i);
        const AccountRow_t& row = m_rows[r];
        if (row.state != kSignedIn) {
            // This also clears the slot at the end that a removal has vacated.
            DeleteTokens(i);
            continue;
        }
        const std::string name = keepLoadedNames && !m_strLoadedName[r].empty() ? m_strLoadedName[r] : storedName(i);
        if (SaveTokens(i, name, row.accessToken.value_or(std::string()), row.refreshToken.value_or(std::string())))
            continue;
        LogPrint(1, QIV_HERE, "account %d not stored\n", i);
        // The slot may still hold the account that stood here before the rows moved, which would
        // reappear at the next load. If the origin is this same slot, the record belongs to this
        // account and is left.
        if (m_nOrigin[r] != i) DeleteTokens(i);
    }
}

void CSnsManageDlg::OnOK() {
    WriteDefaultYT(m_nDefault);
    storeRows(false);
    EndDialog(IDOK);
}

void CSnsManageDlg::OnCancel() {
    storeRows(true);
    EndDialog(IDCANCEL);
}

void CSnsManageDlg::OnPaint() {
    auto dc = BeginPaint();
    if (!dc) return;
    const Rect client = GetClientRect();
    CDC* canvas = m_backBuffer.Prepare(client.GetSize());
    if (!canvas) return;
    CDC& mem = *canvas;
    mem.FillSolidRect(client, kBackground);
    mem.FillSolidRect(Rect{5, 30, client.right - 5, client.bottom - 5}, kPanel);
    mem.SetBkMode(TRANSPARENT);
    mem.SetTextColor(kWhite);
    const uint32_t oneLine = DT_SINGLELINE | DT_VCENTER;
    DrawUIText(mem, resources::LoadResString(1257), Rect{0, 0, kWidth, 30}, DT_CENTER | oneLine | DT_WORD_ELLIPSIS, 10, 0);

    mem.FillSolidRect(Rect{14, 49, 421, 286}, kWhite);
    // Drawn one pixel inside the white rectangle, which leaves a thin white frame around the
    // table.
    mem.FillSolidRect(Rect{15, 50, 420, 285}, kBlack);
    mem.FillSolidRect(Rect{135, 80, 420, 285}, kGrey);
    mem.FillSolidRect(Rect{15, 80, 135, 120}, kGrey);
    DrawUIText(mem, resources::LoadResString(1270), Rect{25, 80, 135, 120}, DT_LEFT | oneLine, 0, 0);  // "YouTube"
    for (int i = 0; i < kRows; ++i) {
        mem.FillSolidRect(Rect{165, 117 + kRowPitch * i, 415, 118 + kRowPitch * i}, kWhite);
        // A visible name field is a window that draws itself; a hidden one leaves its place to be
        // filled here.
        if (!m_edName[static_cast<size_t>(i)].IsWindowVisible()) mem.FillSolidRect(NameRect(i), kBlack);
    }
    DrawUIText(mem, resources::LoadResString(1260), Rect{25, 50, 135, 70}, DT_LEFT | oneLine, 0, 0);
    DrawUIText(mem, resources::LoadResString(1259), Rect{170, 50, 310, 70}, DT_LEFT | oneLine, 0, 0);

    m_backBuffer.Present(*dc, PaintRect());
}

LRESULT CSnsManageDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_SHOWWINDOW:
        // Children of a dialog that is still hidden cannot be hidden by the window layer (they
        // follow the dialog when it appears): the rows are laid out again once it shows.
        if (wParam && !m_bShown) {
            // Limits the second layout to the first showing; later ones leave the fields as they
            // are.
            m_bShown = true;
            UpdateRows();
        }
        break;
    case WM_CLOSE:
        // The system's close is the close button: the rows are written all the same.
        OnCancel();
        return 0;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const uint32_t code = HIWORD(wParam);
        if (id == IDOK) {
            OnOK();
            return 0;
        }
        if (id == IDCANCEL) {
            OnCancel();
            return 0;
        }
        // A control's offset from its base identifier is its row, so each of the four bases needs
        // kRows consecutive identifiers that no other control uses.
        if (code == BN_CLICKED && id >= IDC_LOGIN && id < IDC_LOGIN + kRows) {
            SignIn(id - IDC_LOGIN);
            return 0;
        }
        if (code == BN_CLICKED && id >= IDC_DEFAULT && id < IDC_DEFAULT + kRows) {
            SetDefault(id - IDC_DEFAULT);
            return 0;
        }
        if (code == BN_CLICKED && id >= IDC_REMOVE && id < IDC_REMOVE + kRows) {
            RemoveAccount(id - IDC_REMOVE);
            return 0;
        }
        if (code == CRichEditField::EN_UPDATE && id >= IDC_NAME && id < IDC_NAME + kRows) {
            OnNameChanged(id - IDC_NAME);
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
