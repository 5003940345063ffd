#pragma once
// The account management dialog: adds (signs in), names, chooses as default and removes the
// video-service accounts, up to five. It works on a copy of the slots YT00-YT04 and writes them
// back when it closes by either exit: OK stores names and default; the close button keeps
// sign-ins and removals but drops renamings of accounts that existed at opening and any new
// default choice. UI thread; the token exchange of a sign-in blocks it for one request.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/share/back_buffer.h"
#include "ui/rich_edit_field.h"
#include "app/share/yt_account_slots.h"
#include "ui/base_dlg.h"
#include "ui/bmp_button.h"
#include "ui/radio_button.h"
#include "uploader/authorization_request.h"

class CSnsManageDlg : public CBaseDlg {
public:
    static constexpr int kWidth = 435;
    static constexpr int kHeight = 365;
    static constexpr int kRows = kYtAccountSlots;

    // Control identifiers of row i: base + i.
    static constexpr int IDC_REMOVE = 2040;
    static constexpr int IDC_LOGIN = 2045;
    static constexpr int IDC_NAME = 2067;
    static constexpr int IDC_DEFAULT = 2077;

    enum RowState : int32_t { kEmpty = 0, kSignedIn = 1, kSignInBegun = 2 };

    struct AccountRow_t {
        std::optional<std::string> name;
        std::optional<std::string> accessToken;   // deciphered; never logged or shown
        std::optional<std::string> refreshToken;
        int32_t state = kEmpty;
    };

    // Runs the video-service sign-in for a new account, modally over `parent`: the authorization
    // code with its request's verifier and redirect URI (IDOK), or nothing when it was cancelled,
    // refused or timed out.
    using SignInRunner = std::function<std::optional<AuthorizationGrant>(platform::ui::Window* parent)>;
    // The sign-in used by every account dialog of the process (the sign-in view, set at start).
    // Without one a sign-in counts as cancelled.
    static void SetSignInRunner(SignInRunner runner);

    // Reads DefaultYT and the five slots.
    explicit CSnsManageDlg(platform::ui::Window* parent);
    ~CSnsManageDlg() override;

    bool OnInitDialog() override;
    virtual void OnOK();
    virtual void OnCancel();
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // Row handlers (row 0-4).
    void SignIn(int row);
    void SetDefault(int row);
    void OnNameChanged(int row);
    void RemoveAccount(int row);
    // Shows each row's controls by its state and settles the default.
    void UpdateRows();

    // For inspection.
    const AccountRow_t& GetRow(int row) const { return m_rows[static_cast<size_t>(row)]; }
    int GetDefault() const { return m_nDefault; }
    CRichEditField& GetNameEdit(int row) { return m_edName[static_cast<size_t>(row)]; }
    CBmpButton& GetLoginButton(int row) { return m_btnLogin[static_cast<size_t>(row)]; }
    CBmpButton& GetRemoveButton(int row) { return m_btnRemove[static_cast<size_t>(row)]; }
    CRadioButton& GetDefaultRadio(int row) { return m_rdDefault[static_cast<size_t>(row)]; }
    CBmpButton& GetOkButton() { return m_btnOk; }
    CBmpButton& GetCloseButton() { return m_btnClose; }

protected:
    // The sign-in of a new account (the process-wide runner unless a test replaces it).
    virtual std::optional<AuthorizationGrant> runSignIn();
    // Tells the user that the code exchange was refused, with the service's reason (string 1978
    // and the reason in a box; tests replace it). Only called when the service gave a reason.
    virtual void showSignInFailure(const std::string& reason);
    // The name a signed-in row is stored under: its name, else the last name it had; empty
    // when it never had one.
    std::string storedName(int row) const;
    void storeRows(bool keepLoadedNames);
    void OnPaint();

    std::array<AccountRow_t, kRows> m_rows;
    std::array<std::string, kRows> m_strLoadedName;
    // The last non-empty name of each row, moved with the rows: an emptied name edit must not
    // lose the account (the store refuses empty names).
    std::array<std::string, kRows> m_strLastName;
    // The slot each row was loaded from (-1 for a new account), moved with the rows: a row that
    // cannot be stored leaves its own slot alone but never leaves another account's data in a slot.
    std::array<int, kRows> m_nOrigin{};
    bool m_bShown = false;
    int32_t m_nDefault = -1;

    std::array<CRadioButton, kRows> m_rdDefault;
    std::array<CRichEditField, kRows> m_edName;
    std::array<CBmpButton, kRows> m_btnLogin;
    std::array<CBmpButton, kRows> m_btnRemove;
    CBmpButton m_btnOk;
    CBmpButton m_btnClose;
    CBackBuffer m_backBuffer;
};
