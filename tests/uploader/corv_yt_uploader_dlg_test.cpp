#include "uploader/corv_yt_uploader_dlg.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/ui/screen.h"
#include "tests/platform/ui/ui_test_environment.h"
#include "tests/uploader/fake_browser.h"
#include "tests/uploader/fake_video_service.h"
#include "tests/uploader/uploader_test_env.h"
#include "uploader/corv_yt_uploader.h"
#include "uploader/corv_yt_uploader_app.h"
#include "uploader/browser_sign_in.h"
#include "uploader/launch_token.h"
#include "uploader/login_sign_in_view.h"
#include "uploader/sign_in_view.h"
#include "uploader/token_store.h"
#include "uploader/uploader_warning_dlg.h"

namespace {

// The progress window with its boxes recorded instead of shown; the last look of the window is
// kept when a box would come up.
class TestWindow : public CCorvYtUploaderDlg {
public:
    using CCorvYtUploaderDlg::CCorvYtUploaderDlg;
    std::vector<bool> results;
    std::vector<std::string> reasons;  // FailureReason() when a failure box came up
    int version_boxes = 0;
    int refreshes = 0;
    platform::ui::Bitmap last_look;
    Rect shown_at;

    std::optional<std::string> RefreshStoredToken() override {
        ++refreshes;
        return CCorvYtUploaderDlg::RefreshStoredToken();
    }

protected:
    void ShowResultBox(bool success) override {
        results.push_back(success);
        shown_at = GetWindowRect();
        if (!success) reasons.push_back(FailureReason());
        UpdateWindow();
        last_look = Snapshot();
    }
    void ShowVersionBox(const std::string&) override { ++version_boxes; }
};

// A sign-in view that hands out the given grants in turn (the last one again once they run out).
class ScriptedSignIn : public ISignInView {
public:
    ScriptedSignIn(int* calls, std::vector<std::optional<AuthorizationGrant>> grants) : calls_(calls), grants_(std::move(grants)) {}
    std::optional<AuthorizationGrant> RunSignIn(platform::ui::Window*, std::string*) override {
        const size_t turn = static_cast<size_t>((*calls_)++);
        return grants_.empty() ? std::nullopt : grants_[std::min(turn, grants_.size() - 1)];
    }

private:
    int* calls_;
    std::vector<std::optional<AuthorizationGrant>> grants_;
};

std::string MakeVideo(const std::string& name, size_t size) {
    const std::string path = UploaderTestEnv::TempFile(name);
    std::ofstream(path, std::ios::binary) << std::string(size, 'v');
    return path;
}

class UploaderWindow : public ::testing::Test {
protected:
    void SetUp() override {
        UploaderTestEnv::UseService(service.BaseUrl());
        service.SetClient("123456789012-abc.apps.test", "secret-of-24-characters!");
        RegisterSignInView(nullptr);
        platform::Profile profile;
        for (int index : {-1, 2}) profile.DeleteValue(kUploaderSettingsKey, TokenValueName(index));
    }
    void TearDown() override { RegisterSignInView(nullptr); }

    // Writes the job (account 2, "Ann") and returns the hand-off path.
    std::string WriteJob(int files, int32_t index = 2) {
        std::vector<UploadEntry_t> list;
        for (int i = 0; i < files; ++i)
            list.push_back({MakeVideo("v" + std::to_string(i) + ".mp4", 600000 + i), "Title " + std::to_string(i), std::nullopt, "private"});
        CCorvYtUploader::WriteXML(list, index, "Ann");
        return CCorvYtUploader::HandoffPath();
    }

    size_t CompleteUploads() {
        size_t n = 0;
        for (const auto& upload : service.Uploads()) n += upload.complete ? 1 : 0;
        return n;
    }

    FakeVideoService service;
};

TEST_F(UploaderWindow, StoredValidTokenUploadsEveryFileAndPaintsTheEnd) {
    service.AddAccessToken("stored-access");
    ASSERT_TRUE(SaveTokens(2, "Ann", "stored-access", "stored-refresh"));
    TestWindow window(WriteJob(3));
    EXPECT_EQ(window.DoModal(), IDOK);
    EXPECT_EQ(window.results, std::vector<bool>{true});
    EXPECT_EQ(CompleteUploads(), 3u);
    EXPECT_EQ(window.Percent(), 100);
    EXPECT_EQ(window.Current(), 3);
    EXPECT_EQ(window.FileCount(), 3);
    // A program of its own, without an owner: the window stands in the middle of the screen.
    const Rect screen = platform::ui::GetPrimaryMonitorRect();
    EXPECT_EQ(window.shown_at, Rect::FromSize(screen.left + (screen.Width() - CCorvYtUploaderDlg::kWidth) / 2,
                                              screen.top + (screen.Height() - CCorvYtUploaderDlg::kHeight) / 2,
                                              CCorvYtUploaderDlg::kWidth, CCorvYtUploaderDlg::kHeight));

    // Full bar in the fill colour, the panel around it, the line above it.
    const platform::ui::Bitmap& look = window.last_look;
    ASSERT_FALSE(look.IsNull());
    const Rect bar = CCorvYtUploaderDlg::kProgressRect;
    EXPECT_EQ(look.GetPixel(bar.right - 4, bar.top + 5).b, 0xFF);
    EXPECT_EQ(look.GetPixel(bar.right - 4, bar.top + 5).g, 0x9B);
    EXPECT_EQ(look.GetPixel(bar.left, bar.top).r, 0xFF);  // the white frame
    EXPECT_EQ(look.GetPixel(20, 41).r, 0x78);
    EXPECT_EQ(look.GetPixel(7, 130).r, 0x3C);
}

TEST_F(UploaderWindow, RefusedStoredTokenIsRefreshedAndStoredAgain) {
    ASSERT_TRUE(SaveTokens(2, "Old name", "expired", "refresh-2"));
    service.AddRefreshToken("refresh-2", "fresh-access");
    TestWindow window(WriteJob(1));
    window.DoModal();
    EXPECT_EQ(window.results, std::vector<bool>{true});
    const std::optional<StoredAccount> stored = LoadTokens(2);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, "Ann");  // the job's name, not the stored one
    EXPECT_EQ(stored->accessToken, "fresh-access");
    EXPECT_EQ(stored->refreshToken, "refresh-2");
}

TEST_F(UploaderWindow, WithoutSignInViewNoTokenEndsInTheFailureBox) {
    TestWindow window(WriteJob(1));
    window.DoModal();
    EXPECT_EQ(window.results, std::vector<bool>{false});
    EXPECT_TRUE(service.Uploads().empty());
}

TEST_F(UploaderWindow, SignInStoresTheAccountAndARefusedTokenSignsInAgain) {
    int sign_ins = 0;
    service.AddCode("c1", "access-1", "refresh-1");
    service.AddCode("c2", "access-2", "refresh-2");
    RegisterSignInView([&] {
        return std::make_unique<ScriptedSignIn>(
            &sign_ins, std::vector<std::optional<AuthorizationGrant>>{FakeVideoService::TestGrant("c1"), FakeVideoService::TestGrant("c2")});
    });
    service.RevokeTokensAfterUploads(1);  // the first token expires after the first file
    TestWindow window(WriteJob(2, -1));
    window.DoModal();
    EXPECT_EQ(window.results, std::vector<bool>{true});
    // The refused token: the stored refresh token first, which the service no longer takes, then
    // a new sign-in.
    EXPECT_EQ(window.refreshes, 1);
    EXPECT_EQ(sign_ins, 2);
    EXPECT_EQ(CompleteUploads(), 2u);
    // A job without an account index stores the account as YT-1.
    const std::optional<StoredAccount> stored = LoadTokens(-1);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->accessToken, "access-2");
}

// Access tokens expire after an hour: a long upload whose token is refused goes on with the stored
// refresh token, without asking the user to sign in again.
TEST_F(UploaderWindow, ARefusedTokenDuringTheUploadIsRefreshedBeforeAnySignIn) {
    int sign_ins = 0;
    RegisterSignInView([&] { return std::make_unique<ScriptedSignIn>(&sign_ins, std::vector<std::optional<AuthorizationGrant>>{}); });
    service.AddAccessToken("hour-old");
    service.AddRefreshToken("refresh-2", "next-hour");
    ASSERT_TRUE(SaveTokens(2, "Ann", "hour-old", "refresh-2"));
    service.RevokeTokensAfterUploads(1);
    TestWindow window(WriteJob(3));
    window.DoModal();
    EXPECT_EQ(window.results, std::vector<bool>{true});
    EXPECT_EQ(window.refreshes, 1);
    EXPECT_EQ(sign_ins, 0);
    EXPECT_EQ(CompleteUploads(), 3u);
    EXPECT_EQ(LoadTokens(2)->accessToken, "next-hour");  // stored for the next run
}

// A refresh that the service takes but whose token it refuses again for the same file must not
// go round for ever: the second refusal asks the user.
TEST_F(UploaderWindow, TheRefreshIsTriedOncePerFileThenTheUserSignsIn) {
    int sign_ins = 0;
    RegisterSignInView([&] { return std::make_unique<ScriptedSignIn>(&sign_ins, std::vector<std::optional<AuthorizationGrant>>{std::nullopt}); });
    service.AddAccessToken("hour-old");
    service.AddRefreshToken("refresh-2", "also-refused");
    ASSERT_TRUE(SaveTokens(2, "Ann", "hour-old", "refresh-2"));
    // The upload is refused, and so is its retry with the refreshed token.
    service.FailNextUploads({401, 401});
    service.SetFailMessage(FakeVideoService::kInvalidCredentials);
    TestWindow window(WriteJob(1));
    window.DoModal();
    EXPECT_EQ(window.results, std::vector<bool>{false});
    EXPECT_EQ(window.refreshes, 1);
    EXPECT_EQ(sign_ins, 1);
    EXPECT_EQ(window.reasons, std::vector<std::string>{FakeVideoService::kInvalidCredentials});
}

// The failure box and the log tell the service's own reason.
TEST_F(UploaderWindow, TheFailureBoxTellsTheServicesReason) {
    service.AddAccessToken("a");
    ASSERT_TRUE(SaveTokens(2, "Ann", "a", "r"));
    service.FailNextUploads({403});
    service.SetFailMessage("The user has exceeded the number of videos they may upload.");
    testing::internal::CaptureStdout();
    TestWindow window(WriteJob(1));
    window.DoModal();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(window.results, std::vector<bool>{false});
    EXPECT_EQ(window.reasons, std::vector<std::string>{"The user has exceeded the number of videos they may upload."});
    EXPECT_NE(log.find("the service answered 403: The user has exceeded the number of videos they may upload."), std::string::npos)
        << log;

    // A refused sign-in tells the token endpoint's reason.
    int sign_ins = 0;
    RegisterSignInView([&] {
        return std::make_unique<ScriptedSignIn>(&sign_ins, std::vector<std::optional<AuthorizationGrant>>{FakeVideoService::TestGrant("stale")});
    });
    TestWindow refused(WriteJob(1, -1));
    refused.DoModal();
    EXPECT_EQ(refused.results, std::vector<bool>{false});
    EXPECT_EQ(refused.reasons, std::vector<std::string>{"Malformed auth code. (invalid_grant)"});
}

// A browser sign-in that brings no code tells why in the failure box, as a refusal of the service
// does: access denied there, or no answer in time.
TEST_F(UploaderWindow, TheFailureBoxTellsWhyTheSignInBroughtNoCode) {
    CLoginSignInView::Register();
    {
        service.RefuseSignIns();  // the user presses "Deny" on the service's page
        FakeBrowser browser;
        TestWindow window(WriteJob(1));
        window.DoModal();
        EXPECT_EQ(window.results, std::vector<bool>{false});
        EXPECT_EQ(window.reasons, std::vector<std::string>{"Access to YouTube was not allowed in the web browser (access_denied)."});
    }
    {
        CBrowserSignIn::SetTimeoutForTesting(std::chrono::milliseconds(100));
        FakeBrowser browser(FakeBrowser::Mode::kIdle);
        TestWindow window(WriteJob(1));
        window.DoModal();
        CBrowserSignIn::SetTimeoutForTesting(std::chrono::milliseconds(0));
        EXPECT_EQ(window.results, std::vector<bool>{false});
        EXPECT_EQ(window.reasons, std::vector<std::string>{"Signing in timed out: no answer came back from the web browser."});
    }
}

TEST_F(UploaderWindow, CancelledSignInAndEmptyJobFail) {
    int sign_ins = 0;
    RegisterSignInView([&] { return std::make_unique<ScriptedSignIn>(&sign_ins, std::vector<std::optional<AuthorizationGrant>>{std::nullopt}); });
    TestWindow cancelled(WriteJob(1));
    cancelled.DoModal();
    EXPECT_EQ(cancelled.results, std::vector<bool>{false});
    EXPECT_EQ(sign_ins, 1);

    // A token, but no files: the worker fails at once.
    service.AddAccessToken("a");
    ASSERT_TRUE(SaveTokens(2, "Ann", "a", "r"));
    TestWindow empty(WriteJob(0));
    empty.DoModal();
    EXPECT_EQ(empty.results, std::vector<bool>{false});
}

TEST_F(UploaderWindow, MissingHandOffArgumentShowsTheVersion) {
    TestWindow window(UploaderTestEnv::TempFile("not-there.xml"));
    EXPECT_EQ(window.DoModal(), IDOK);
    EXPECT_EQ(window.version_boxes, 1);
    EXPECT_TRUE(window.results.empty());
    EXPECT_EQ(CCorvYtUploaderDlg::VersionText().rfind("Version\n", 0), 0u);
}

// A box that, once up, reads its buttons' places and presses one of them.
class PressingBox : public CUploaderWarningDlg {
public:
    PressingBox(const WarningParam_t& param, int press_id) : CUploaderWarningDlg(param, nullptr), press_id_(press_id) {}
    std::vector<Rect> button_rects;
    Rect shown_at;

    bool OnInitDialog() override {
        const bool result = CUploaderWarningDlg::OnInitDialog();
        PostMessage(WM_APP + 0x31);
        return result;
    }
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_APP + 0x31) {
            shown_at = GetWindowRect();
            for (int i = 0; i < 3; ++i) {
                if (GetButton(i).IsWindow()) button_rects.push_back(ScreenToClient(GetButton(i).GetWindowRect()));
            }
            SendMessage(WM_COMMAND, static_cast<WPARAM>(press_id_), static_cast<LPARAM>(GetButton(0).GetSafeHwnd()));
            return 0;
        }
        return CUploaderWarningDlg::WindowProc(message, wParam, lParam);
    }

private:
    int press_id_;
};

TEST(UploaderWarningBox, ButtonsSitBottomRightAndEndWithTheirResults) {
    WarningParam_t param;
    param.icon = 0x88;
    param.caption = "Error";
    param.message = "Upload was failed.";
    param.button_count = 3;
    param.buttons = {"OK", "Retry", "Cancel"};
    const std::pair<int, intptr_t> presses[] = {{1001, 0}, {1002, IDOK}, {1003, IDCANCEL}};
    for (const auto& [id, result] : presses) {
        SCOPED_TRACE(id);
        PressingBox box(param, id);
        EXPECT_EQ(box.DoModal(), result);
        const std::vector<Rect> expected = {{306, 134, 406, 162}, {201, 134, 301, 162}, {96, 134, 196, 162}};
        EXPECT_EQ(box.button_rects, expected);
        const Rect screen = platform::ui::GetPrimaryMonitorRect();  // no owner: the screen's middle
        EXPECT_EQ(box.shown_at, Rect::FromSize(screen.left + (screen.Width() - 416) / 2, screen.top + (screen.Height() - 172) / 2, 416, 172));
    }
}

TEST(UploaderCommandLine, TokenIsAfterTheLastBlank) {
    struct Case {
        std::string text;
        bool ok;
        std::string path;
        std::string token;
    } cases[] = {
        {"/tmp/corvytup.xml 0123456789ABCDEF", true, "/tmp/corvytup.xml", "0123456789ABCDEF"},
        {"/tmp/my temp/corvytup.xml 0123456789ABCDEF", true, "/tmp/my temp/corvytup.xml", "0123456789ABCDEF"},
        {"/tmp/corvytup.xml ", true, "/tmp/corvytup.xml", ""},
        {"/tmp/corvytup.xml", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<UploaderCommandLine> parsed = UploaderCommandLine::Parse(c.text);
        ASSERT_EQ(parsed.has_value(), c.ok);
        if (!parsed) continue;
        EXPECT_EQ(parsed->handoffPath, c.path);
        EXPECT_EQ(parsed->token, c.token);
    }
    const char* argv[] = {"CorvYtUploader", "/tmp/my", "temp/corvytup.xml", "TOKEN"};
    EXPECT_EQ(UploaderCommandLine::JoinArguments(4, argv), "/tmp/my temp/corvytup.xml TOKEN");
}

class TestApp : public CCorvYtUploaderApp {
public:
    std::vector<std::string> windows;
    int version_boxes = 0;

protected:
    void RunUploadWindow(const std::string& path) override { windows.push_back(path); }
    void ShowVersionBox() override { ++version_boxes; }
};

TEST(UploaderApp, OnlyThisMachinesTokenOpensTheWindow) {
    UploaderTestEnv::Root();
    const std::optional<std::string> token = MakeLaunchToken();
    ASSERT_TRUE(token);
    std::string lower = *token;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::vector<std::pair<std::string, bool>> cases = {
        {"/tmp/a b/corvytup.xml " + *token, true},
        {"/tmp/corvytup.xml " + *token + " ", false},
        {*token, false},
        {"/tmp/corvytup.xml 0000000000000000" + *token, false},
    };
    // The comparison is case-sensitive (a token of digits only has no lower-case form).
    if (lower != *token) cases.push_back({"/tmp/corvytup.xml " + lower, false});
    for (const auto& [text, opens] : cases) {
        SCOPED_TRACE(text);
        TestApp app;
        EXPECT_FALSE(app.InitInstance(text));
        EXPECT_EQ(app.windows.size(), opens ? 1u : 0u);
        EXPECT_EQ(app.version_boxes, opens ? 0 : 1);
        if (opens) {
            EXPECT_EQ(app.windows[0], "/tmp/a b/corvytup.xml");
        }
    }
}

}  // namespace
