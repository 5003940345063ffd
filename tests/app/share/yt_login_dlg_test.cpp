// The video service's sign-in dialog of the main program against the fake sign-in site.
#include "app/share/yt_login_dlg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/app/share/fake_sign_in_site.h"
#include "tests/platform/web/web_test_support.h"
#include "tests/uploader/uploader_test_env.h"

namespace {

using Bgra = platform::ui::Bgra;
using web_test::PumpUntil;

constexpr uintptr_t kTick = 0x5151;
constexpr intptr_t kTimedOut = -2;

std::string OutputDir() {
    const std::string path = std::string(ORVIKA_TEST_BINARY_DIR) + "/tests/output/app_share";
    std::filesystem::create_directories(path);
    return path;
}

// The dialog with a hook that runs on a short timer inside its modal loop, and a record of the
// results it received. A run that hangs ends itself with kTimedOut.
class TestLoginDlg final : public CYTLoginDlg {
public:
    std::function<void(TestLoginDlg&)> onTick;
    std::vector<WPARAM> results;
    bool initResult = false;

    bool OnInitDialog() override {
        initResult = CYTLoginDlg::OnInitDialog();
        started_ = std::chrono::steady_clock::now();
        SetTimer(kTick, 10);
        return initResult;
    }
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER && wParam == kTick) {
            if (std::chrono::steady_clock::now() - started_ > std::chrono::seconds(60)) EndDialog(kTimedOut);
            else if (onTick) onTick(*this);
            return 0;
        }
        if (message == WM_LOGIN_RESULT) results.push_back(wParam);
        return CYTLoginDlg::WindowProc(message, wParam, lParam);
    }

private:
    std::chrono::steady_clock::time_point started_;
};

class YtLoginDlgTest : public ::testing::Test {
protected:
    void UseSite(FakeSignInSite& site) { UploaderTestEnv::UseService(site.BaseUrl(), "123456789012-abc.apps.test"); }
    void TearDown() override { PumpUntil([] { return false; }, std::chrono::milliseconds(20)); }
};

TEST_F(YtLoginDlgTest, SignsInThenEndsOkOnceTheSignOutPageLoaded) {
    FakeSignInSite site(FakeSignInSite::Answer::Approve);
    UseSite(site);
    site.HoldSignOut();
    TestLoginDlg dialog;
    bool checkedWhileSigningOut = false;
    dialog.onTick = [&](TestLoginDlg& d) {
        if (checkedWhileSigningOut || !site.Requested("/logout")) return;
        checkedWhileSigningOut = true;
        // The code is in, the busy indicator covers the dialog and the hidden view signs out.
        EXPECT_EQ(d.m_strCode, "code=4/0AbCdEf-123_x");
        ASSERT_TRUE(d.m_pProcessing);
        EXPECT_TRUE(d.m_pProcessing->IsWindowVisible());
        EXPECT_EQ(d.m_pProcessing->GetWindowRect(), d.GetWindowRect());
        ASSERT_NE(d.m_pView, nullptr);
        EXPECT_FALSE(d.m_pView->IsWindowVisible());
        EXPECT_EQ(d.m_pView->m_bSignOut, 1);
        site.ReleaseSignOut();
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(checkedWhileSigningOut);
    EXPECT_EQ(dialog.m_strCode, "code=4/0AbCdEf-123_x");
    EXPECT_EQ(dialog.m_pProcessing, nullptr);
    EXPECT_EQ(dialog.m_pView, nullptr);
    EXPECT_EQ(dialog.results, (std::vector<WPARAM>{0, 1}));

    const std::string port = site.BaseUrl().substr(site.BaseUrl().rfind(':') + 1);
    const std::vector<std::string> targets = site.Targets();
    ASSERT_EQ(targets.size(), 4u);
    EXPECT_EQ(targets[0],
              "/o/oauth2/auth?client_id=123456789012-abc.apps.test&redirect_uri=urn:ietf:wg:oauth:2.0:oob&scope=http%3A%2F%2F127.0.0.1%3A" +
                  port + "%2Fauth%2Fyoutube&response_type=code&access_type=offline");
    EXPECT_EQ(targets[1], "/o/oauth2/approval?as=approved");
    EXPECT_EQ(targets[2], "/logout");
    EXPECT_EQ(targets[3], "/accounts/Logout2?continue=done");
}

TEST_F(YtLoginDlgTest, SuccessTitlesAndDenial) {
    struct Case {
        FakeSignInSite::Answer answer;
        std::string title;
        intptr_t result;
        std::string code;
    };
    const std::vector<Case> cases = {
        // The text before "code=" is dropped; the first "code=" counts.
        {FakeSignInSite::Answer::Approve, "Success state=x7 code=4/A-b_c", IDOK, "code=4/A-b_c"},
        {FakeSignInSite::Answer::Approve, "Success code=1 code=2", IDOK, "code=1 code=2"},
        // Both words: success.
        {FakeSignInSite::Answer::Approve, "Denied? No: Success code=Z9", IDOK, "code=Z9"},
        // Without "code=" nothing is taken; the sign-out still ends it with IDOK and no code.
        {FakeSignInSite::Answer::Approve, "Success", IDOK, ""},
        // The search is case-sensitive.
        {FakeSignInSite::Answer::Approve, "success code=lower", IDOK, ""},
        {FakeSignInSite::Answer::Deny, "", IDCANCEL, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        FakeSignInSite site(c.answer, c.title);
        UseSite(site);
        TestLoginDlg dialog;
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_EQ(dialog.m_strCode, c.code);
        EXPECT_EQ(dialog.m_pProcessing, nullptr);
        if (c.result == IDCANCEL) {
            EXPECT_EQ(dialog.results, std::vector<WPARAM>{static_cast<WPARAM>(-1)});
        }
        PumpUntil([] { return false; }, std::chrono::milliseconds(20));
    }
}

TEST_F(YtLoginDlgTest, EveryWayOfClosingEndsCancel) {
    struct Case {
        const char* name;
        FakeSignInSite::Answer answer;
        std::function<void(TestLoginDlg&)> close;  // null: the page closes its window
    };
    const std::vector<Case> cases = {
        {"WM_CLOSE to the browser window", FakeSignInSite::Answer::Wait,
         [](TestLoginDlg& d) { d.m_pView->GetBrowserWindow()->PostMessage(WM_CLOSE); }},
        {"WM_CLOSE to the view", FakeSignInSite::Answer::Wait, [](TestLoginDlg& d) { d.m_pView->PostMessage(WM_CLOSE); }},
        {"the dialog's own close", FakeSignInSite::Answer::Wait, [](TestLoginDlg& d) { d.PostMessage(WM_CLOSE); }},
        {"Escape", FakeSignInSite::Answer::Wait, [](TestLoginDlg& d) { d.PostMessage(WM_COMMAND, IDCANCEL); }},
        {"window.close() in the page", FakeSignInSite::Answer::CloseWindow, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSignInSite site(c.answer);
        UseSite(site);
        TestLoginDlg dialog;
        bool closed = false;
        dialog.onTick = [&](TestLoginDlg& d) {
            if (closed || !c.close || !d.m_pView || d.m_pView->GetLocationName() != FakeSignInSite::kAuthTitle) return;
            closed = true;
            c.close(d);
        };
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_EQ(dialog.m_strCode, "");
        EXPECT_EQ(closed, c.close != nullptr);
        EXPECT_TRUE(dialog.results.empty());
        PumpUntil([] { return false; }, std::chrono::milliseconds(20));
    }
}

TEST_F(YtLoginDlgTest, Screenshot) {
    FakeSignInSite site(FakeSignInSite::Answer::Wait);
    UseSite(site);
    TestLoginDlg dialog;
    platform::ui::Bitmap shot;
    const Bgra white{0xFF, 0xFF, 0xFF, 0xFF};
    const Bgra page{FakeSignInSite::kAuthBackground & 0xFF, (FakeSignInSite::kAuthBackground >> 8) & 0xFF,
                    FakeSignInSite::kAuthBackground >> 16, 0xFF};
    dialog.onTick = [&](TestLoginDlg& d) {
        if (!d.m_pView || d.m_pView->GetLocationName() != FakeSignInSite::kAuthTitle) return;
        // The page may be painted a little after its title arrived.
        platform::ui::Bitmap candidate = d.Snapshot();
        if (candidate.GetPixel(320, 300) != page || candidate.GetPixel(5 + FakeSignInSite::kCardLeft + 2, 30 + FakeSignInSite::kCardTop + 2) != white)
            return;
        shot = std::move(candidate);
        d.EndDialog(IDCANCEL);
    };
    ASSERT_EQ(dialog.DoModal(), IDCANCEL);
    ASSERT_EQ(shot.GetSize(), (Size{CYTLoginDlg::kWidth, CYTLoginDlg::kHeight}));
    EXPECT_EQ(shot.GetPixel(2, 2), (Bgra{0x18, 0x18, 0x18, 0xFF}));      // frame
    EXPECT_EQ(shot.GetPixel(2, 300), (Bgra{0x18, 0x18, 0x18, 0xFF}));    // left edge
    EXPECT_EQ(shot.GetPixel(637, 477), (Bgra{0x18, 0x18, 0x18, 0xFF}));  // bottom right corner
    EXPECT_EQ(shot.GetPixel(5, 30), page);                                // the page fills the body
    EXPECT_EQ(shot.GetPixel(634, 474), page);
    int cardInk = 0;  // the card's text
    for (int x = 5 + FakeSignInSite::kCardLeft; x < 5 + FakeSignInSite::kCardLeft + FakeSignInSite::kCardWidth; ++x)
        for (int y = 30 + FakeSignInSite::kCardTop; y < 30 + FakeSignInSite::kCardTop + FakeSignInSite::kCardHeight; ++y)
            cardInk += shot.GetPixel(x, y).g < 0x80;
    EXPECT_GT(cardInk, 100);
    int captionInk = 0;
    for (int x = 280; x < 360; ++x)
        for (int y = 5; y < 30; ++y) captionInk += shot.GetPixel(x, y).r > 0xC0;
    EXPECT_GT(captionInk, 20);  // "Log in" in white
    EXPECT_TRUE(shot.SavePng(OutputDir() + "/yt_login_dialog.png"));
}

TEST_F(YtLoginDlgTest, WithoutABrowserTheDialogStaysEmptyAndCloses) {
    if (geteuid() != 0) GTEST_SKIP() << "the browser is refused only to root with its sandbox on";
    FakeSignInSite site(FakeSignInSite::Answer::Wait);
    UseSite(site);
    const std::string disable = std::getenv("QTWEBENGINE_DISABLE_SANDBOX") ? std::getenv("QTWEBENGINE_DISABLE_SANDBOX") : "";
    unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    TestLoginDlg dialog;
    int ticks = 0;
    dialog.onTick = [&](TestLoginDlg& d) {
        if (++ticks == 3) d.PostMessage(WM_CLOSE);
    };
    const intptr_t result = dialog.DoModal();
    setenv("QTWEBENGINE_DISABLE_SANDBOX", disable.c_str(), 1);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(dialog.initResult);
    EXPECT_EQ(dialog.m_pView, nullptr);
    EXPECT_TRUE(site.Targets().empty());
}

}  // namespace
