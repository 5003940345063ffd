/*
 * Runs an HtmlView against an HTTP server inside the test program and checks what it reports about
 * titles, finished loads and close requests. A test calls Navigate, Route picks the answer for the
 * path, and RecordingView writes the resulting callbacks into a Seen that the fixture owns.
 * Results arrive while messages are pumped, so the tests wait with PumpUntil or Completed before
 * they look at them. Other tests cover refused creation and silence after the view is destroyed.
 */
#include "platform/web/html_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/platform/net/http_test_server.h"
#include "tests/platform/web/web_test_support.h"

namespace {

using platform::ui::Rect;
using web_test::PumpUntil;

// Title and body go into the markup unescaped, which is what lets /closer pass a working script as
// its body.
testing_http::Response Page(const std::string& title, const std::string& body = "") {
    testing_http::Response response;
    response.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    response.body = "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
    return response;
}

// Only the path chooses the answer: "/titled?q=1" is cut to "/titled". Without a '?', find gives
// npos and substr keeps the whole target.
testing_http::Response Route(const testing_http::Request& request) {
    const std::string path = request.target.substr(0, request.target.find('?'));
    if (path == "/titled") return Page("First page");
    if (path == "/unicode") return Page("Anmeldung \xE2\x9C\x93 \xE7\x99\xBB\xE9\x8C\xB2");
    if (path == "/redirect") {
        testing_http::Response response;
        response.status = 302;
        response.reason = "Found";
        response.headers = {{"Location", "/titled?after=redirect"}};
        return response;
    }
    if (path == "/closer") return Page("Closing", "<script>window.close();</script>");
    if (path == "/slow") {
        testing_http::Response response;
        // The load stays pending, so a test can destroy the view in the middle of a navigation.
        response.never_answer = true;
        return response;
    }
    // The 404 still carries a titled HTML page, so the view has a document to load and a title to
    // report.
    testing_http::Response missing = Page("Not found");
    missing.status = 404;
    missing.reason = "Not Found";
    return missing;
}

// What reached the view's notifications; outlives the view so late calls would still show.
struct Seen {
    // Kept in order of arrival and not cleared between navigations; tests therefore search the
    // list or look at its last entry.
    std::vector<std::string> titles;
    std::vector<std::string> completed;
    int viewCloses = 0;
    int browserCloses = 0;
};

// The seen object is held by reference and must outlive the view. Close requests for the view and
// for its browser window both come through PreTranslateMessage, and a flag set around the view's
// own WindowProc tells them apart.
class RecordingView final : public platform::web::HtmlView {
public:
    explicit RecordingView(Seen& seen) : seen_(seen) {}

    bool PreTranslateMessage(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_CLOSE) {
            // The browser window is the only other window whose messages come here.
            ++(pretranslating_view_ ? seen_.viewCloses : seen_.browserCloses);
        }
        // The message is not claimed here, so a view that survives WM_CLOSE does not owe it to
        // this override.
        return false;
    }
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        // Must be set before the base call, since HtmlView::WindowProc is where
        // PreTranslateMessage gets called for the view's own messages.
        pretranslating_view_ = true;
        const LRESULT result = HtmlView::WindowProc(message, wParam, lParam);
        pretranslating_view_ = false;
        return result;
    }

protected:
    void OnTitleChange(const std::string& title) override { seen_.titles.push_back(title); }
    void OnDocumentComplete(const std::string& url) override { seen_.completed.push_back(url); }

private:
    Seen& seen_;
    bool pretranslating_view_ = false;
};

class HtmlViewTest : public ::testing::Test {
protected:
    // When an ASSERT fails here, googletest skips the test body but still runs TearDown, so tests
    // may use view_ unchecked while TearDown has to cope with a null one.
    void SetUp() override {
        platform::ui::CreateParams params;
        params.kind = platform::ui::WindowKind::TopLevel;
        params.rect = Rect::FromSize(40, 40, 640, 480);
        ASSERT_TRUE(frame_.CreateEx(params));
        view_ = std::make_unique<RecordingView>(seen_);
        ASSERT_TRUE(view_->Create(&frame_, Rect::FromSize(5, 30, 630, 445), 0));
    }
    // The child view goes before its parent frame. The condition never holds, so the pump runs its
    // full 20 ms and handles what the destruction left queued, while seen_ is still alive.
    void TearDown() override {
        view_.reset();
        frame_.DestroyWindow();
        web_test::PumpUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    // The count is a running total over the test, so a later navigation waits for the earlier size
    // plus one.
    bool Completed(size_t count) {
        return PumpUntil([&] { return seen_.completed.size() >= count; });
    }

    // Members are destroyed in reverse order: the server, declared first, outlasts the view, and
    // so does seen_, which the view refers to.
    testing_http::Server site_{[](const testing_http::Request& r, bool) { return Route(r); }};
    platform::ui::Window frame_;
    Seen seen_;
    std::unique_ptr<RecordingView> view_;
};

TEST_F(HtmlViewTest, NavigateReportsTitleThenCompletedAddress) {
    const std::string url = site_.BaseUrl() + "/titled?q=1";
    view_->Navigate(url);
    ASSERT_TRUE(Completed(1));
    // Waited for separately, as the title need not be there yet when the load completes.
    ASSERT_TRUE(PumpUntil([&] { return view_->GetLocationName() == "First page"; }));
    EXPECT_EQ(seen_.completed, std::vector<std::string>{url});
    EXPECT_NE(std::find(seen_.titles.begin(), seen_.titles.end(), "First page"), seen_.titles.end());
    EXPECT_EQ(view_->GetLocationURL(), url);
    // The browser fills the view's client area and follows its size.
    ASSERT_NE(view_->GetBrowserWindow(), nullptr);
    EXPECT_EQ(view_->GetBrowserWindow()->GetClientRect(), view_->GetClientRect());
    view_->MoveWindow(Rect::FromSize(0, 0, 300, 200));
    // No messages are pumped after MoveWindow, so the browser window has to be resized within that
    // call.
    EXPECT_EQ(view_->GetBrowserWindow()->GetClientRect(), Rect::FromSize(0, 0, 300, 200));
}

TEST_F(HtmlViewTest, TitlesAndAddressesKeepTheirText) {
    struct Case {
        const char* path;
        std::string completes_at;
        std::string title;
    };
    // One view runs through the cases in turn. For /redirect, the 302 leads to
    // /titled?after=redirect, Route drops the query and serves "First page", and the completed
    // address is the final one, query included.
    const std::vector<Case> cases = {
        {"/redirect", "/titled?after=redirect", "First page"},
        {"/unicode", "/unicode", "Anmeldung \xE2\x9C\x93 \xE7\x99\xBB\xE9\x8C\xB2"},
        {"/nothing-here", "/nothing-here", "Not found"},  // an error page is a document as well
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const size_t before = seen_.completed.size();
        view_->Navigate(site_.BaseUrl() + c.path);
        ASSERT_TRUE(Completed(before + 1));
        EXPECT_EQ(seen_.completed.back(), site_.BaseUrl() + c.completes_at);
        ASSERT_TRUE(PumpUntil([&] { return !seen_.titles.empty() && seen_.titles.back() == c.title; }));
    }
}

TEST_F(HtmlViewTest, FailedLoadCompletesAtTheAddressThatFailed) {
    std::string refused;
    {
        // This server lives only to the end of the inner block, so its address is a real one that
        // no longer has a server behind it.
        testing_http::Server gone{[](const testing_http::Request& r, bool) { return Route(r); }};
        refused = gone.BaseUrl() + "/titled";
    }
    view_->Navigate(refused);
    ASSERT_TRUE(Completed(1));
    // A failed load also ends in OnDocumentComplete, with the requested address and not that of
    // some error page.
    EXPECT_EQ(seen_.completed[0], refused);
}

TEST_F(HtmlViewTest, CloseRequestsArePreTranslatedAndNeverDestroyTheView) {
    view_->Navigate(site_.BaseUrl() + "/closer");
    ASSERT_TRUE(PumpUntil([&] { return seen_.browserCloses == 1; }));

    ASSERT_TRUE(view_->GetBrowserWindow()->PostMessage(WM_CLOSE));
    ASSERT_TRUE(view_->PostMessage(WM_CLOSE));
    // The script's window.close() made the first browser close and the posted message the second;
    // the view's own count rises only from the message posted to it.
    ASSERT_TRUE(PumpUntil([&] { return seen_.browserCloses == 2 && seen_.viewCloses == 1; }));
    EXPECT_TRUE(view_->IsWindow());
    ASSERT_NE(view_->GetBrowserWindow(), nullptr);

    // Still a working browser.
    const size_t before = seen_.completed.size();
    view_->Navigate(site_.BaseUrl() + "/titled");
    ASSERT_TRUE(Completed(before + 1));
    EXPECT_EQ(seen_.completed.back(), site_.BaseUrl() + "/titled");
}

TEST_F(HtmlViewTest, NothingArrivesAfterTheViewIsGone) {
    view_->Navigate(site_.BaseUrl() + "/slow");
    // Makes sure the navigation is under way before the view is destroyed; otherwise there might
    // be nothing left to arrive late.
    ASSERT_TRUE(PumpUntil([&] { return !site_.Requests().empty() || !seen_.titles.empty(); }));
    view_.reset();
    // Copied after the reset, so callbacks made during destruction itself are not counted, only
    // those that come in the following 300 ms.
    const Seen before = seen_;
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(seen_.titles, before.titles);
    EXPECT_EQ(seen_.completed, before.completed);
}

TEST_F(HtmlViewTest, CreateNeedsALiveParent) {
    Seen seen;
    RecordingView orphan(seen);
    EXPECT_FALSE(orphan.Create(nullptr, Rect::FromSize(0, 0, 100, 100), 0));
    platform::ui::Window never_created;
    // A non-null parent is not enough: a Window object without a created window is refused as
    // well.
    EXPECT_FALSE(orphan.Create(&never_created, Rect::FromSize(0, 0, 100, 100), 0));
    EXPECT_FALSE(orphan.IsWindow());
    EXPECT_EQ(orphan.GetBrowserWindow(), nullptr);
    orphan.Navigate(site_.BaseUrl() + "/titled");  // no window: nothing happens
    EXPECT_EQ(orphan.GetLocationURL(), "");
    // A second Create of a live view is refused.
    EXPECT_FALSE(view_->Create(&frame_, Rect::FromSize(0, 0, 100, 100), 0));
}

// Chromium does not run as root with its sandbox on, so Create has to fail cleanly and leave no
// window. The fixture's view_ already exists by then, so Create must read the environment anew.
TEST_F(HtmlViewTest, AsRootTheSandboxMustBeSwitchedOffByTheUser) {
    if (geteuid() != 0) GTEST_SKIP() << "only root is refused";
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    const std::string disable = std::getenv("QTWEBENGINE_DISABLE_SANDBOX") ? std::getenv("QTWEBENGINE_DISABLE_SANDBOX") : "";
    const std::string flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") ? std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") : "";
    unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    // The flags could also carry --no-sandbox, so they are replaced by one that has nothing to do
    // with the sandbox.
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
    Seen seen;
    RecordingView refused(seen);
    const bool created = refused.Create(&frame_, Rect::FromSize(0, 0, 100, 100), 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", disable.c_str(), 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
    EXPECT_FALSE(created);
    EXPECT_FALSE(refused.IsWindow());
}

}  // namespace
