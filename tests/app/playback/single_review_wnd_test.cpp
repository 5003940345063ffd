// The viewer pane without the media engine: its layout, the open notice's checks and warnings,
// seek coalescing, play-bar commands that must do nothing, the photo road and camera screennails.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/playback/review_messages.h"
#include "app/playback/single_review_wnd.h"
#include "common/ipc/pipe_media_bodies.h"
#include "tests/app/playback/playback_dialog_test_support.h"
#include "tests/platform/ui/ui_test_environment.h"

using orvika_test::Pump;

namespace {

// The page side: records what the viewer posts.
class PageStandIn : public playback_test::OwnerWindow {
public:
    // Message numbers in order of arrival, repeats included, so that a test can count them.
    std::vector<uint32_t> received;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        // Works as a range check, so it covers just the messages numbered between these two. Each
        // is still passed on to the owner window.
        if (message >= WM_REVIEW_OPEN && message <= WM_REVIEW_CAMERA_DELETED) received.push_back(message);
        return playback_test::OwnerWindow::WindowProc(message, wParam, lParam);
    }
};

// A viewer without camera link or real dialogs: warnings and copy requests are recorded, and the
// fields below choose the answers it gets back.
class TestViewer : public CSingleReviewWnd {
public:
    using CSingleReviewWnd::CSingleReviewWnd;
    std::vector<WarningParam_t> warnings;
    // The state the warning's check box is reported to have when the user closes it.
    bool tickBox = false;
    std::vector<std::string> copies;
    // False by default, so a photo takes the failed-copy path unless a test says otherwise.
    bool copyWorks = false;
    int product = -1;

    std::string GetTempStillPath() const override { return playback_test::ScratchFolder("viewer_still") + "still.jpg"; }

protected:
    bool UseCameraLink() const override { return false; }
    int ShowWarning(const WarningParam_t& param, bool* checked) override {
        warnings.push_back(param);
        // The pointer may be null, so the answer is written only when the caller asks for one.
        if (checked) *checked = tickBox;
        return 0;
    }
    bool CopyToTempStill(const std::string& source) override {
        copies.push_back(source);
        return copyWorks;
    }
    int GetCameraProduct() override { return product; }
    // With screennailsLater the camera is asked and the test answers; else none can be asked.
    bool RequestScreennail(const reviewfileinfo::FileInfo_t& file) override {
        return screennailsLater || CSingleReviewWnd::RequestScreennail(file);
    }

public:
    // Has to be set before a camera file is opened, because the request is made during opening.
    bool screennailsLater = false;
};

class ViewerPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        resources::SetStringLanguage("en");
        ASSERT_TRUE(page_.Make());
        viewer_ = std::make_unique<TestViewer>(&page_);
        platform::ui::CreateParams params;
        params.parent = &page_;
        params.rect = Rect{0, 0, 800, 600};
        params.control_id = 2100;
        ASSERT_TRUE(viewer_->CreateEx(params));
        page_.ShowWindow(true);
        Pump();
    }
    void TearDown() override {
        // The child goes before its parent window; Pump then clears what either still had queued.
        viewer_.reset();
        page_.DestroyWindow();
        Pump();
    }
    // A source the viewer recognises: 7000 units at 1000 per second make 7 seconds, and the height
    // is half the width. A non-zero iadj marks the picture as adjusted.
    static qivutil::ImageInfo_t Movie(int width, int iadj = 0) {
        qivutil::ImageInfo_t info;
        info.codecKind = 2;
        info.viewKind = 2;
        info.width = width;
        info.height = width / 2;
        info.timeScale = 1000;
        info.duration = 7000;
        info.iadj = iadj;
        return info;
    }
    void Opened(const qivutil::ImageInfo_t* info) {
        // Posts a heap copy that leaves with the message, so the caller's structure can be sent
        // again. A null pointer is passed on as null and stands for a source that gave no
        // information.
        viewer_->PostMessage(WM_VIEWER_MC_OPENED, reinterpret_cast<WPARAM>(info ? new qivutil::ImageInfo_t(*info) : nullptr));
        Pump();
    }
    int BackCount() const {
        return static_cast<int>(std::count(page_.received.begin(), page_.received.end(), WM_REVIEW_BACK));
    }

    PageStandIn page_;
    std::unique_ptr<TestViewer> viewer_;
};

TEST_F(ViewerPaneTest, StripButtonsAndTheViewAreLaidOutFromTheClientSize) {
    viewer_->MoveWindow(Rect{0, 0, 801, 601});
    Pump();
    CBmpButton& back = viewer_->GetButton(CSingleReviewWnd::kBack);
    const Size image = back.GetImageSize(0);
    // Without a loaded image the sizes below would be zero and the layout checks would prove
    // little.
    ASSERT_GT(image.cx, 0);
    const Rect backRect = viewer_->ScreenToClient(back.GetWindowRect());
    EXPECT_EQ(backRect, viewer_->GetButtonRect(15, image));
    // The button is centred in a band 38 pixels high that starts 10 down: an image 30 high would
    // sit at (38 - 30) / 2 + 10 = 14.
    EXPECT_EQ(backRect.top, (38 - image.cy) / 2 + 10);
    const Rect projection = viewer_->ScreenToClient(viewer_->GetButton(CSingleReviewWnd::kExpMode).GetWindowRect());
    EXPECT_EQ(projection.left, backRect.right + 15);
    const Rect exportRect = viewer_->ScreenToClient(viewer_->GetButton(CSingleReviewWnd::kExport).GetWindowRect());
    // Export is anchored to the right edge, at 801 - 5 = 796, and Delete is placed leftwards from
    // it, while Back and the projection button run from the left.
    EXPECT_EQ(exportRect.right, 801 - 5);
    const Rect deleteRect = viewer_->ScreenToClient(viewer_->GetButton(CSingleReviewWnd::kDelete).GetWindowRect());
    EXPECT_EQ(deleteRect.right, exportRect.left - 5);

    // Nothing open: 16:9 inside (5, back bottom + 5) .. (796, 596); the odd width is made even.
    const Rect view = viewer_->ScreenToClient(viewer_->GetViewWnd().GetWindowRect());
    const int areaWidth = 801 - 10, areaTop = backRect.bottom + 5, areaHeight = 596 - areaTop;
    // 801 - 10 = 791 becomes 790, and 790 * 9 / 16 gives 444 after integer division. The height
    // left over is split evenly above and below.
    EXPECT_EQ(view.Width(), areaWidth & ~1);
    EXPECT_EQ(view.Height(), (areaWidth & ~1) * 9 / 16);
    EXPECT_EQ(view.left, 5);
    EXPECT_EQ(view.top, areaTop + (areaHeight - view.Height()) / 2);

    // A size of 100 pixels or less leaves everything where it is.
    viewer_->MoveWindow(Rect{0, 0, 100, 600});
    Pump();
    // The height of 600 would do, so the width of 100 alone is enough to stop the layout.
    EXPECT_EQ(viewer_->ScreenToClient(viewer_->GetViewWnd().GetWindowRect()), view);
}

TEST_F(ViewerPaneTest, AnUnrecognisedSourceWarnsAndGoesBack) {
    qivutil::ImageInfo_t unknown;
    // Both ways of being unrecognised: no information at all, and information left at its
    // defaults.
    for (const qivutil::ImageInfo_t* info : std::vector<const qivutil::ImageInfo_t*>{nullptr, &unknown}) {
        Opened(info);
    }
    ASSERT_EQ(viewer_->warnings.size(), 2u);
    EXPECT_EQ(viewer_->warnings[0].message, "Unable to recognize files!");
    EXPECT_EQ(viewer_->warnings[0].caption, "Error");
    EXPECT_EQ(viewer_->warnings[0].icon, 545);
    EXPECT_EQ(viewer_->warnings[0].size_kind, 1);
    // One return to the page for each failed open, matching the two warnings.
    EXPECT_EQ(BackCount(), 2);
}

TEST_F(ViewerPaneTest, TheHighResolutionWarningComesAboveUhdUntilItsBoxIsTicked) {
    // The limit itself: 3840 passes without a warning, and one pixel more brings it up.
    const auto uhd = Movie(3840);
    Opened(&uhd);
    EXPECT_TRUE(viewer_->warnings.empty());
    EXPECT_EQ(viewer_->GetPlayCtrl().GetMode(), 0);

    auto wide = Movie(3841);
    Opened(&wide);
    Opened(&wide);
    // An unticked box remembers nothing, so opening the same movie twice warns twice.
    ASSERT_EQ(viewer_->warnings.size(), 2u);
    EXPECT_EQ(viewer_->warnings[0].caption, "Warning!");
    EXPECT_EQ(viewer_->warnings[0].check_text, "Don't Show Again");
    EXPECT_EQ(viewer_->warnings[0].icon, 547);

    viewer_->tickBox = true;
    Opened(&wide);
    Opened(&wide);
    // The third warning is the one in which the box gets ticked; the fourth opening is silent,
    // hence 3 and not 4.
    EXPECT_EQ(viewer_->warnings.size(), 3u);
    EXPECT_TRUE(viewer_->IsHighResWarningSuppressed());
    // This warning only informs: the movie stays open, unlike with an unrecognised source.
    EXPECT_EQ(BackCount(), 0);
}

TEST_F(ViewerPaneTest, AnAdjustedPictureSwitchesTheEffectButtonsOff) {
    auto adjusted = Movie(1920, 1);
    Opened(&adjusted);
    EXPECT_FALSE(viewer_->GetButton(CSingleReviewWnd::kColor).IsWindowEnabled());
    EXPECT_FALSE(viewer_->GetButton(CSingleReviewWnd::kEffect).IsWindowEnabled());
    // Opened in the same viewer, so the buttons must be switched on again and not merely left
    // alone.
    auto plain = Movie(1920, 0);
    Opened(&plain);
    EXPECT_TRUE(viewer_->GetButton(CSingleReviewWnd::kColor).IsWindowEnabled());
    EXPECT_TRUE(viewer_->GetButton(CSingleReviewWnd::kEffect).IsWindowEnabled());
    EXPECT_TRUE(viewer_->GetViewWnd().IsWindowVisible());
}

// The file information gives the shot date only for a file that has one.
TEST_F(ViewerPaneTest, TheFileInformationShowsADateOnlyWhenTheFileHasOne) {
    auto undated = Movie(1920);
    Opened(&undated);
    // A reverse search limited to position 0 finds the text only at the very start, so this is a
    // prefix test: nothing may stand before "Name:".
    EXPECT_EQ(viewer_->GetFileInfoText().rfind("Name:", 0), 0u) << viewer_->GetFileInfoText();
    auto dated = Movie(1920);
    dated.year = 2021;
    dated.month = 5;
    dated.day = 6;
    dated.hour = 7;
    dated.minute = 8;
    dated.second = 9;
    Opened(&dated);
    EXPECT_EQ(viewer_->GetFileInfoText().rfind("2021/05/06 07:08:09 Name:", 0), 0u) << viewer_->GetFileInfoText();
}

TEST_F(ViewerPaneTest, DraggedSeeksAreCoalescedToTheLastPosition) {
    // 10 goes out at once. 20, 30 and 40 come while it is unanswered, and each replaces the one
    // waiting, so only 40 is left. Each request is allocated here and leaves with its message.
    for (int position : {10, 20, 30, 40})
        viewer_->SendMessage(WM_VIEWER_SEEK, reinterpret_cast<WPARAM>(new SeekRequest_t{position, 100}), 0);
    // 0 is no seek, 1 a seek awaiting its answer, 2 the same with another request waiting behind
    // it.
    EXPECT_EQ(viewer_->GetSeekState(), 2);
    EXPECT_EQ(viewer_->GetPendingSeek().position, 40);

    // The first answer releases the waiting request, so the state falls to 1 and not to 0; only
    // the second answer ends the seeking.
    viewer_->PostMessage(WM_VIEWER_MC_SOUGHT, reinterpret_cast<WPARAM>(new SeekResult_t{}));
    Pump();
    EXPECT_EQ(viewer_->GetSeekState(), 1) << "the pending seek went out";
    // An empty request reads 0 of 1, not 0 of 0.
    EXPECT_EQ(viewer_->GetPendingSeek().position, 0);
    EXPECT_EQ(viewer_->GetPendingSeek().total, 1);
    viewer_->PostMessage(WM_VIEWER_MC_SOUGHT, reinterpret_cast<WPARAM>(new SeekResult_t{}));
    Pump();
    EXPECT_EQ(viewer_->GetSeekState(), 0);

    // A click on the seek bar takes the same road.
    viewer_->PostMessage(WM_VIEWER_PLAY_CTRL, 10, reinterpret_cast<LPARAM>(new SeekRequest_t{5, 10}));
    Pump();
    EXPECT_EQ(viewer_->GetSeekState(), 1);
}

// A seek the photo never answered, a step of the sequence dialog, a drag of the view: none of the
// shown file's state outlives it, whether the user goes back or opens another file.
TEST_F(ViewerPaneTest, GoingBackOrOpeningAnotherFileForgetsTheShownFilesState) {
    auto movie = Movie(1920);
    Opened(&movie);
    // Makes the later checks meaningful: without a movie open, IsMovie would be false anyway.
    ASSERT_TRUE(viewer_->IsMovie());
    // Leaves one seek unanswered and one waiting, the fullest state there is to forget. Reaching 2
    // also shows that the seek state started from 0.
    const auto seekTwice = [&] {
        for (int position : {30, 60}) viewer_->SendMessage(WM_VIEWER_SEEK, reinterpret_cast<WPARAM>(new SeekRequest_t{position, 100}), 0);
        ASSERT_EQ(viewer_->GetSeekState(), 2);
    };
    seekTwice();
    viewer_->SendMessage(WM_COMMAND, MAKEWPARAM(2030, BN_CLICKED), 0);  // Back
    // The command was sent, not posted, so everything must be forgotten by the time it returns.
    EXPECT_EQ(viewer_->GetSeekState(), 0);
    EXPECT_EQ(viewer_->GetPendingSeek().position, 0);
    EXPECT_EQ(viewer_->GetPendingSeek().total, 1);
    EXPECT_FALSE(viewer_->IsMovie());
    EXPECT_EQ(viewer_->GetInfo().width, 0);
    EXPECT_TRUE(viewer_->GetPath().empty());
    EXPECT_TRUE(viewer_->GetFileInfoText().empty());
    EXPECT_FALSE(viewer_->IsWaitingForStep());

    // Opening the next file (a camera file here) starts from nothing as well.
    Opened(&movie);
    seekTwice();
    reviewfileinfo::FileInfo_t file;
    file.path = "/DCIM/R0010002.JPG";
    viewer_->OpenCameraFile(&file);
    // Checked before Pump: the old state must go during opening, not when the new file's picture
    // arrives or fails.
    EXPECT_EQ(viewer_->GetSeekState(), 0);
    EXPECT_FALSE(viewer_->IsMovie());
    Pump();  // the missing screennail warns and goes back
}

TEST_F(ViewerPaneTest, RecordStopOutsideRecordingDoesNothing) {
    auto movie = Movie(1920);
    Opened(&movie);
    viewer_->PostMessage(WM_VIEWER_PLAY_CTRL, 2);
    Pump();
    EXPECT_EQ(viewer_->GetPlayCtrl().GetMode(), 1);
    // Sent while the movie plays, so a stop that ignored the recording state would show up as a
    // changed mode.
    viewer_->PostMessage(WM_VIEWER_PLAY_CTRL, 7);
    Pump();
    EXPECT_EQ(viewer_->GetControlsState(), 0);
    EXPECT_EQ(viewer_->GetPlayCtrl().GetMode(), 1);
    viewer_->PostMessage(WM_VIEWER_PLAY_CTRL, 3);
    Pump();
    EXPECT_EQ(viewer_->GetPlayCtrl().GetMode(), 0);
    // The end of the movie may be reported after the user has already stopped it; the mode must
    // then stay 0.
    viewer_->PostMessage(WM_VIEWER_MC_END);
    Pump();
    EXPECT_EQ(viewer_->GetPlayCtrl().GetMode(), 0);
}

TEST_F(ViewerPaneTest, PhotosInAnyCaseTakeTheTemporaryCopyAndAFailedCopyGoesBack) {
    viewer_->OpenFile("/pictures/R0010001.JpG");
    // The mixed-case extension must be taken for a photo, and the path must reach the copy with
    // its case unchanged.
    ASSERT_EQ(viewer_->copies.size(), 1u);
    EXPECT_EQ(viewer_->copies[0], "/pictures/R0010001.JpG");
    ASSERT_EQ(viewer_->warnings.size(), 1u);
    EXPECT_EQ(viewer_->warnings[0].message, "Operation Failed!");
    // The warning is there as soon as OpenFile returns, but the return to the page is a message
    // and needs Pump.
    Pump();
    EXPECT_EQ(BackCount(), 1);
}

TEST_F(ViewerPaneTest, CameraScreennailsDecideTheSourceKindForOlderCameras) {
    // One camera file: the camera and screennail size that decide the source kind, the kind
    // already in the record, and the one expected.
    struct Case {
        int product;
        int width, height;
        int imgType;    // in the record
        int expected;   // afterwards
    };
    const Case cases[] = {
        {0, 1024, 1024, -1, 0},  // Mk1, exactly square: single lens
        {1, 1920, 1080, -1, 3},  // Mk2, not square: a front picture
        {1, 1024, 1024, 2, 2},   // a known image type stays
        {2, 1024, 1024, -1, -1}, // Mk3 records are used unchanged
    };
    for (const Case& c : cases) {
        // Joins camera and width into one number that differs for each case: product 1 at 1024
        // shows as 11024.
        SCOPED_TRACE(c.product * 10000 + c.width);
        viewer_->product = c.product;
        reviewfileinfo::FileInfo_t file;
        file.path = "/DCIM/100/R0010002.JPG";
        file.viewMode = c.product == 0 ? -1 : 1;
        file.imgType = c.imgType;
        // The same number goes out with the screennail below, which ties the answer to this file.
        file.index = 4;
        // Otherwise no camera can be asked, and the viewer would warn and go back before the test
        // supplies the picture.
        viewer_->screennailsLater = true;
        viewer_->OpenCameraFile(&file);
        Pump();
        // Not deleted here: the bitmap leaves with the posted message.
        auto* bitmap = new CImage;
        ASSERT_TRUE(bitmap->Create(c.width, c.height, 32));
        viewer_->PostMessage(WM_VIEWER_SCREENNAIL, 4, reinterpret_cast<LPARAM>(bitmap));
        Pump();
        EXPECT_TRUE(viewer_->warnings.empty());
        EXPECT_EQ(viewer_->GetSourceKind(), c.expected);
        EXPECT_FALSE(viewer_->IsLocal());
        EXPECT_TRUE(viewer_->GetViewWnd().IsWindowVisible());
    }
    viewer_->UpdateFileInfo();
    // For this camera file the text is the bare file name, without folder, date or "Name:".
    EXPECT_EQ(viewer_->GetFileInfoText(), "R0010002.JPG");
}

TEST_F(ViewerPaneTest, ALostCameraConnectionGoesBackAndTheKeyIsKept) {
    ServerConnected_t connected;
    // Eight bytes with two zeros at the end; the key the viewer keeps stops at the first zero,
    // giving "KEY-42".
    connected.dscKey.reset(new char[8]{'K', 'E', 'Y', '-', '4', '2', 0, 0});
    // The callback is static, so the viewer travels as its context argument. Pump follows because
    // the result may reach the window as a message.
    CSingleReviewWnd::_cnctSrvrCBR(&connected, viewer_.get());
    Pump();
    EXPECT_EQ(viewer_->GetCameraKey(), std::optional<std::string>("KEY-42"));
    EXPECT_EQ(BackCount(), 0);

    ServerConnected_t lost;
    lost.errCode = -1;
    CSingleReviewWnd::_cnctSrvrCBR(&lost, viewer_.get());
    Pump();
    // A failed connection empties the key and sends the page one return, where the successful one
    // sent none.
    EXPECT_EQ(viewer_->GetCameraKey(), std::nullopt);
    EXPECT_EQ(BackCount(), 1);
}

TEST_F(ViewerPaneTest, AScreennailThatDidNotDecodeWarnsAndGoesBack) {
    reviewfileinfo::FileInfo_t file;
    file.path = "/DCIM/100/R0010003.JPG";
    viewer_->OpenCameraFile(&file);
    Pump();
    // Opening already warned and went back, as no screennail could be asked for. Both records are
    // emptied so that the counts below belong to the undecodable picture alone.
    viewer_->warnings.clear();
    page_.received.clear();
    // Three bytes that form no picture, delivered through the same callback that brings real
    // screennails.
    CSingleReviewWnd::_screennailCBR(0, std::make_unique<CCameraBitmap>(std::vector<uint8_t>{1, 2, 3}, CCameraBitmap::Use::kStill), viewer_.get());
    Pump();
    ASSERT_EQ(viewer_->warnings.size(), 1u);
    EXPECT_EQ(viewer_->warnings[0].message, "Unable to recognize files!");
    EXPECT_EQ(BackCount(), 1);
}

}  // namespace
