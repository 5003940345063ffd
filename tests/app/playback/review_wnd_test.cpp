// The Playback page: which pane shows when, what it hands to the viewer and the browser, the
// neighbour, delete and source requests of the panes, and the tab-page operations.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/camera/file_info.h"
#include "app/playback/camera_answer_target.h"
#include "app/playback/multi_review_wnd.h"
#include "app/playback/review_wnd.h"
#include "tests/app/playback/playback_dialog_test_support.h"
#include "tests/platform/base/without_file_privileges.h"
#include "tests/platform/ui/ui_test_environment.h"

using orvika_test::Pump;

namespace {

// A browser that records what the page asks and lists a fixed set of paths.
class StubBrowser : public CReviewBrowserPane {
public:
    // The order matters: the tests open files by their position here and expect the neighbours
    // that follow from it.
    std::vector<std::string> paths{"/a/one.mp4", "/a/two.jpg", "/a/three.mp4"};
    std::vector<std::string> calls;
    // A path names one file that is gone; nullopt asks for the whole list to be read again.
    std::vector<std::optional<std::string>> deleted;
    std::vector<int> sourceKinds;

    bool Close() override {
        calls.push_back("Close");
        return true;
    }
    void OnFileCreated(const std::string& path) override { calls.push_back("Created:" + path); }
    void OnFileDeleted(const std::optional<std::string>& path) override { deleted.push_back(path); }
    void SetSourceKind(int kind) override { sourceKinds.push_back(kind); }
    // The index is both input and output, and it wraps at both ends. Adding the count before
    // subtracting keeps the remainder from going negative: with three paths, going back from 0
    // gives (0 + 3 - 1) % 3 = 2. The list must not be empty, as the count is the divisor.
    std::optional<std::string> GetNeighbourFile(int* index, bool next) override {
        const int count = static_cast<int>(paths.size());
        *index = next ? (*index + 1) % count : (*index + count - 1) % count;
        return paths[static_cast<size_t>(*index)];
    }
    void CancelCameraLoads() override { calls.push_back("CancelCameraLoads"); }
};

// A viewer that records the page's calls instead of opening media.
class StubViewer : public CSingleReviewWnd {
public:
    using CSingleReviewWnd::CSingleReviewWnd;
    // One log for several methods, so that a test can check the order of calls. Source kinds are
    // kept apart from it and do not disturb a look at the last call.
    std::vector<std::string> calls;
    std::vector<int> sourceKinds;
    void OpenFile(const std::string& path) override { calls.push_back("OpenFile:" + path); }
    // The path is copied out during the call and the pointer is not kept. A record without a path
    // is logged with an empty one.
    void OpenCameraFile(const reviewfileinfo::FileInfo_t* file) override {
        calls.push_back("OpenCameraFile:" + file->path.value_or(""));
    }
    bool Close() override {
        calls.push_back("Close");
        return true;
    }
    // Follows AttachView and ReleaseView and is what HoldsView answers, so the stub goes on
    // holding the view from one file to the next, as a real viewer would be seen to do.
    bool holds = false;
    void AttachView() override {
        calls.push_back("AttachView");
        holds = true;
    }
    void ReleaseView() override {
        calls.push_back("ReleaseView");
        holds = false;
    }
    bool HoldsView() const override { return holds; }
    void OnFrameMoved() override { calls.push_back("OnFrameMoved"); }
    void SetSourceKind(int kind) override { sourceKinds.push_back(kind); }

protected:
    bool UseCameraLink() const override { return false; }
};

// A page whose camera link is scripted: the product, and the requests it made.
class ScriptedPage : public CReviewWnd {
public:
    using CReviewWnd::CReviewWnd;
    // -1 stands for no camera link. The test sets other values before it posts a message, because
    // the page asks while the message is being handled.
    int product = -1;
    std::vector<int> modes;
    std::vector<int> deletes;
    std::vector<WarningParam_t> warnings;

protected:
    // Recording the warning instead of showing it keeps Pump from waiting on a message box that
    // nobody answers.
    intptr_t showWarning(const WarningParam_t& param) override {
        warnings.push_back(param);
        return 0;
    }
    int GetCameraProduct() override { return product; }
    bool CameraSetMode(int mode) override {
        modes.push_back(mode);
        return true;
    }
    // Returning true only means that the request went out. The camera's answer comes separately,
    // through _deletedCBR.
    bool CameraDeleteFile(int dcfIndex) override {
        if (product < 0) return false;
        deletes.push_back(dcfIndex);
        return true;
    }
};

// The page owns both panes; browser_ and viewer_ merely point into it and are valid until page_ is
// reset.
class ReviewPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        resources::SetStringLanguage("en");
        ASSERT_TRUE(owner_.Make());
        auto browser = std::make_unique<StubBrowser>();
        // The pointer has to be taken before the browser is moved into the page.
        browser_ = browser.get();
        // The viewer is built by a callback because its constructor needs the page. Until the page
        // has called it, viewer_ is null.
        page_ = std::make_unique<ScriptedPage>(std::move(browser), [this](CReviewWnd* page) {
            auto viewer = std::make_unique<StubViewer>(page);
            viewer_ = viewer.get();
            return viewer;
        });
        ASSERT_TRUE(page_->CreatePage(&owner_, "Playback", 2099));
        page_->MoveWindow(Rect{0, 30, 800, 600});
        page_->ShowWindow(true);
        owner_.ShowWindow(true);
        Pump();
    }
    void TearDown() override {
        // The page goes first, while the owner window it was created in still exists.
        page_.reset();
        owner_.DestroyWindow();
        Pump();
    }
    reviewfileinfo::FileInfo_t Local(const std::string& path) {
        reviewfileinfo::FileInfo_t record;
        record.name = record.path = record.scnPath = record.thmPath = path;
        return record;
    }
    // Only the address of the record is posted, so the caller's record must live until Pump has
    // delivered the message. The tests keep it in a named local for that reason.
    void OpenFromList(int index, const reviewfileinfo::FileInfo_t& record) {
        page_->PostMessage(WM_REVIEW_OPEN, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&record));
        Pump();
    }

    playback_test::OwnerWindow owner_;
    std::unique_ptr<ScriptedPage> page_;
    StubBrowser* browser_ = nullptr;
    StubViewer* viewer_ = nullptr;
};

TEST_F(ReviewPageTest, PanesFillThePageAndTheBrowserShowsFirst) {
    EXPECT_EQ(viewer_->GetDlgCtrlID(), 2100);
    EXPECT_EQ(browser_->GetDlgCtrlID(), 2098);
    // Both panes are told the source kind exactly once while the page is set up, and it starts as
    // 0, the disk.
    EXPECT_EQ(viewer_->sourceKinds, std::vector<int>{0});
    EXPECT_EQ(browser_->sourceKinds, std::vector<int>{0});
    page_->OnResize(800, 570);
    EXPECT_EQ(viewer_->GetClientRect(), page_->GetClientRect());
    EXPECT_EQ(browser_->GetClientRect(), page_->GetClientRect());
    EXPECT_TRUE(browser_->IsWindowVisible());
    EXPECT_FALSE(viewer_->IsWindowVisible());
    EXPECT_FALSE(page_->IsShowingViewer());
}

TEST_F(ReviewPageTest, OpeningFromTheListShowsTheViewerAndBackShowsTheBrowser) {
    const auto record = Local("/a/two.jpg");
    OpenFromList(1, record);
    EXPECT_TRUE(page_->IsShowingViewer());
    EXPECT_EQ(page_->GetCurrentIndex(), 1);
    EXPECT_TRUE(viewer_->IsWindowVisible());
    EXPECT_FALSE(browser_->IsWindowVisible());
    EXPECT_EQ(viewer_->calls.back(), "OpenFile:/a/two.jpg");
    page_->GetBrowser().Snapshot().SavePng(playback_test::OutputDir() + "/review_page_browser.png");

    page_->PostMessage(WM_REVIEW_BACK);
    Pump();
    EXPECT_FALSE(page_->IsShowingViewer());
    // Going back also forgets the position: -1 means that no file from the list is open, and a
    // neighbour request then has nothing to start from.
    EXPECT_EQ(page_->GetCurrentIndex(), -1);
    EXPECT_TRUE(browser_->IsWindowVisible());
    EXPECT_FALSE(viewer_->IsWindowVisible());
    page_->Snapshot().SavePng(playback_test::OutputDir() + "/review_page.png");
}

TEST_F(ReviewPageTest, LeavingTheTabBringsThePageBackWithTheBrowser) {
    const auto record = Local("/a/one.mp4");
    OpenFromList(0, record);
    ASSERT_TRUE(viewer_->IsWindowVisible());
    // These steps play a change of tab and the return to it. The viewer was showing on leaving,
    // yet the page comes back with the browser.
    page_->Activate(false);
    page_->ShowWindow(false);
    Pump();
    page_->ShowWindow(true);
    page_->Activate(true);
    Pump();
    EXPECT_TRUE(browser_->IsWindowVisible());
    EXPECT_FALSE(viewer_->IsWindowVisible());
    // The browser draws nothing through the renderer: the page holds it without a window.
    EXPECT_EQ(viewer_->calls.back(), "ReleaseView");
}

TEST_F(ReviewPageTest, TheViewerTakesTheRendererBeforeItsFirstFileAndKeepsIt) {
    // Activating the page with the browser in front makes the viewer let go of the renderer, which
    // gives the test a known start.
    page_->Activate(true);
    Pump();
    ASSERT_EQ(viewer_->calls.back(), "ReleaseView");
    const auto first = Local("/a/one.mp4");
    OpenFromList(0, first);
    // The last two calls are taken together because their order counts: the viewer has to hold the
    // renderer before it is given a file.
    const std::vector<std::string> opened(viewer_->calls.end() - 2, viewer_->calls.end());
    EXPECT_EQ(opened, (std::vector<std::string>{"AttachView", "OpenFile:/a/one.mp4"}));

    page_->PostMessage(WM_REVIEW_BACK);
    Pump();
    // With the log cleared, the comparison covers everything the second opening does. There is no
    // AttachView, since going back to the browser did not take the renderer away.
    viewer_->calls.clear();
    const auto second = Local("/a/two.jpg");
    OpenFromList(1, second);
    EXPECT_EQ(viewer_->calls, std::vector<std::string>{"OpenFile:/a/two.jpg"});

    // Shown again while the viewer is up: the viewer claims the renderer as before.
    page_->Activate(true);
    EXPECT_EQ(viewer_->calls.back(), "AttachView");
}

TEST_F(ReviewPageTest, AFileOpenedWhileThePageIsHiddenShowsOnceThePageIsShown) {
    page_->ShowWindow(false);
    Pump();
    const auto record = Local("/a/one.mp4");
    OpenFromList(0, record);
    // Neither pane is visible while their parent is hidden. The choice of pane is kept all the
    // same, and it shows once the page does.
    EXPECT_FALSE(viewer_->IsWindowVisible());
    EXPECT_FALSE(browser_->IsWindowVisible());
    page_->ShowWindow(true);
    Pump();
    EXPECT_TRUE(viewer_->IsWindowVisible());
    EXPECT_FALSE(browser_->IsWindowVisible());
}

TEST_F(ReviewPageTest, NeighboursWrapAroundTheListAndNeedAFileFromTheList) {
    // A parameter of 1 asks for the next file and 0 for the previous one. Nothing has been opened
    // yet, so the request must be ignored.
    page_->PostMessage(WM_REVIEW_NEIGHBOUR, 1);
    Pump();
    // rfind with position 0 matches only at the start of the text, which makes it a prefix test.
    // Other calls may be in the log and are allowed.
    for (const std::string& call : viewer_->calls) EXPECT_NE(call.rfind("OpenFile", 0), 0u) << "no file was opened from the list";

    const auto record = Local("/a/one.mp4");
    OpenFromList(0, record);
    page_->PostMessage(WM_REVIEW_NEIGHBOUR, 0);
    Pump();
    // Going back from the first of three files wraps to index 2, and the next step forward gives
    // (2 + 1) % 3 = 0.
    EXPECT_EQ(page_->GetCurrentIndex(), 2);
    EXPECT_EQ(viewer_->calls.back(), "OpenFile:/a/three.mp4");
    page_->PostMessage(WM_REVIEW_NEIGHBOUR, 1);
    Pump();
    EXPECT_EQ(page_->GetCurrentIndex(), 0);
    EXPECT_EQ(viewer_->calls.back(), "OpenFile:/a/one.mp4");
    EXPECT_TRUE(page_->IsShowingViewer());
}

TEST_F(ReviewPageTest, LocalDeletesRemoveTheFileAndFailuresLeaveTheListAlone) {
    const std::string folder = playback_test::ScratchFolder("review_delete");
    const std::string victim = folder + "victim.mp4";
    playback_test::Touch(victim);

    // The record is allocated here and handed over with the message; the test does not free it and
    // must not touch it after posting.
    auto* record = new ReviewDelete_t;
    record->isLocal = 1;
    record->path = victim;
    page_->PostMessage(WM_REVIEW_DELETE, reinterpret_cast<WPARAM>(record));
    auto* missing = new ReviewDelete_t;
    missing->isLocal = 1;
    missing->path = folder + "missing.mp4";
    page_->PostMessage(WM_REVIEW_DELETE, reinterpret_cast<WPARAM>(missing));
    // Without a camera link a camera delete does nothing.
    auto* camera = new ReviewDelete_t;
    // isLocal is left at its default, which marks a camera file. With the product at -1 the
    // request is turned down.
    camera->dcfIndex = 7;
    page_->PostMessage(WM_REVIEW_DELETE, reinterpret_cast<WPARAM>(camera));
    Pump();
    EXPECT_FALSE(std::filesystem::exists(victim));
    // Of the three requests only the file really removed is reported. The missing one gives
    // neither a report nor a warning.
    ASSERT_EQ(browser_->deleted.size(), 1u);
    EXPECT_EQ(browser_->deleted[0], std::optional<std::string>(victim));

    EXPECT_TRUE(page_->warnings.empty()) << "a file that is gone already needs no word";

    // The camera's answer, whatever it says, makes the browser read the camera's list again.
    CReviewWnd::_deletedCBR(-3, CameraAnswerTarget(*page_));
    Pump();
    ASSERT_EQ(browser_->deleted.size(), 2u);
    EXPECT_EQ(browser_->deleted[1], std::nullopt);
}

// A file the file system keeps (its folder is read-only, for root too) stays in the list and is
// named in the browser's own words for a file it could not delete.
TEST_F(ReviewPageTest, AFileTheFileSystemKeepsIsNamedAsTheBrowserNamesIt) {
    const std::string folder = playback_test::ScratchFolder("review_delete_refused");
    const std::string kept = folder + "kept clip.mp4";
    playback_test::Touch(kept);
    namespace fs = std::filesystem;
    // Deleting a file needs write permission on its folder, not on the file, so it is the folder
    // that loses it.
    fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
    {
        // Pump has to run inside this block, since the deletion happens when the message is
        // handled and not when it is posted.
        const orvika_test::WithoutFilePrivileges unprivileged;  // root, too, meets the read-only folder
        auto* record = new ReviewDelete_t;
        record->isLocal = 1;
        record->path = kept;
        page_->PostMessage(WM_REVIEW_DELETE, reinterpret_cast<WPARAM>(record));
        Pump();
    }
    // Write access is given back so that the scratch folder can be emptied again.
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_TRUE(browser_->deleted.empty());
    ASSERT_EQ(page_->warnings.size(), 1u);
    const WarningParam_t& told = page_->warnings[0];
    // Icon and size are compared with the browser's own warning, so the two cannot drift apart.
    // The message names the file without its folder.
    const WarningParam_t browsers = CMultiReviewWnd::NotDeletedWarning({kept});
    EXPECT_EQ(told.message, "The file \"kept clip.mp4\" could not be deleted.");
    EXPECT_EQ(told.caption, "Error");
    EXPECT_EQ(told.icon, browsers.icon);
    EXPECT_EQ(told.size_kind, browsers.size_kind);
    EXPECT_EQ(told.button_count, 1);
    EXPECT_EQ(told.buttons[0], "OK");
}

TEST_F(ReviewPageTest, SourceKindsReachThePanesAtOnceForDiskAndOnTheModeChangeForTheCamera) {
    // The page notes the camera source at once, but the panes hear of it only when the camera has
    // answered the mode change. Until then they stay with the disk.
    page_->PostMessage(WM_REVIEW_SOURCE, 1);
    Pump();
    EXPECT_EQ(page_->GetSourceKind(), 1);
    EXPECT_EQ(browser_->sourceKinds, std::vector<int>{0}) << "no camera link: neither pane is told";
    EXPECT_EQ(viewer_->sourceKinds, std::vector<int>{0});

    CReviewWnd::_setModeCBR(0, CameraAnswerTarget(*page_));
    Pump();
    EXPECT_EQ(browser_->sourceKinds, (std::vector<int>{0, 1}));
    EXPECT_EQ(viewer_->sourceKinds, (std::vector<int>{0, 1}));

    // The disk needs no answer from a camera, so this change reaches both panes directly.
    page_->PostMessage(WM_REVIEW_SOURCE, 0);
    Pump();
    EXPECT_EQ(browser_->sourceKinds, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(viewer_->sourceKinds, (std::vector<int>{0, 1, 0}));
}

TEST_F(ReviewPageTest, TheCameraSourcePicksThePlaybackModeByGeneration) {
    struct Case {
        int product;
        std::vector<int> modes;
    };
    // Product 1 is asked for mode 4, products 0 and 2 for mode 2. Without a link no request is
    // made.
    const Case cases[] = {{-1, {}}, {0, {2}}, {1, {4}}, {2, {2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        page_->product = c.product;
        page_->modes.clear();
        page_->PostMessage(WM_REVIEW_SOURCE, 1);
        Pump();
        EXPECT_EQ(page_->modes, c.modes);
    }
    // The product is still 2 from the last row, so this camera delete is accepted and its index
    // passed on.
    auto* camera = new ReviewDelete_t;
    camera->dcfIndex = 12;
    page_->PostMessage(WM_REVIEW_DELETE, reinterpret_cast<WPARAM>(camera));
    Pump();
    EXPECT_EQ(page_->deletes, std::vector<int>{12});
}

TEST_F(ReviewPageTest, CameraFilesGoToTheViewerAfterTheBrowserCancelsItsLoads) {
    page_->PostMessage(WM_REVIEW_SOURCE, 0);  // a camera source is set only through a mode change
    CReviewWnd::_setModeCBR(0, CameraAnswerTarget(*page_));
    page_->PostMessage(WM_REVIEW_SOURCE, 1);
    Pump();
    reviewfileinfo::FileInfo_t record;
    record.path = "/DCIM/100/R0010012.JPG";
    // The camera source decides that the file goes to OpenCameraFile and not to OpenFile. Index 3
    // lies past the stub's three paths, which does no harm because the record carries the path.
    OpenFromList(3, record);
    // Checked first because back() on an empty log would be undefined.
    ASSERT_GE(browser_->calls.size(), 1u);
    EXPECT_EQ(browser_->calls.back(), "CancelCameraLoads");
    EXPECT_EQ(viewer_->calls.back(), "OpenCameraFile:/DCIM/100/R0010012.JPG");
}

TEST_F(ReviewPageTest, TabOperationsReachThePanes) {
    // An empty path must be dropped: the log below holds only the two real names.
    page_->OnFileCreated("");
    page_->OnFileCreated("/a/new.mp4");
    // The string is handed over with the message and is not freed here. It ends in the same
    // browser call as the direct one above.
    page_->PostMessage(WM_REVIEW_FILE_CREATED, reinterpret_cast<WPARAM>(new std::string("/a/written.mp4")));
    Pump();
    EXPECT_EQ(browser_->calls, (std::vector<std::string>{"Created:/a/new.mp4", "Created:/a/written.mp4"}));

    viewer_->calls.clear();  // the viewer's own layout re-places its tiles too
    page_->OnFrameMoved();
    // Closing the page closes both panes, and here both answer true.
    EXPECT_TRUE(page_->Close());
    EXPECT_EQ(viewer_->calls, (std::vector<std::string>{"OnFrameMoved", "Close"}));
    EXPECT_EQ(browser_->calls.back(), "Close");
}

}  // namespace
