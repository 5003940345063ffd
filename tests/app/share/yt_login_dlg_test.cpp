// The main program's sign-in: the account dialog runs the waiting dialog, the browser stand-in
// signs in at the fake service's authorization page, and the code is exchanged with the request's
// verifier.
#include "app/share/yt_login_dlg.h"

#include <gtest/gtest.h>

#include <string>

#include "app/share/sns_manage_dlg.h"
#include "platform/ui/testing/synthetic_input.h"
#include "resources/string_table.h"
#include "tests/app/share/accounts_test_support.h"
#include "tests/platform/ui/ui_test_environment.h"
#include "tests/uploader/fake_browser.h"
#include "tests/uploader/fake_video_service.h"
#include "tests/uploader/ticking_dialog.h"

namespace {

using TestYtLoginDlg = TickingDialog<CYTLoginDlg>;

// Both tests run their dialog over the same plain 800 by 600 window, with the fake service as the
// accounts' server. The service is a member, so it already exists when SetUp asks for its address.
class YtLoginDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The language is fixed because a test below compares a button's text with the English
        // "Cancel".
        resources::SetStringLanguage("en");
        accounts_test::ResetAccounts(service_.BaseUrl());
        service_.SetClient(accounts_test::kClientId, accounts_test::kClientSecret);
        platform::ui::CreateParams params;
        params.kind = platform::ui::WindowKind::TopLevel;
        params.rect = Rect::FromSize(100, 100, 800, 600);
        ASSERT_TRUE(parent_.CreateEx(params));
    }
    void TearDown() override {
        // The runner is set through a static call and would outlast the test that set it, so it is
        // cleared for each test.
        CSnsManageDlg::SetSignInRunner(nullptr);
        parent_.DestroyWindow();
        orvika_test::Pump();
    }

    FakeVideoService service_;
    platform::ui::Window parent_;
};

// As a user does it: name the account, Log in, sign in in the browser, OK.
TEST_F(YtLoginDlgTest, AnAccountIsAddedThroughTheBrowser) {
    service_.ApproveSignIns("browser-access", "browser-refresh");
    FakeBrowser browser;
    // This has to be in place before the Log in click, which is what starts the sign-in.
    CSnsManageDlg::SetSignInRunner(&CYTLoginDlg::RunSignIn);
    CSnsManageDlg dialog(&parent_);
    ASSERT_TRUE(dialog.Create());
    accounts_test::Type(dialog.GetNameEdit(0), "Ann");
    // The checks that follow read the row at once, so they rely on the whole sign-in having run
    // inside this click.
    platform::ui::synthetic::Click(dialog.GetLoginButton(0), {3, 3});
    EXPECT_EQ(dialog.GetRow(0).state, CSnsManageDlg::kSignedIn);
    EXPECT_EQ(dialog.GetRow(0).accessToken, "browser-access");
    EXPECT_EQ(browser.Opened().size(), 1u);
    platform::ui::synthetic::Click(dialog.GetOkButton(), {3, 3});
    const std::optional<StoredAccount> stored = LoadTokens(0);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, "Ann");
    EXPECT_EQ(stored->accessToken, "browser-access");
    EXPECT_EQ(stored->refreshToken, "browser-refresh");
    // The service took the code with the verifier of the challenge it had been shown.
    EXPECT_TRUE(service_.RefusedExchanges().empty());
    ASSERT_EQ(service_.AuthorizationRequests().size(), 1u);
}

TEST_F(YtLoginDlgTest, TheWaitingDialogInTheProgramsLanguage) {
    // An idle browser leaves the sign-in unfinished, so the dialog stays up until the tick handler
    // cancels it.
    FakeBrowser browser(FakeBrowser::Mode::kIdle);
    TestYtLoginDlg dialog(&parent_);
    platform::ui::Bitmap shot;
    std::string text;
    Rect placed;
    // DoModal blocks, so the handler is set beforehand and takes the picture, text and position
    // while the window still exists. Testing for exactly tick 3 makes it act, and click Cancel,
    // once.
    dialog.onTick = [&](TestYtLoginDlg& d) {
        if (d.ticks != 3) return;
        shot = d.Snapshot();
        text = d.BodyText();
        placed = d.GetWindowRect();
        platform::ui::synthetic::Click(d.CancelButton(), {5, 5});
    };
    ASSERT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.SignIn().GetOutcome(), CBrowserSignIn::Outcome::kCancelled);
    EXPECT_EQ(text, resources::LoadResString(CYTLoginDlg::kWaitingStringId));
    // Without this, a missing string would pass the comparison above as two empty texts.
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(dialog.CancelButton().GetWindowText(), "Cancel");
    // Centred over its owner.
    EXPECT_EQ(placed, orvika_test::CentredOn(parent_.GetWindowRect(), {CSignInWaitDlg::kWidth, CSignInWaitDlg::kHeight}));
    // An assertion, since the loops below read pixels at fixed places and need the full-size
    // picture.
    ASSERT_EQ(shot.GetSize(), (Size{CSignInWaitDlg::kWidth, CSignInWaitDlg::kHeight}));
    int caption = 0;
    // Each pixel adds 1 if its red is above 192 and 0 otherwise, over 100 columns by 25 rows: red
    // 200 counts, 192 does not.
    for (int x = 150; x < 250; ++x)
        for (int y = 5; y < 30; ++y) caption += shot.GetPixel(x, y).r > 0xC0;
    EXPECT_GT(caption, 20);  // "Log in" in white
    int body = 0;
    for (int x = CSignInWaitDlg::kTextRect.left; x < CSignInWaitDlg::kTextRect.right; ++x)
        for (int y = CSignInWaitDlg::kTextRect.top; y < CSignInWaitDlg::kTextRect.bottom; ++y) body += shot.GetPixel(x, y).r > 0xC0;
    // The text was compared above; this shows that it was also painted inside its rectangle.
    EXPECT_GT(body, 200);
    EXPECT_TRUE(shot.SavePng(accounts_test::OutputDir() + "/yt_login_waiting.png"));
}

}  // namespace
