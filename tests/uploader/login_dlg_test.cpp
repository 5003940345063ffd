// The sign-in through the user's browser, run by the uploader's waiting dialog against the fake
// video service (the authorization page and the token endpoint) and a browser stand-in.
#include "uploader/login_dlg.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/screen.h"
#include "platform/ui/ui_application.h"
#include "tests/platform/ui/ui_test_environment.h"
#include "tests/uploader/fake_browser.h"
#include "tests/uploader/fake_video_service.h"
#include "tests/uploader/ticking_dialog.h"
#include "tests/uploader/uploader_test_env.h"
#include "uploader/corv_yt_uploader.h"
#include "uploader/login_sign_in_view.h"

namespace {

using namespace std::chrono_literals;
using Outcome = CBrowserSignIn::Outcome;

std::string OutputDir() {
    const std::string path = std::string(ORVIKA_TEST_BINARY_DIR) + "/tests/output/uploader";
    std::filesystem::create_directories(path);
    return path;
}

using TestLoginDlg = TickingDialog<CLoginDlg>;

class LoginDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // UseService also writes its default client id and secret to the profile, and those are
        // the same strings that SetClient gives the service below. Changing one side alone would
        // leave the program and the service with different credentials.
        UploaderTestEnv::UseService(service.BaseUrl());
        service.SetClient("123456789012-abc.apps.test", "secret-of-24-characters!");
        service.ApproveSignIns("browser-access", "browser-refresh");
    }
    // The timeout is set through a static call and would outlast the test that sets it; this reset
    // keeps the 100 ms of the time-out test from reaching later ones.
    void TearDown() override { CBrowserSignIn::SetTimeoutForTesting(0ms); }

    // True when nothing listens at the dialog's redirect address any more.
    static bool ListenerClosed(const CSignInWaitDlg& dialog) {
        const std::optional<AuthorizationRequest> request = dialog.SignIn().Request();
        if (!request) return true;
        const web_test::HttpAnswer answer = web_test::Get(request->redirectUri);
        // Being unconnected is not proof enough, since a probe can fail for other reasons;
        // ECONNREFUSED is what the loopback address answers when the port has no listener.
        return !answer.connected && answer.error == ECONNREFUSED;
    }

    FakeVideoService service;
};

TEST_F(LoginDlgTest, SignsInThroughTheBrowserAndTheCodeIsExchangedWithTheVerifier) {
    FakeBrowser browser;
    browser.replay = true;  // the browser sends the redirect a second time
    TestLoginDlg dialog;
    ASSERT_EQ(dialog.DoModal(), IDOK);
    ASSERT_TRUE(dialog.m_grant);
    EXPECT_EQ(dialog.SignIn().GetOutcome(), Outcome::kGranted);
    const std::optional<AuthorizationRequest> request = dialog.SignIn().Request();
    ASSERT_TRUE(request);

    // The browser was sent to the service's authorization page, which saw the request's loopback
    // redirect, state and S256 challenge; the verifier itself never went there.
    EXPECT_EQ(browser.Opened(), std::vector<std::string>{request->url});
    const auto authorizations = service.AuthorizationRequests();
    ASSERT_EQ(authorizations.size(), 1u);
    auto query = authorizations[0];
    EXPECT_EQ(query["redirect_uri"], dialog.m_grant->redirectUri);
    EXPECT_TRUE(dialog.m_grant->redirectUri.starts_with("http://127.0.0.1:"));
    EXPECT_EQ(query["state"], request->state);
    EXPECT_EQ(query["code_challenge"], FakeVideoService::S256(dialog.m_grant->codeVerifier));
    EXPECT_EQ(query["code_challenge_method"], "S256");
    EXPECT_EQ(query["client_id"], "123456789012-abc.apps.test");
    EXPECT_EQ(request->url.find(dialog.m_grant->codeVerifier), std::string::npos);

    // The browser tab's last page, with the service's sign-out on offer; the replay found nobody.
    ASSERT_TRUE(browser.WaitForVisits(3));
    const std::vector<FakeBrowser::Visit> visits = browser.Visits();
    ASSERT_EQ(visits.size(), 3u);
    EXPECT_EQ(visits[0].answer.status, 302);
    EXPECT_EQ(visits[1].answer.status, 200);
    EXPECT_NE(visits[1].answer.body.find("<title>Signed in</title>"), std::string::npos);
    EXPECT_NE(visits[1].answer.body.find("href=\"" + service.BaseUrl() + "/logout\""), std::string::npos);
    // By the time of the replay the listener is closed: one accepted redirect ends it, so a
    // repeated one gets no connection rather than an error page.
    EXPECT_FALSE(visits[2].answer.connected);
    EXPECT_EQ(visits[2].answer.error, ECONNREFUSED);

    // The code buys the tokens with this verifier, once.
    std::optional<std::string> access, refresh;
    ASSERT_TRUE(CCorvYtUploader::GetAccessToken(*dialog.m_grant, &access, &refresh));
    EXPECT_EQ(access, "browser-access");
    EXPECT_EQ(refresh, "browser-refresh");
    EXPECT_FALSE(CCorvYtUploader::GetAccessToken(*dialog.m_grant, &access, &refresh));
}

// Requests to the listener that are not the redirect of this sign-in (another state, none, another
// path) are turned away while the dialog goes on waiting for the real one.
TEST_F(LoginDlgTest, ForgedRedirectsAreRefusedWhileTheDialogWaits) {
    // Swaps the value of state and keeps the rest: with "forged-state", "/cb?state=abc&code=x" has
    // at = 10 and becomes "/cb?state=forged-state&code=x". Another parameter must follow state,
    // because without a '&' the second substr would start at npos and throw. The lambda is
    // declared before the browser, whose forgeries hold it by reference.
    auto with_state = [](const std::string& redirect, const std::string& state) {
        const size_t at = redirect.find("state=") + 6;
        return redirect.substr(0, at) + state + redirect.substr(redirect.find('&', at));
    };
    FakeBrowser browser;
    // Each entry turns the real redirect into an address that the browser visits before the real
    // one. The first three keep the path and spoil the state, which gives 400; the last changes
    // the path, which gives 404.
    browser.forgeries = {
        [&](const std::string& r) { return with_state(r, "forged-state") + "&code=planted"; },
        [&](const std::string& r) { return with_state(r, "") ; },
        [](const std::string& r) { return r.substr(0, r.find('?')) + "?code=planted"; },
        [](const std::string& r) { return r.substr(0, r.rfind('/')) + "/favicon.ico"; },
    };
    TestLoginDlg dialog;
    ASSERT_EQ(dialog.DoModal(), IDOK);
    ASSERT_TRUE(browser.WaitForVisits(6));
    const std::vector<FakeBrowser::Visit> visits = browser.Visits();
    const int expected[] = {302, 400, 400, 400, 404, 200};
    for (size_t i = 0; i < visits.size(); ++i) {
        SCOPED_TRACE(visits[i].url);
        EXPECT_EQ(visits[i].answer.status, expected[i]);
    }
    EXPECT_EQ(dialog.m_grant->code, "4/issued-1");
}

TEST_F(LoginDlgTest, RefusedAccessEndsCancelAndTellsTheBrowser) {
    service.RefuseSignIns();
    FakeBrowser browser;
    TestLoginDlg dialog;
    // No hook posts a cancel here: the refusal itself ends the modal loop, and the outcome tells
    // it apart from a user's cancel, which returns IDCANCEL too.
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_FALSE(dialog.m_grant);
    EXPECT_EQ(dialog.SignIn().GetOutcome(), Outcome::kDenied);
    EXPECT_EQ(dialog.SignIn().Error(), "access_denied");
    ASSERT_TRUE(browser.WaitForVisits(2));
    EXPECT_NE(browser.Visits()[1].answer.body.find("<title>Not signed in</title>"), std::string::npos);
    EXPECT_TRUE(ListenerClosed(dialog));
}

TEST_F(LoginDlgTest, ABrowserThatNeverComesBackTimesOut) {
    // Set before the dialog runs; the idle browser records the address it was asked to open but
    // never visits it, so this limit is what ends the wait.
    CBrowserSignIn::SetTimeoutForTesting(100ms);
    FakeBrowser browser(FakeBrowser::Mode::kIdle);
    TestLoginDlg dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.SignIn().GetOutcome(), Outcome::kTimedOut);
    EXPECT_EQ(browser.Opened().size(), 1u);
    EXPECT_TRUE(ListenerClosed(dialog));
}

TEST_F(LoginDlgTest, EveryWayOfCancellingEndsTheWait) {
    struct Case {
        const char* name;
        std::function<void(TestLoginDlg&)> cancel;
    };
    const std::vector<Case> cases = {
        {"the Cancel button",
         [](TestLoginDlg& d) { d.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), static_cast<LPARAM>(d.CancelButton().GetSafeHwnd())); }},
        {"Escape", [](TestLoginDlg& d) { d.PostMessage(WM_COMMAND, IDCANCEL, 0); }},
        {"the window's close", [](TestLoginDlg& d) { d.PostMessage(WM_CLOSE); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBrowser browser(FakeBrowser::Mode::kIdle);
        TestLoginDlg dialog;
        bool listening = false;
        dialog.onTick = [&](TestLoginDlg& d) {
            // The commands are posted, not sent, so each is handled only after the hook has
            // returned to the modal loop. The gap up to tick 3 leaves time for the IDOK to take
            // effect before the cancel is posted.
            if (d.ticks == 1) {
                // Enter first: it must not end the dialog as if a code had come.
                d.PostMessage(WM_COMMAND, IDOK, 0);
                // The probe carries no state of this sign-in, so the listener turns it away and
                // the wait goes on.
                listening = !ListenerClosed(d);
            } else if (d.ticks == 3) {
                c.cancel(d);
            }
        };
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        // Had Enter closed the dialog, the loop would have ended before the third tick.
        EXPECT_GE(dialog.ticks, 3);
        EXPECT_TRUE(listening);
        EXPECT_FALSE(dialog.m_grant);
        EXPECT_EQ(dialog.SignIn().GetOutcome(), Outcome::kCancelled);
        EXPECT_TRUE(ListenerClosed(dialog));
    }
}

TEST_F(LoginDlgTest, WithoutABrowserTheDialogSaysSoAndWaitsForCancel) {
    FakeBrowser browser(FakeBrowser::Mode::kNoBrowser);
    TestLoginDlg dialog;
    std::string shown;
    dialog.onTick = [&](TestLoginDlg& d) {
        if (d.ticks == 5) {
            shown = d.BodyText();
            d.PostMessage(WM_COMMAND, IDCANCEL, 0);
        }
    };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_GE(dialog.ticks, 5);  // it stayed until cancelled (a busy machine may tick once more first)
    EXPECT_EQ(shown, "No web browser could be opened. Signing in needs a desktop web browser.");
    // The failure to open a browser stays the outcome even though a cancel is what closed the
    // dialog.
    EXPECT_EQ(dialog.SignIn().GetOutcome(), Outcome::kNoBrowser);
    EXPECT_TRUE(ListenerClosed(dialog));
    EXPECT_TRUE(service.AuthorizationRequests().empty());
}

TEST_F(LoginDlgTest, TheWaitingDialogsLook) {
    FakeBrowser browser(FakeBrowser::Mode::kIdle);
    TestLoginDlg dialog;
    platform::ui::Bitmap shot;
    Rect placed;
    dialog.onTick = [&](TestLoginDlg& d) {
        if (d.ticks != 3) return;
        shot = d.Snapshot();
        placed = d.GetWindowRect();
        d.PostMessage(WM_COMMAND, IDCANCEL, 0);
    };
    ASSERT_EQ(dialog.DoModal(), IDCANCEL);
    ASSERT_EQ(shot.GetSize(), (Size{CSignInWaitDlg::kWidth, CSignInWaitDlg::kHeight}));
    // Without an owner the dialog stands in the middle of the screen.
    EXPECT_EQ(placed, orvika_test::CentredOn(platform::ui::GetPrimaryMonitorRect(), {CSignInWaitDlg::kWidth, CSignInWaitDlg::kHeight}));
    using Bgra = platform::ui::Bgra;
    EXPECT_EQ(shot.GetPixel(2, 2), (Bgra{0x18, 0x18, 0x18, 0xFF}));
    EXPECT_EQ(shot.GetPixel(7, 160), (Bgra{0x3C, 0x3C, 0x3C, 0xFF}));
    // Counts light pixels, those with red above 0xC0 (192). The dark tones checked above, 0x18
    // (24) and 0x3C (60), fall far below it, so plain background adds nothing and what remains is
    // lettering.
    auto ink = [&](const Rect& area) {
        int count = 0;
        for (int x = area.left; x < area.right; ++x)
            for (int y = area.top; y < area.bottom; ++y) count += shot.GetPixel(x, y).r > 0xC0;
        return count;
    };
    EXPECT_GT(ink({120, 5, 280, 30}), 20);                                      // the caption
    EXPECT_GT(ink(CSignInWaitDlg::kTextRect), 200);                             // the text, over more than a line
    // Starting 22 pixels down leaves out the first line, so text that no longer wraps fails here.
    EXPECT_GT(ink({20, CSignInWaitDlg::kTextRect.top + 22, 380, CSignInWaitDlg::kTextRect.bottom}), 20);
    const Rect button = CSignInWaitDlg::kCancelRect;
    EXPECT_NE(shot.GetPixel(button.left + 4, button.top + 4), (Bgra{0x3C, 0x3C, 0x3C, 0xFF}));  // the button's picture
    EXPECT_TRUE(shot.SavePng(OutputDir() + "/uploader_sign_in_waiting.png"));
}

TEST_F(LoginDlgTest, TheProgramsSignInViewRunsTheDialog) {
    FakeBrowser browser;
    CLoginSignInView::Register();
    const std::unique_ptr<ISignInView> view = MakeSignInView();
    ASSERT_TRUE(view);
    // Starts non-empty, so the empty string expected below proves that RunSignIn cleared it.
    std::string failure = "unset";
    const std::optional<AuthorizationGrant> grant = view->RunSignIn(nullptr, &failure);
    // The registration is global and would outlast this test. It is undone before the ASSERT on
    // the grant, which returns at once on failure and would skip it.
    RegisterSignInView(nullptr);
    ASSERT_TRUE(grant);
    EXPECT_EQ(grant->code, "4/issued-1");
    EXPECT_EQ(failure, "");
    EXPECT_EQ(FakeVideoService::S256(grant->codeVerifier), service.AuthorizationRequests().at(0).at("code_challenge"));
}

}  // namespace
