/*
 * Plays a user at the account dialog: synthetic clicks and key presses go in, and rows, tokens,
 * the default and the stored accounts are compared with what should come out. A test stores
 * accounts first and opens the dialog after, since the rows are filled from storage when it opens.
 * Sign-ins are scripted with grants, which the dialog exchanges for tokens at a fake service held
 * by the fixture. Two states are kept apart: what the dialog shows, read from its rows, and what
 * the profile holds, read back through the storage functions.
 */
#include "app/share/sns_manage_dlg.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <sstream>

#include "platform/ui/testing/synthetic_input.h"
#include "resources/string_table.h"
#include "tests/app/share/accounts_test_support.h"
#include "tests/platform/ui/ui_test_environment.h"
#include "tests/uploader/fake_video_service.h"

namespace synthetic = platform::ui::synthetic;
using accounts_test::StoreAccount;
using accounts_test::StoredName;
using orvika_test::Pump;
using platform::ui::Bgra;

namespace {

// The grant a sign-in brings for a code the fake service knows (see AddCode).
std::optional<AuthorizationGrant> Grant(const std::string& code) { return FakeVideoService::TestGrant(code); }

// The account dialog with its sign-in scripted: each sign-in takes the next answer. The boxes
// that tell a refused exchange are recorded instead of shown.
class TestSnsManageDlg : public CSnsManageDlg {
public:
    using CSnsManageDlg::CSnsManageDlg;
    std::deque<std::optional<AuthorizationGrant>> answers;
    int signIns = 0;
    // Grows over the life of the dialog and is not cleared here, so a test with several refusals
    // expects the whole list so far.
    std::vector<std::string> failures;

protected:
    std::optional<AuthorizationGrant> runSignIn() override {
        ++signIns;
        // An empty queue acts like a user who cancels, so an unplanned sign-in yields no grant.
        if (answers.empty()) return std::nullopt;
        std::optional<AuthorizationGrant> answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void showSignInFailure(const std::string& reason) override { failures.push_back(reason); }
};

// googletest builds a new fixture for each test, so the service and the parent window start fresh.
// The profile is a file and outlasts the fixture, which is why SetUp resets the accounts.
class SnsManageDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        resources::SetStringLanguage("en");
        accounts_test::ResetAccounts(service_.BaseUrl());
        service_.SetClient(accounts_test::kClientId, accounts_test::kClientSecret);
        // Codes the service will exchange, with the tokens it gives back. "unknown" is not among
        // them, which is what gets it refused later.
        service_.AddCode("good1", "access-new1", "refresh-new1");
        service_.AddCode("good2", "access-new2", "refresh-new2");
        platform::ui::CreateParams params;
        params.kind = platform::ui::WindowKind::TopLevel;
        params.rect = Rect::FromSize(100, 100, 800, 600);
        ASSERT_TRUE(parent_.CreateEx(params));
    }
    void TearDown() override {
        parent_.DestroyWindow();
        Pump();
    }
    std::unique_ptr<TestSnsManageDlg> Open() {
        auto dialog = std::make_unique<TestSnsManageDlg>(&parent_);
        EXPECT_TRUE(dialog->Create());
        Pump();
        return dialog;
    }
    static void Click(platform::ui::Window& control) { synthetic::Click(control, {3, 3}); }
    // The default in the profile. The dialog's own GetDefault() can differ from it until OK is
    // clicked.
    static int32_t StoredDefault() { return ReadDefaultYT(); }
    // Which rows show an edit, a Log in button (e = enabled), a remove button, a checked radio.
    static std::string Rows(TestSnsManageDlg& dialog) {
        // Each row gives a state digit, four marks and a space, so expected strings end in a
        // space. "1E-R* " is a signed-in row with edit, remove button and checked radio; "0El-- "
        // is a free row with an edit and a Log in button still disabled. State 2 is a sign-in
        // begun but not completed.
        std::string text;
        for (int i = 0; i < CSnsManageDlg::kRows; ++i) {
            text += std::to_string(dialog.GetRow(i).state);
            text += dialog.GetNameEdit(i).IsWindowVisible() ? "E" : "-";
            text += dialog.GetLoginButton(i).IsWindowVisible() ? (dialog.GetLoginButton(i).IsWindowEnabled() ? "L" : "l") : "-";
            text += dialog.GetRemoveButton(i).IsWindowVisible() ? "R" : "-";
            text += dialog.GetDefaultRadio(i).IsWindowVisible() ? (dialog.GetDefaultRadio(i).GetCheck() ? "*" : "o") : "-";
            text += " ";
        }
        return text;
    }

    FakeVideoService service_;
    platform::ui::Window parent_;
};

TEST_F(SnsManageDlgTest, OpensCentredOnItsParent) {
    EXPECT_EQ(Open()->GetWindowRect(), orvika_test::CentredOn(parent_.GetWindowRect(), {CSnsManageDlg::kWidth, CSnsManageDlg::kHeight}));
}

TEST_F(SnsManageDlgTest, NewAccountSignedInAndKeptThroughTheCloseButton) {
    auto dialog = Open();
    EXPECT_EQ(dialog->GetClientRect().GetSize(), (Size{CSnsManageDlg::kWidth, CSnsManageDlg::kHeight}));
    // With nothing stored, the first row alone takes a name; the other four show a disabled Log in
    // button and no edit.
    EXPECT_EQ(Rows(*dialog), "0El-- 0-l-- 0-l-- 0-l-- 0-l-- ");
    accounts_test::Type(dialog->GetNameEdit(0), "Ann");
    EXPECT_EQ(Rows(*dialog), "0EL-- 0-l-- 0-l-- 0-l-- 0-l-- ");
    dialog->GetNameEdit(0).SendMessage(WM_KEYDOWN, VK_BACK, 0);
    dialog->GetNameEdit(0).SendMessage(WM_KEYDOWN, VK_BACK, 0);
    dialog->GetNameEdit(0).SendMessage(WM_KEYDOWN, VK_BACK, 0);
    EXPECT_EQ(Rows(*dialog), "0El-- 0-l-- 0-l-- 0-l-- 0-l-- ");  // an empty name cannot sign in
    accounts_test::Type(dialog->GetNameEdit(0), "Ann");

    dialog->answers = {Grant("good1")};
    Click(dialog->GetLoginButton(0));
    EXPECT_EQ(dialog->signIns, 1);
    const CSnsManageDlg::AccountRow_t& row = dialog->GetRow(0);
    EXPECT_EQ(row.state, CSnsManageDlg::kSignedIn);
    EXPECT_EQ(row.name, "Ann");
    EXPECT_EQ(row.accessToken, "access-new1");
    EXPECT_EQ(row.refreshToken, "refresh-new1");
    // Signing in swaps the row's Log in button for the remove button and radio, and opens the next
    // row for another account.
    EXPECT_EQ(Rows(*dialog), "1E-R* 0El-- 0-l-- 0-l-- 0-l-- ");
    EXPECT_EQ(dialog->GetDefault(), 0);
    EXPECT_EQ(StoredDefault(), -1);  // chosen by the sign-in; written by OK only

    Click(dialog->GetCloseButton());
    EXPECT_FALSE(dialog->IsWindow());
    const std::optional<StoredAccount> stored = LoadTokens(0);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, "Ann");
    EXPECT_EQ(stored->accessToken, "access-new1");
    EXPECT_EQ(stored->refreshToken, "refresh-new1");
    // The exchange sent the code alone, with the client's registration.
    bool exchanged = false;
    // Other requests are skipped. The result follows the last token request, so a later one
    // carrying another code would fail the test.
    for (const testing_http::Request& request : service_.Requests()) {
        if (request.target != "/o/oauth2/token") continue;
        exchanged = FakeVideoService::ParseForm(request.body)["code"] == "good1";
    }
    EXPECT_TRUE(exchanged);
}

TEST_F(SnsManageDlgTest, CancelledDeniedAndRefusedSignInsLeaveTheRowRed) {
    auto dialog = Open();
    accounts_test::Type(dialog->GetNameEdit(0), "Bo");
    struct Case {
        const char* name;
        std::optional<AuthorizationGrant> answer;
        int32_t defaultAfter;
        std::vector<std::string> failures;  // the reasons told so far
    };
    // Cancelled (no code), a code the service refuses with its reason, and a code the service
    // refuses because the verifier is not the request's.
    const Case cases[] = {
        {"cancelled", std::nullopt, -1, {}},
        {"unknown code", Grant("unknown"), 0, {"Malformed auth code. (invalid_grant)"}},
        {"another verifier", AuthorizationGrant{"good2", "not-the-verifier", FakeVideoService::kTestRedirect}, 0,
         {"Malformed auth code. (invalid_grant)", "Invalid code verifier. (invalid_grant)"}},
    };
    // The cases run on one dialog and build on each other. The default starts at -1, stays there
    // after the cancelled sign-in, turns 0 once a grant has come in, even though its exchange is
    // refused, and remains 0. The failure list likewise gains one reason at each refusal.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog->answers = {c.answer};
        // A failed sign-in leaves Log in disabled until the name is edited, so it is enabled by
        // hand to reach the next case without changing "Bo".
        dialog->GetLoginButton(0).EnableWindow(true);
        Click(dialog->GetLoginButton(0));
        EXPECT_EQ(dialog->GetRow(0).state, CSnsManageDlg::kSignInBegun);
        EXPECT_EQ(dialog->GetRow(0).name, "Bo");
        EXPECT_FALSE(dialog->GetRow(0).accessToken.has_value());
        EXPECT_EQ(dialog->GetNameEdit(0).GetTextColor(), RGB(0xFF, 0, 0));
        EXPECT_EQ(Rows(*dialog), "2El-- 0-l-- 0-l-- 0-l-- 0-l-- ");
        EXPECT_EQ(dialog->GetDefault(), c.defaultAfter);
        EXPECT_EQ(dialog->failures, c.failures);
    }
    // Typing enables Log in again; this time the sign-in succeeds.
    accounts_test::Type(dialog->GetNameEdit(0), "b");
    EXPECT_EQ(Rows(*dialog), "2EL-- 0-l-- 0-l-- 0-l-- 0-l-- ");
    // This code was refused above with a wrong verifier; the refusal did not use it up, so its
    // proper grant still works.
    dialog->answers = {Grant("good2")};
    Click(dialog->GetLoginButton(0));
    EXPECT_EQ(dialog->GetRow(0).name, "Bob");
    EXPECT_EQ(dialog->GetNameEdit(0).GetTextColor(), RGB(0, 0, 0));
    EXPECT_EQ(Rows(*dialog), "1E-R* 0El-- 0-l-- 0-l-- 0-l-- ");
}

TEST_F(SnsManageDlgTest, AccountsWithGapsKeepTheirSlotsAndOkWritesTheDefault) {
    StoreAccount(0, "Ann");
    StoreAccount(4, "Eve");  // a stale slot above the rows in use
    auto dialog = Open();
    // Rows 1 to 3 stay empty between the two accounts instead of closing the gap, and none of them
    // offers an edit. No default was stored, so the first account is the chosen one.
    EXPECT_EQ(Rows(*dialog), "1E-R* 0-l-- 0-l-- 0-l-- 1E-Ro ");
    dialog->SetDefault(4);
    accounts_test::Type(dialog->GetNameEdit(0), "!");
    Click(dialog->GetOkButton());
    EXPECT_EQ(StoredDefault(), 4);
    EXPECT_EQ(StoredName(0), "Ann!");
    EXPECT_EQ(StoredName(4), "Eve");
}

TEST_F(SnsManageDlgTest, RenamingIsKeptByOkAndDroppedByTheCloseButton) {
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "close");
        // The OK pass leaves "Bobby" and default 1 behind, so each pass has to start again from
        // the same two accounts.
        accounts_test::ResetAccounts(service_.BaseUrl());
        StoreAccount(0, "Ann");
        StoreAccount(1, "Bob");
        WriteDefaultYT(0);
        auto dialog = Open();
        EXPECT_EQ(dialog->GetNameEdit(1).GetText(), "Bob");
        accounts_test::Type(dialog->GetNameEdit(1), "by");
        dialog->SetDefault(1);
        EXPECT_EQ(Rows(*dialog), "1E-Ro 1E-R* 0El-- 0-l-- 0-l-- ");
        Click(ok ? dialog->GetOkButton() : dialog->GetCloseButton());
        EXPECT_EQ(StoredName(1), ok ? "Bobby" : "Bob");
        EXPECT_EQ(StoredDefault(), ok ? 1 : 0);
        const std::optional<StoredAccount> kept = LoadTokens(1);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->accessToken, "access-Bob");
    }
}

TEST_F(SnsManageDlgTest, RemovingMovesRowsUpAndTheDefaultAlong) {
    // Slots 0 to 3 hold A, B, C and D. The removals below leave A B D, then A B, then B, then
    // nothing, while the dialog's default goes 2, 1, 1, 0, -1.
    for (int slot = 0; slot < 4; ++slot) StoreAccount(slot, std::string(1, static_cast<char>('A' + slot)));
    WriteDefaultYT(2);
    auto dialog = Open();
    EXPECT_EQ(Rows(*dialog), "1E-Ro 1E-Ro 1E-R* 1E-Ro 0El-- ");

    Click(dialog->GetRemoveButton(2));  // the default: the one above takes over
    EXPECT_EQ(dialog->GetDefault(), 1);
    EXPECT_EQ(dialog->GetNameEdit(2).GetText(), "D");
    EXPECT_EQ(Rows(*dialog), "1E-Ro 1E-R* 1E-Ro 0El-- 0-l-- ");
    Click(dialog->GetRemoveButton(2));  // below the default: it stays
    EXPECT_EQ(dialog->GetDefault(), 1);
    Click(dialog->GetRemoveButton(0));  // above the default: it moves up with its row
    EXPECT_EQ(dialog->GetDefault(), 0);
    EXPECT_EQ(dialog->GetNameEdit(0).GetText(), "B");
    EXPECT_EQ(StoredDefault(), 2);  // nothing written while accounts are left
    Click(dialog->GetRemoveButton(0));  // the last one: -1 written at once
    EXPECT_EQ(dialog->GetDefault(), -1);
    EXPECT_EQ(StoredDefault(), -1);
    EXPECT_EQ(Rows(*dialog), "0El-- 0-l-- 0-l-- 0-l-- 0-l-- ");
    Click(dialog->GetCloseButton());
    EXPECT_EQ(StoredDefault(), -1);
    // Removals last through the close button, unlike a rename. The whole range is checked so that
    // no shifted copy stays behind.
    for (int slot = 0; slot < kYtAccountSlots; ++slot) EXPECT_EQ(StoredName(slot), "<none>");
}

TEST_F(SnsManageDlgTest, RemovalsCompactTheSlotsAndAnEmptiedNameKeepsTheAccount) {
    for (int slot = 0; slot < 3; ++slot) StoreAccount(slot, std::string(1, static_cast<char>('A' + slot)));
    auto dialog = Open();
    EXPECT_EQ(StoredDefault(), 0);  // no default before: the first account became it
    Click(dialog->GetRemoveButton(0));
    // Row 0 (once slot 1) has its name emptied: it is stored under its last name.
    dialog->GetNameEdit(0).SendMessage(WM_KEYDOWN, VK_BACK, 0);
    EXPECT_EQ(dialog->GetRow(0).name, "");
    Click(dialog->GetOkButton());
    EXPECT_EQ(StoredName(0), "B");
    EXPECT_EQ(LoadTokens(0)->accessToken, "access-B");
    EXPECT_EQ(StoredName(1), "C");
    // C now lives in slot 1, so its old slot must be cleared or the account would appear twice.
    EXPECT_EQ(StoredName(2), "<none>");
}

// A slot whose token blocks are empty still names its account; it cannot be stored again, so it
// stays in its own slot and never lands in another.
TEST_F(SnsManageDlgTest, AnAccountWithoutTokensKeepsItsSlotOnly) {
    // Each letter of the name takes two bytes, and zeros fill the rest, so no token follows the
    // name.
    const std::vector<uint8_t> value = {'Z', 0, 'e', 0, 'd', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    StoreAccount(0, "Ann");
    ASSERT_TRUE(platform::Profile().SetBinary(kUploaderSettingsKey, "YT01", value));
    EXPECT_EQ(LoadYtAccountNames()[1], "Zed");
    {
        auto dialog = Open();
        EXPECT_EQ(dialog->GetRow(1).state, CSnsManageDlg::kSignedIn);
        // A row can be signed in without an access token, so the state alone does not allow the
        // token to be read.
        EXPECT_FALSE(dialog->GetRow(1).accessToken.has_value());
        Click(dialog->GetOkButton());
        EXPECT_EQ(platform::Profile().GetBinary(kUploaderSettingsKey, "YT01"), value);
    }
    auto dialog = Open();
    Click(dialog->GetRemoveButton(0));  // Zed moves up to row 0
    // Zed's row no longer matches its slot, and without tokens it cannot be written to slot 0, so
    // the account ends up in neither slot.
    Click(dialog->GetOkButton());
    EXPECT_EQ(StoredName(0), "<none>");  // not Ann's slot with Ann's tokens under another name
    EXPECT_EQ(StoredName(1), "<none>");
}

TEST_F(SnsManageDlgTest, FiveAccountsOfferNoNewSignIn) {
    for (int slot = 0; slot < 5; ++slot) StoreAccount(slot, "acc" + std::to_string(slot));
    WriteDefaultYT(3);
    auto dialog = Open();
    EXPECT_EQ(Rows(*dialog), "1E-Ro 1E-Ro 1E-Ro 1E-R* 1E-Ro ");
    dialog->SendMessage(WM_CLOSE, 0, 0);  // the system's close is the close button
    EXPECT_FALSE(dialog->IsWindow());
    for (int slot = 0; slot < 5; ++slot) EXPECT_EQ(StoredName(slot), "acc" + std::to_string(slot));
}

TEST_F(SnsManageDlgTest, TheProcessWideSignInRunnerIsUsed) {
    int calls = 0;
    platform::ui::Window* parentSeen = nullptr;
    // The runner is shared by the whole process and this one refers to locals of the test, so it
    // has to be replaced before they go out of scope.
    CSnsManageDlg::SetSignInRunner([&](platform::ui::Window* parent) -> std::optional<AuthorizationGrant> {
        ++calls;
        parentSeen = parent;
        return Grant("good1");
    });
    // The plain dialog is needed here: the scripted subclass overrides runSignIn and would not
    // reach the runner.
    CSnsManageDlg dialog(&parent_);
    ASSERT_TRUE(dialog.Create());
    accounts_test::Type(dialog.GetNameEdit(0), "Cy");
    Click(dialog.GetLoginButton(0));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(parentSeen, &dialog);
    EXPECT_EQ(dialog.GetRow(0).state, CSnsManageDlg::kSignedIn);
    CSnsManageDlg::SetSignInRunner(nullptr);
    accounts_test::Type(dialog.GetNameEdit(1), "Di");
    Click(dialog.GetLoginButton(1));  // without a sign-in view: as cancelled
    EXPECT_EQ(dialog.GetRow(1).state, CSnsManageDlg::kSignInBegun);
    Click(dialog.GetOkButton());
    EXPECT_EQ(StoredName(0), "Cy");
    EXPECT_EQ(StoredName(1), "<none>");
}

TEST_F(SnsManageDlgTest, NoTokenReachesTheLogOrTheProfileInClear) {
    // Capturing starts before the dialog opens, so that what it prints up to the closing click is
    // searched. GetCapturedStdout ends the capture.
    testing::internal::CaptureStdout();
    auto dialog = Open();
    accounts_test::Type(dialog->GetNameEdit(0), "Ann");
    dialog->answers = {Grant("good1")};
    Click(dialog->GetLoginButton(0));
    Click(dialog->GetOkButton());
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output.find("access-new1"), std::string::npos);
    EXPECT_EQ(output.find("refresh-new1"), std::string::npos);
    EXPECT_EQ(output.find(accounts_test::kClientSecret), std::string::npos);
    // The raw file is searched, because the storage functions would give the token back in its
    // usable form.
    std::ifstream in(platform::Profile().FilePath());
    std::stringstream profile;
    profile << in.rdbuf();
    EXPECT_EQ(profile.str().find("access-new1"), std::string::npos);
    // Shows that the account was stored at all; without this an empty profile would pass the
    // search above.
    EXPECT_EQ(StoredName(0), "Ann");
}

TEST_F(SnsManageDlgTest, Screenshot) {
    StoreAccount(0, "Ann");
    StoreAccount(1, "Bob");
    WriteDefaultYT(1);
    auto dialog = Open();
    accounts_test::Type(dialog->GetNameEdit(2), "Cy");
    dialog->answers = {std::nullopt};
    Click(dialog->GetLoginButton(2));  // a red row
    Pump();
    const platform::ui::Bitmap shot = dialog->Snapshot();
    ASSERT_EQ(shot.GetSize(), (Size{CSnsManageDlg::kWidth, CSnsManageDlg::kHeight}));
    EXPECT_EQ(shot.GetPixel(2, 2), (Bgra{0x18, 0x18, 0x18, 0xFF}));
    EXPECT_EQ(shot.GetPixel(8, 300), (Bgra{0x3C, 0x3C, 0x3C, 0xFF}));
    EXPECT_EQ(shot.GetPixel(14, 150), (Bgra{0xFF, 0xFF, 0xFF, 0xFF}));  // table frame
    EXPECT_EQ(shot.GetPixel(20, 200), (Bgra{0, 0, 0, 0xFF}));           // table body
    EXPECT_EQ(shot.GetPixel(200, 117), (Bgra{0xFF, 0xFF, 0xFF, 0xFF})); // row line
    EXPECT_EQ(shot.GetPixel(200, 255), (Bgra{0, 0, 0, 0xFF}));          // row 4's hidden edit
    // Counts pixels strong in red and weak in green within a 58 by 20 area over the third row's
    // name, which rules out white and black. A few are enough, as the exact shape of the letters
    // depends on text rendering.
    int red = 0;
    for (int x = 172; x < 230; ++x)
        for (int y = 172; y < 192; ++y) red += shot.GetPixel(x, y).r > 0xC0 && shot.GetPixel(x, y).g < 0x60;
    EXPECT_GT(red, 5);  // "Cy" in red
    EXPECT_TRUE(shot.SavePng(accounts_test::OutputDir() + "/sns_manage_dialog.png"));
}

}  // namespace
