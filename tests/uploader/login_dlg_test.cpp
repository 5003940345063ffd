// The uploader's own sign-in: its addresses, its view's watching of titles and documents, and its
// dialog against the fake sign-in site, run through the program's sign-in seam.
#include "uploader/login_dlg.h"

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
#include "uploader/login_html_view.h"
#include "uploader/login_sign_in_view.h"
#include "uploader/sign_in_addresses.h"

namespace {

using platform::ui::Rect;
using web_test::PumpUntil;

constexpr uintptr_t kTick = 0x5151;
constexpr intptr_t kTimedOut = -2;

void UseSite(FakeSignInSite& site, const std::string& provider = "127.0.0.1") {
    UploaderTestEnv::UseService(site.BaseUrl(), "123456789012-abc.apps.test");
    platform::Profile profile;
    profile.SetString(kUploaderSettingsKey, "YTProviderName", provider);
}

void Settle() { PumpUntil([] { return false; }, std::chrono::milliseconds(20)); }

TEST(SignInAddressesTest, AddressesFollowTheSettings) {
    YtServiceSettings settings;
    settings.authUrl = "https://accounts.google.com";
    settings.apiUrl = "https://www.googleapis.com";
    settings.clientId = "42-x y.apps.example";
    const SignInAddresses addresses = SignInAddresses::From(settings, "");
    EXPECT_EQ(addresses.authorization,
              "https://accounts.google.com/o/oauth2/auth?client_id=42-x%20y.apps.example&redirect_uri=urn:ietf:wg:oauth:2.0:oob"
              "&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fyoutube&response_type=code&access_type=offline");
    EXPECT_EQ(addresses.approval, "https://accounts.google.com/o/oauth2/approval");
    EXPECT_EQ(addresses.signOut, "https://accounts.google.com/logout");
    EXPECT_EQ(addresses.providerName, "google");
    EXPECT_EQ(SignInAddresses::From(settings, "example").providerName, "example");  // the setting wins

    const std::vector<std::pair<std::string, std::string>> hosts = {
        {"https://accounts.google.com", "google"},
        {"https://google.com:443/path", "google"},
        {"http://localhost:8080", "localhost"},
        {"http://127.0.0.1:5000", "0"},
        {"https://sign-in.corp.example.co?x=a.b", "example"},
    };
    for (const auto& [url, provider] : hosts) {
        SCOPED_TRACE(url);
        EXPECT_EQ(SignInAddresses::ProviderOf(url), provider);
    }
}

using Results = std::vector<std::pair<WPARAM, std::string>>;  // wParam, text ("" for no text)

// The view on a recording parent, its notifications called directly.
class ViewParent final : public platform::ui::Window {
public:
    Results results;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_UPLOADER_LOGIN_RESULT) {
            std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lParam));
            results.emplace_back(wParam, text ? *text : "");
            return 0;
        }
        return Window::WindowProc(message, wParam, lParam);
    }
};

class OpenLoginHtmlView final : public CLoginHtmlView {
public:
    using CLoginHtmlView::CLoginHtmlView;
    using CLoginHtmlView::OnDocumentComplete;
    using CLoginHtmlView::OnTitleChange;
};

class UploaderLoginViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::CreateParams params;
        params.kind = platform::ui::WindowKind::TopLevel;
        params.rect = Rect::FromSize(0, 0, 640, 480);
        ASSERT_TRUE(parent_.CreateEx(params));
        YtServiceSettings settings;
        settings.authUrl = site_.BaseUrl();
        settings.apiUrl = "https://api.example";
        settings.clientId = "id";
        addresses_ = SignInAddresses::From(settings, "provider");
        view_ = std::make_unique<OpenLoginHtmlView>(addresses_);
        ASSERT_TRUE(view_->Create(&parent_, Rect::FromSize(5, 30, 630, 445), 0));
    }
    void TearDown() override {
        view_.reset();
        parent_.DestroyWindow();
        Settle();
    }

    FakeSignInSite site_{FakeSignInSite::Answer::Wait};
    SignInAddresses addresses_;
    ViewParent parent_;
    std::unique_ptr<OpenLoginHtmlView> view_;
};

TEST_F(UploaderLoginViewTest, TitlesGiveTheCodeOrTheDenial) {
    const std::vector<std::pair<std::string, Results>> cases = {
        {"Success state=1 code=4/xyz", {{0, "code=4/xyz"}}},
        {"Denied and Success code=b", {{0, "code=b"}}},
        {"Success without a code", {}},
        {"Denied error=access_denied", {{static_cast<WPARAM>(-1), ""}}},
        {"DENIED", {}},
        {"Sign in", {}},
    };
    for (const auto& [title, expected] : cases) {
        SCOPED_TRACE(title);
        parent_.results.clear();
        view_->OnTitleChange(title);
        Settle();
        EXPECT_EQ(parent_.results, expected);
    }
}

TEST_F(UploaderLoginViewTest, OnlyTheProvidersLastSignOutPageEndsTheSignOut) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://accounts.provider.example/accounts/Logout2?continue=x", true},
        {"https://other.example/accounts/Logout2", false},  // not the provider
        {"https://accounts.provider.example/accounts/Logout", false},
        {"https://accounts.provider.example/logout", false},
        {"https://accounts.provider.example/o/oauth2/auth", false},
    };
    for (const auto& [url, ends] : cases) {
        SCOPED_TRACE(url);
        parent_.results.clear();
        view_->OnDocumentComplete(url);
        Settle();
        const Results expected = ends ? Results{{1, ""}} : Results{};
        EXPECT_EQ(parent_.results, expected);
        EXPECT_TRUE(view_->IsWindowVisible());
    }
}

TEST_F(UploaderLoginViewTest, TheApprovalPageHidesTheViewAndSignsOut) {
    view_->OnDocumentComplete(addresses_.approval + "?as=approved");
    EXPECT_FALSE(view_->IsWindowVisible());
    ASSERT_TRUE(PumpUntil([&] { return site_.Requested("/logout"); }));
    Settle();
    EXPECT_TRUE(parent_.results.empty());  // the site's own sign-out page has no provider name
}

// The dialog with a hook on a short timer inside its modal loop; a hanging run ends itself.
class TestLoginDlg final : public CLoginDlg {
public:
    std::function<void(TestLoginDlg&)> onTick;

    bool OnInitDialog() override {
        const bool result = CLoginDlg::OnInitDialog();
        started_ = std::chrono::steady_clock::now();
        SetTimer(kTick, 10);
        return result;
    }
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER && wParam == kTick) {
            if (std::chrono::steady_clock::now() - started_ > std::chrono::seconds(60)) EndDialog(kTimedOut);
            else if (onTick) onTick(*this);
            return 0;
        }
        return CLoginDlg::WindowProc(message, wParam, lParam);
    }
    platform::web::HtmlView* View() const { return dynamic_cast<platform::web::HtmlView*>(GetDlgItem(0)); }

private:
    std::chrono::steady_clock::time_point started_;
};

TEST(UploaderLoginDlgTest, TheRegisteredSignInGivesTheCodeAfterTheSignOut) {
    FakeSignInSite site(FakeSignInSite::Answer::Approve);
    UseSite(site);
    CLoginSignInView::Register();
    std::unique_ptr<ISignInView> view = MakeSignInView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->RunSignIn(nullptr), std::optional<std::string>("code=4/0AbCdEf-123_x"));
    const std::vector<std::string> targets = site.Targets();
    ASSERT_EQ(targets.size(), 4u);
    EXPECT_EQ(targets[0].substr(0, targets[0].find('?')), "/o/oauth2/auth");
    EXPECT_EQ(targets[1], "/o/oauth2/approval?as=approved");
    EXPECT_EQ(targets[2], "/logout");
    EXPECT_EQ(targets[3], "/accounts/Logout2?continue=done");
    RegisterSignInView(nullptr);
    Settle();
}

TEST(UploaderLoginDlgTest, TheDialogStaysOpenWithTheCodeUntilTheSignOutEnds) {
    FakeSignInSite site(FakeSignInSite::Answer::Approve);
    UseSite(site);
    site.HoldSignOut();
    TestLoginDlg dialog;
    bool checked = false;
    dialog.onTick = [&](TestLoginDlg& d) {
        if (checked || !site.Requested("/logout")) return;
        checked = true;
        EXPECT_EQ(d.m_strCode, "code=4/0AbCdEf-123_x");
        ASSERT_NE(d.View(), nullptr);
        EXPECT_FALSE(d.View()->IsWindowVisible());
        site.ReleaseSignOut();
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(checked);
    EXPECT_EQ(dialog.m_strCode, "code=4/0AbCdEf-123_x");
    Settle();
}

TEST(UploaderLoginDlgTest, DenialAndClosingEndCancel) {
    struct Case {
        const char* name;
        FakeSignInSite::Answer answer;
        std::function<void(TestLoginDlg&)> close;  // null: the site or the page ends it
    };
    const std::vector<Case> cases = {
        {"denied", FakeSignInSite::Answer::Deny, nullptr},
        {"window.close() in the page", FakeSignInSite::Answer::CloseWindow, nullptr},
        {"WM_CLOSE to the browser window", FakeSignInSite::Answer::Wait,
         [](TestLoginDlg& d) { static_cast<platform::web::HtmlView*>(d.View())->GetBrowserWindow()->PostMessage(WM_CLOSE); }},
        {"the dialog's own close", FakeSignInSite::Answer::Wait, [](TestLoginDlg& d) { d.PostMessage(WM_CLOSE); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSignInSite site(c.answer);
        UseSite(site);
        TestLoginDlg dialog;
        bool closed = false;
        dialog.onTick = [&](TestLoginDlg& d) {
            if (closed || !c.close || !d.View() || d.View()->GetLocationName() != FakeSignInSite::kAuthTitle) return;
            closed = true;
            c.close(d);
        };
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_EQ(closed, c.close != nullptr);
        EXPECT_EQ(dialog.m_strCode, "");
        Settle();
    }
}

TEST(UploaderLoginDlgTest, Screenshot) {
    FakeSignInSite site(FakeSignInSite::Answer::Wait);
    UseSite(site);
    TestLoginDlg dialog;
    platform::ui::Bitmap shot;
    const platform::ui::Bgra white{0xFF, 0xFF, 0xFF, 0xFF};
    const platform::ui::Bgra page{FakeSignInSite::kAuthBackground & 0xFF, (FakeSignInSite::kAuthBackground >> 8) & 0xFF,
                                  FakeSignInSite::kAuthBackground >> 16, 0xFF};
    dialog.onTick = [&](TestLoginDlg& d) {
        if (!d.View() || d.View()->GetLocationName() != FakeSignInSite::kAuthTitle) return;
        platform::ui::Bitmap candidate = d.Snapshot();
        if (candidate.GetPixel(5 + FakeSignInSite::kCardLeft + 2, 30 + FakeSignInSite::kCardTop + 2) != white ||
            candidate.GetPixel(320, 300) != page)
            return;
        shot = std::move(candidate);
        d.EndDialog(IDCANCEL);
    };
    ASSERT_EQ(dialog.DoModal(), IDCANCEL);
    ASSERT_EQ(shot.GetSize(), (platform::ui::Size{CLoginDlg::kWidth, CLoginDlg::kHeight}));
    EXPECT_EQ(shot.GetPixel(2, 2), (platform::ui::Bgra{0x18, 0x18, 0x18, 0xFF}));
    EXPECT_EQ(shot.GetPixel(637, 477), (platform::ui::Bgra{0x18, 0x18, 0x18, 0xFF}));
    EXPECT_EQ(shot.GetPixel(5, 30), page);  // the page fills the body
    EXPECT_EQ(shot.GetPixel(634, 474), page);
    int captionInk = 0;  // "CORV YouTube uploader" in white, centred
    for (int x = 220; x < 420; ++x)
        for (int y = 5; y < 30; ++y) captionInk += shot.GetPixel(x, y).r > 0xC0;
    EXPECT_GT(captionInk, 40);
    const std::string dir = std::string(ORVIKA_TEST_BINARY_DIR) + "/tests/output/uploader";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(shot.SavePng(dir + "/login_dialog.png"));
    Settle();
}

}  // namespace
