#pragma once
// What the two upload dialogs share: the close, OK and account buttons, the three privacy radios,
// the list of stored video-service accounts, and the painting of the caption, service and account
// rows. The account list is shown only with two or more accounts; one account's name is painted
// in its place; with none, the account button (which opens the account management dialog) takes
// its place and OK is disabled. After IDOK the caller reads m_nPrivacy, m_nAccount and
// m_strAccount. UI thread.
#include <cstdint>
#include <string>

#include "app/share/back_buffer.h"
#include "ui/rich_edit_field.h"
#include "ui/base_dlg.h"
#include "ui/bmp_button.h"
#include "ui/custom_cb.h"
#include "ui/radio_button.h"

class CUploadDlgBase : public CBaseDlg {
public:
    static constexpr int IDC_ACCOUNT_BUTTON = 2039;
    static constexpr int IDC_ACCOUNT_LIST = 2057;
    static constexpr int IDC_PUBLIC = 2082;  // 2083 private, 2084 unlisted
    static constexpr int kPrivacyChoices = 3;

    // Where the rows of a dialog stand (client pixels).
    struct Layout_t {
        Size size;
        int serviceTop = 0;  // service label and name, 30 high
        int accountTop = 0;  // account label, list (30 high) and button (29 high)
        int radioTop = 0;    // privacy radios, 16 high
        Rect ok;
    };

    CUploadDlgBase(platform::ui::Window* parent, const Layout_t& layout);
    ~CUploadDlgBase() override;

    // Results, valid after IDOK.
    std::string m_strAccount;  // the chosen account's name; empty when none
    int32_t m_nPrivacy = 0;    // 0 public, 1 private, 2 unlisted
    int32_t m_nAccount = -1;   // the chosen account's slot; -1 when none

    bool OnInitDialog() override;
    // Checks the radio of m_nPrivacy, gives the radios their captions and shows them.
    virtual void SetupPrivacyButtons();
    // Lists the stored accounts (slot as item data, DefaultYT selected) and shows the list, the
    // single name or the account button, enabling OK when an account is listed.
    virtual void FillAccountList();
    virtual void OnOK();
    void OnAccountButton();
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // For inspection.
    CCustomCB& GetAccountList() { return m_cbAccount; }
    CBmpButton& GetAccountButton() { return m_btnAccount; }
    CBmpButton& GetOkButton() { return m_btnOk; }
    CBmpButton& GetCloseButton() { return m_btnClose; }
    CRadioButton& GetPrivacyRadio(int index) { return m_rdPrivacy[index]; }
    const Layout_t& GetLayout() const { return m_layout; }
    Rect AccountListRect() const;

protected:
    // The account management dialog over this one; its result (IDOK or IDCANCEL).
    virtual intptr_t runAccountDialog();
    // Centres the dialog on the parent's window (on the screen origin without a parent), creates
    // the common controls; the subclass adds its own and then calls setupControls().
    void createCommonControls();
    void setupControls();
    // The dialog's own parts drawn over the common background, before the common texts.
    virtual void paintExtra(CDC& dc);
    void OnPaint();

    Layout_t m_layout;
    bool m_bShown = false;
    CBmpButton m_btnOk;
    CBmpButton m_btnClose;
    CBmpButton m_btnAccount;
    CRadioButton m_rdPrivacy[kPrivacyChoices];
    CCustomCB m_cbAccount;
    CBackBuffer m_backBuffer;
};
