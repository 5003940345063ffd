/*
 * Checks the single and the multi upload dialog against accounts stored in the profile: which
 * account they offer, when OK is available, and what they hand to their caller. Accounts must be
 * stored before a dialog is opened, or announced by an account dialog that ends with IDOK. After
 * OK or the close button the tests read the dialog's public members, and one test passes them on
 * to the launcher and reads back the XML it wrote. A template puts a scripted account dialog
 * behind both kinds, so no second window opens.
 */
#include "app/share/upload_dlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "app/share/launch_uploader.h"
#include "app/share/multi_upload_dlg.h"
#include "platform/ui/testing/synthetic_input.h"
#include "resources/string_table.h"
#include "tests/app/share/accounts_test_support.h"
#include "tests/platform/ui/ui_test_environment.h"
#include "uploader/corv_yt_uploader.h"

namespace synthetic = platform::ui::synthetic;
using accounts_test::StoreAccount;
using orvika_test::Pump;
using platform::ui::Bgra;

namespace {

// The upload dialogs with the account dialog scripted.
template <class Base>
class Scripted : public Base {
public:
    using Base::Base;
    // Cancels unless a test puts its own function here; the function may also store accounts, as a
    // user would while the account dialog is open.
    std::function<intptr_t()> accountDialog = [] { return intptr_t{IDCANCEL}; };
    int accountDialogs = 0;

protected:
    // The return value decides whether the upload dialog reads the accounts again, so a script
    // must return IDOK for its changes to be seen.
    intptr_t runAccountDialog() override {
        ++accountDialogs;
        return accountDialog();
    }
};
using TestUploadDlg = Scripted<CUploadDlg>;
using TestMultiUploadDlg = Scripted<CMultiUploadDlg>;

class UploadDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        resources::SetStringLanguage("en");
        // No service address is given, as nothing here signs in.
        accounts_test::ResetAccounts();
        platform::ui::CreateParams params;
        params.kind = platform::ui::WindowKind::TopLevel;
        params.rect = Rect::FromSize(100, 100, 800, 600);
        ASSERT_TRUE(parent_.CreateEx(params));
    }
    void TearDown() override {
        parent_.DestroyWindow();
        Pump();
    }
    // No file is made at the path; the tests follow it as text only.
    std::unique_ptr<TestUploadDlg> OpenSingle(const std::string& path = "/media/clips/trip.mp4") {
        auto dialog = std::make_unique<TestUploadDlg>(0, path, &parent_);
        EXPECT_TRUE(dialog->Create());
        Pump();
        return dialog;
    }
    std::unique_ptr<TestMultiUploadDlg> OpenMulti() {
        auto dialog = std::make_unique<TestMultiUploadDlg>(&parent_);
        EXPECT_TRUE(dialog->Create());
        Pump();
        return dialog;
    }
    static void Click(platform::ui::Window& control) { synthetic::Click(control, {3, 3}); }
    // List shown / single name / account button; OK enabled.
    static std::string Accounts(CUploadDlgBase& dialog) {
        // With a single account the list is hidden but still holds its one entry, so the count
        // tells a painted name from no account at all. One account gives "name ok", several give
        // "list ok", none gives "-+button no-ok".
        std::string text = dialog.GetAccountList().IsWindowVisible() ? "list" : dialog.GetAccountList().GetCount() == 1 ? "name" : "-";
        text += dialog.GetAccountButton().IsWindowVisible() ? "+button" : "";
        text += dialog.GetOkButton().IsWindowEnabled() ? " ok" : " no-ok";
        return text;
    }

    platform::ui::Window parent_;
};

TEST_F(UploadDlgTest, BothDialogsOpenCentredOnTheirParent) {
    const Rect over = parent_.GetWindowRect();
    EXPECT_EQ(OpenSingle()->GetWindowRect(), orvika_test::CentredOn(over, {CUploadDlg::kWidth, CUploadDlg::kHeight}));
    EXPECT_EQ(OpenMulti()->GetWindowRect(), orvika_test::CentredOn(over, {CMultiUploadDlg::kWidth, CMultiUploadDlg::kHeight}));
}

TEST_F(UploadDlgTest, AccountChoiceByStoredAccountsAndDefault) {
    struct Case {
        const char* what;
        std::vector<int> slots;
        int32_t defaultSlot;
        const char* shown;
        int32_t account;
        const char* name;
    };
    // A default counts only if its slot holds an account. With slots 0 and 1 and default 3, the
    // list is shown with nothing chosen, and OK still ends the dialog, handing over -1 and an
    // empty name. A single account is taken whatever the default says.
    const Case cases[] = {
        {"one account, the default", {2}, 2, "name ok", 2, "acc2"},
        {"one account, not the default: still the one handed over", {2}, -1, "name ok", 2, "acc2"},
        {"gaps: slots 0 and 3, default 3", {0, 3}, 3, "list ok", 3, "acc3"},
        {"default names an empty slot: nothing chosen", {0, 1}, 3, "list ok", -1, ""},
        {"no account", {}, -1, "-+button no-ok", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        accounts_test::ResetAccounts();
        for (int slot : c.slots) StoreAccount(slot, "acc" + std::to_string(slot));
        if (c.defaultSlot >= 0) WriteDefaultYT(c.defaultSlot);
        for (int multi = 0; multi < 2; ++multi) {
            SCOPED_TRACE(multi ? "multi" : "single");
            std::unique_ptr<CUploadDlgBase> dialog;
            // Written as if and else because the two pointers have different types, between which
            // ?: finds no common one.
            if (multi) dialog = OpenMulti(); else dialog = OpenSingle();
            EXPECT_EQ(Accounts(*dialog), c.shown);
            // Each entry carries its slot as item data, because position and slot part company
            // when there are gaps: slots 0 and 3 sit at positions 0 and 1.
            if (c.slots.size() >= 2) {
                ASSERT_EQ(dialog->GetAccountList().GetCount(), static_cast<int>(c.slots.size()));
                for (size_t i = 0; i < c.slots.size(); ++i)
                    EXPECT_EQ(dialog->GetAccountList().GetItemData(static_cast<int>(i)), static_cast<uintptr_t>(c.slots[i]));
            }
            dialog->SendMessage(WM_COMMAND, IDOK, 0);  // Enter; a disabled OK ends nothing
            EXPECT_EQ(dialog->IsWindow(), c.slots.empty());
            // Only the case without accounts is still open here. A click on the disabled OK must
            // do nothing either, so the close button has to end it.
            if (dialog->IsWindow()) Click(dialog->GetOkButton());
            EXPECT_EQ(dialog->IsWindow(), c.slots.empty());
            if (dialog->IsWindow()) Click(dialog->GetCloseButton());
            EXPECT_FALSE(dialog->IsWindow());
            EXPECT_EQ(dialog->m_nAccount, c.slots.empty() ? -1 : c.account);
            EXPECT_EQ(dialog->m_strAccount, c.slots.empty() ? "" : c.name);
        }
    }
}

TEST_F(UploadDlgTest, PrivacyTitleAndDescriptionGoToTheUploader) {
    StoreAccount(0, "Ann");
    StoreAccount(1, "Bob");
    WriteDefaultYT(0);
    auto dialog = OpenSingle("/media/my clips/trip.mp4");
    EXPECT_EQ(dialog->GetClientRect().GetSize(), (Size{CUploadDlg::kWidth, CUploadDlg::kHeight}));
    EXPECT_EQ(dialog->m_nService, 1);
    EXPECT_EQ(dialog->GetPrivacyRadio(0).GetCheck(), 1);
    Click(dialog->GetPrivacyRadio(2));
    EXPECT_EQ(dialog->m_nPrivacy, 2);
    EXPECT_EQ(dialog->GetPrivacyRadio(0).GetCheck(), 0);
    EXPECT_EQ(dialog->GetPrivacyRadio(2).GetCheck(), 1);
    Click(dialog->GetPrivacyRadio(1));
    EXPECT_EQ(dialog->m_nPrivacy, 1);
    dialog->GetAccountList().SetCurSel(1);
    // The ampersand here and the angle brackets below are markup characters in XML, so they must
    // be escaped on writing to come back unchanged.
    accounts_test::Type(dialog->GetTitleEdit(), "Lake & hills");
    accounts_test::Type(dialog->GetDescriptionEdit(), "Day <2>");
    Click(dialog->GetOkButton());
    EXPECT_EQ(dialog->m_strTitle, "Lake & hills");
    EXPECT_EQ(dialog->m_strDescription, "Day <2>");
    EXPECT_EQ(dialog->m_nAccount, 1);
    EXPECT_EQ(dialog->m_strAccount, "Bob");

    // What a caller does next: one item, handed to the launcher.
    std::vector<std::string> arguments;
    UploaderStartHooks_t hooks;
    hooks.folder = "/opt/orvika/";
    // Takes the place of starting the uploader process: it records the arguments and reports
    // success. It refers to a local, so the hooks are cleared straight after the launch.
    hooks.start = [&](const std::string&, const std::vector<std::string>& a) {
        arguments = a;
        return true;
    };
    SetUploaderStartHooks(hooks);
    const UploadItem_t item{dialog->m_strPath, dialog->m_strTitle, dialog->m_strDescription, dialog->m_nPrivacy};
    ASSERT_TRUE(LaunchUploader(&item, 1, dialog->m_nService, dialog->m_nAccount, dialog->m_strAccount));
    SetUploaderStartHooks({});
    std::vector<UploadEntry_t> entries;
    int32_t count = 0, index = 0;
    std::optional<std::string> name;
    // The first argument is the path of the XML written by the launcher. at() throws if the start
    // hook was never called, which fails the test instead of reading past the end.
    ASSERT_TRUE(CCorvYtUploader::ReadXML(arguments.at(0), &entries, &count, &index, &name));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(name, "Bob");
    ASSERT_EQ(entries.size(), 1u);
    // Privacy 1 has become the word "private" on the way.
    EXPECT_EQ(entries[0], (UploadEntry_t{"/media/my clips/trip.mp4", "Lake & hills", "Day <2>", "private"}));
}

TEST_F(UploadDlgTest, EmptyEditsHandOverEmptyTextsAndTheCloseButtonCancels) {
    StoreAccount(0, "Ann");
    auto dialog = OpenSingle();
    Click(dialog->GetOkButton());
    EXPECT_EQ(dialog->m_nPrivacy, 0);
    EXPECT_EQ(dialog->m_strTitle, "");
    EXPECT_EQ(dialog->m_strDescription, "");
    const UploadItem_t item{dialog->m_strPath, dialog->m_strTitle, dialog->m_strDescription, dialog->m_nPrivacy};
    EXPECT_EQ(MakeUploadEntries(&item, 1).at(0).title, "");  // present, not left out

    // An account is stored, so the -1 below comes from cancelling and not from having nothing to
    // choose.
    auto other = OpenMulti();
    Click(other->GetCloseButton());
    EXPECT_FALSE(other->IsWindow());
    EXPECT_EQ(other->m_nAccount, -1);
}

TEST_F(UploadDlgTest, AnAccountAddedThroughTheAccountButtonIsListedAfterOk) {
    auto dialog = OpenSingle();
    EXPECT_EQ(Accounts(*dialog), "-+button no-ok");
    EXPECT_FALSE(dialog->GetTitleEdit().IsWindowVisible());
    EXPECT_FALSE(dialog->GetDescriptionEdit().IsWindowVisible());

    // Closed by its close button: the list is not read again.
    dialog->accountDialog = [] {
        StoreAccount(0, "Ann");
        return intptr_t{IDCANCEL};
    };
    Click(dialog->GetAccountButton());
    EXPECT_EQ(dialog->accountDialogs, 1);
    EXPECT_EQ(Accounts(*dialog), "-+button no-ok");

    // Stores nothing itself: Ann has been in the profile since the click before, and only the IDOK
    // makes the dialog read her.
    dialog->accountDialog = [] { return intptr_t{IDOK}; };
    Click(dialog->GetAccountButton());
    EXPECT_EQ(Accounts(*dialog), "name ok");
    EXPECT_TRUE(dialog->GetTitleEdit().IsWindowVisible());
    EXPECT_TRUE(dialog->GetDescriptionEdit().IsWindowVisible());
    Click(dialog->GetOkButton());
    EXPECT_EQ(dialog->m_nAccount, 0);
    EXPECT_EQ(dialog->m_strAccount, "Ann");
}

TEST_F(UploadDlgTest, Screenshots) {
    StoreAccount(0, "Ann");
    {
        auto dialog = OpenSingle("/media/clips/trip.mp4");
        accounts_test::Type(dialog->GetTitleEdit(), "Lake");
        Pump();
        const platform::ui::Bitmap shot = dialog->Snapshot();
        ASSERT_EQ(shot.GetSize(), (Size{CUploadDlg::kWidth, CUploadDlg::kHeight}));
        EXPECT_EQ(shot.GetPixel(2, 2), (Bgra{0x18, 0x18, 0x18, 0xFF}));
        EXPECT_EQ(shot.GetPixel(8, 280), (Bgra{0x3C, 0x3C, 0x3C, 0xFF}));
        EXPECT_EQ(shot.GetPixel(100, 41), (Bgra{0x78, 0x78, 0x78, 0xFF}));   // separator
        EXPECT_EQ(shot.GetPixel(380, 60), (Bgra{0x28, 0x28, 0x28, 0xFF}));   // file box
        EXPECT_EQ(shot.GetPixel(380, 240), (Bgra{0x78, 0x78, 0x78, 0xFF}));  // description edit
        int nameInk = 0;  // the single account's name painted in the list's place
        // Looks for light pixels in a 40 by 20 area; more than 10 mean that text was drawn there.
        for (int x = 130; x < 170; ++x)
            for (int y = 137; y < 157; ++y) nameInk += shot.GetPixel(x, y).r > 0xC0;
        EXPECT_GT(nameInk, 10);
        // The chosen privacy (public) shows the filled mark, the others the empty one.
        auto marked = [&](int radio) {
            int blue = 0;
            // The marks are 105 pixels apart: radio 0 is searched from x 30 to 59, radio 1 from
            // 135 to 164, radio 2 from 240 to 269. Strong blue with little red leaves out white
            // and grey.
            for (int x = 30 + 105 * radio; x < 60 + 105 * radio; ++x)
                for (int y = 250; y < 266; ++y) blue += shot.GetPixel(x, y).b > 0xB0 && shot.GetPixel(x, y).r < 0x40;
            return blue > 5;
        };
        EXPECT_TRUE(marked(0));
        EXPECT_FALSE(marked(1));
        EXPECT_FALSE(marked(2));
        EXPECT_TRUE(shot.SavePng(accounts_test::OutputDir() + "/upload_dialog.png"));
    }
    // Added only now, since the part above needs a single account to get the painted name.
    StoreAccount(1, "Bob");
    auto dialog = OpenMulti();
    const platform::ui::Bitmap shot = dialog->Snapshot();
    ASSERT_EQ(shot.GetSize(), (Size{CMultiUploadDlg::kWidth, CMultiUploadDlg::kHeight}));
    EXPECT_EQ(shot.GetPixel(8, 160), (Bgra{0x3C, 0x3C, 0x3C, 0xFF}));
    EXPECT_TRUE(shot.SavePng(accounts_test::OutputDir() + "/multi_upload_dialog.png"));
}

}  // namespace
