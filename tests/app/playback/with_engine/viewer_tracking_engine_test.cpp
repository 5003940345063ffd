// Target tracking from the viewer's Auto Move dialog against the real media engine: a generated
// movie plays for tracking with the main window's mouse blocked, the run is recorded, and the
// blocker goes when the run ends by itself.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "app/playback/review_wnd.h"
#include "app/playback/seq_rec_table.h"
#include "app/playback/sequence_dlg.h"
#include "app/playback/single_review_wnd.h"
#include "common/media/camera_meta_items.h"
#include "common/media/udta_item_writer.h"
#include "tests/app/playback/playback_dialog_test_support.h"
#include "tests/app/playback/with_engine/playback_session.h"
#include "tests/app/playback/with_engine/viewer_notices.h"
#include "tests/platform/ui/ui_test_environment.h"
#include "ui/mouse_block_window.h"

namespace {

using namespace playback_test;

// Same polling as a window's own loop, with a longer default limit because a tracking run has to
// play through. Shorter waits pass their own limit.
bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = 120s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        platform::ui::UiApplication::ProcessPendingMessages();
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A copy of a generated clip with a camera's items (model and equirectangular layout), which the
// viewer needs to recognise the file.
std::string CameraMovie(const std::string& clip) {
    // The copy is named after the source clip, so each generated clip gets its own: a.mp4 becomes
    // tracking_camera_a.mp4.
    const std::string path = test_media::Dir() + "/tracking_camera_" + std::filesystem::path(clip).filename().string();
    // An existing copy is reused, which is why a file may only appear under this name once it is
    // complete.
    if (std::filesystem::exists(path)) return path;
    // The process id keeps test processes that run side by side from writing to the same temporary
    // file.
    const std::string temporary = test_media::Dir() + "/tmp" + std::to_string(getpid()) + "_tracking_camera.mp4";
    std::filesystem::copy_file(clip, temporary, std::filesystem::copy_options::overwrite_existing);
    qivutil::ImageInfo_t source;
    std::snprintf(source.model, sizeof source.model, "%s", "VANTO ORVIKA QV330XR");
    const std::vector<uint8_t> items = qivutil::MakeCameraMetaItems(source, 2, 0, {1, 0, 0, 0});
    EXPECT_TRUE(InsertCameraMetaItems(temporary.c_str(), items.data(), items.size()));
    // Renaming within one directory puts the finished file in place in one step, so another
    // process finds either no copy or a whole one.
    std::filesystem::rename(temporary, path);
    return path;
}

// The real viewer with its message stream tapped and its warnings logged instead of shown.
class TrackingViewer : public CSingleReviewWnd {
public:
    using CSingleReviewWnd::CSingleReviewWnd;
    std::vector<std::string> warnings;
    ViewerNotices notices;
    std::string GetTempStillPath() const override { return ScratchFile("tracking_temp_still.jpg"); }
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        // Must come before the base class: for an answered seek, Take reads the result that wParam
        // points to, which the normal handling may release.
        notices.Take(message, wParam);
        return CSingleReviewWnd::WindowProc(message, wParam, lParam);
    }

protected:
    bool UseCameraLink() const override { return false; }
    int ShowWarning(const WarningParam_t& param, bool*) override {
        warnings.push_back(param.message);
        return 0;
    }
};

class ViewerTrackingEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite() { stand_ = new Stand(); }
    static void TearDownTestSuite() {
        delete stand_;
        stand_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(stand_->ready());
        resources::SetStringLanguage("en");
        platform::SetWaveSinkChoice("file:" + ScratchFile("tracking_sound.pcm"));
        // The record is global to the process. Entries left by an earlier test would break the
        // check for exactly one entry after a run.
        CSeqRecTable::Clear(CSeqRec::Global());
        ASSERT_TRUE(owner_.Make());
        page_ = std::make_unique<CReviewWnd>(std::make_unique<CReviewBrowserPane>(), [this](CReviewWnd* page) {
            auto viewer = std::make_unique<TrackingViewer>(page);
            // The page takes ownership of the viewer through the returned pointer. The fixture
            // keeps only a raw one, which is valid no longer than the page.
            viewer_ = viewer.get();
            return viewer;
        });
        ASSERT_TRUE(page_->CreatePage(&owner_, "Playback", 2099));
        page_->MoveWindow(Rect{0, 0, 800, 600});
        owner_.ShowWindow(true);
        page_->ShowWindow(true);
        page_->Activate(true);
        orvika_test::Pump();
    }
    void TearDown() override {
        page_->Close();
        page_.reset();
        owner_.DestroyWindow();
        orvika_test::Pump();
        platform::SetWaveSinkChoice("");
        CSeqRecTable::Clear(CSeqRec::Global());
    }
    void OpenAndShow(const std::string& path) {
        // The posted message carries the address of this record and is handled later, so the
        // record is a member and not a local variable.
        record_.name = record_.path = path;
        // Read before the open is posted, so that a picture presented while the file opens counts
        // as new.
        const int before = viewer_->GetViewWnd().Presents();
        page_->PostMessage(WM_REVIEW_OPEN, 0, reinterpret_cast<LPARAM>(&record_));
        ASSERT_TRUE(PumpUntil([&] { return viewer_->GetInfo().width > 0 && viewer_->GetViewWnd().IsWindowVisible(); }));
        ASSERT_TRUE(PumpUntil([&] { return viewer_->GetViewWnd().Presents() > before; }));
        EXPECT_TRUE(viewer_->warnings.empty());
    }

    static Stand* stand_;
    OwnerWindow owner_;
    std::unique_ptr<CReviewWnd> page_;
    TrackingViewer* viewer_ = nullptr;
    reviewfileinfo::FileInfo_t record_;
};

Stand* ViewerTrackingEngine::stand_ = nullptr;

TEST_F(ViewerTrackingEngine, TrackingPlaysWithTheMouseBlockedAndRecordsTheRunUntilItEnds) {
    OpenAndShow(CameraMovie(Movie(1.0, false)));
    // Sent and not posted, so the command has been handled when the call returns.
    viewer_->SendMessage(WM_COMMAND, 2196, 0);
    orvika_test::Pump();
    CSequenceDlg* dialog = viewer_->GetSequenceDlg();
    ASSERT_NE(dialog, nullptr);

    // Targets are offered only in Magic Flat (value 1); the other projections hide the button.
    auto selectProjection = [&](int value) {
        const CBalloon::Item_t* menu = viewer_->GetExpModeMenu();
        ASSERT_NE(menu, nullptr);
        int index = 0;
        while (menu[index].value != value) {
            // The menu ends with an entry of value -1. Stopping there keeps the search inside the
            // array when a projection is missing.
            ASSERT_NE(menu[index].value, -1) << "no projection " << value;
            ++index;
        }
        viewer_->SendMessage(WM_VIEWER_SEL_EXP_MODE, static_cast<WPARAM>(index), value);
        orvika_test::Pump();
    };
    // Goes from shown to hidden and back to shown, which checks both changes and leaves the viewer
    // in the projection that the tracking below needs.
    for (int value : {1, 2, 1}) {
        selectProjection(value);
        EXPECT_EQ(dialog->GetDlgItem(CSequenceDlg::IDC_TARGET)->IsWindowVisible(), value == 1) << value;
    }

    // The send returns once tracking has been started, so the blocker can be checked at once
    // without pumping.
    dialog->SendMessage(WM_COMMAND, CSequenceDlg::IDC_TARGET, 0);
    CMouseBlockWindow* blocker = viewer_->GetMouseBlock();
    ASSERT_NE(blocker, nullptr);
    EXPECT_EQ(blocker->GetWindowRect(), owner_.GetWindowRect()) << "it covers the main window";
    EXPECT_FALSE(viewer_->GetButton(CSingleReviewWnd::kExport).IsWindowEnabled());
    EXPECT_EQ(dialog->GetState(), CSequenceDlg::kTracking);

    // The run ends by itself: the target is lost or the movie ends.
    ASSERT_TRUE(PumpUntil([&] { return viewer_->GetMouseBlock() == nullptr; }));
    // The dialog outlives the run, so the pointer taken earlier can still be used below.
    ASSERT_EQ(viewer_->GetSequenceDlg(), dialog);
    EXPECT_NE(dialog->GetState(), CSequenceDlg::kTracking);

    // The run is in the record: Record now only warns.
    const std::vector<CSeqRec::Param> entries = CSeqRecTable::Copy(CSeqRec::Global());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, CSeqRec::TargetTracking_);
    viewer_->PostMessage(WM_VIEWER_PLAY_CTRL, 6);
    // The command was posted, so the warning appears only once the loop has run.
    ASSERT_TRUE(PumpUntil([&] { return !viewer_->warnings.empty(); }));
    EXPECT_EQ(viewer_->warnings.back(), "When AutoMove or TargetTracking is enabled, REC functions is disabled.");

    // Closing the dialog hides the target again and leaves nothing blocked.
    dialog->SendMessage(WM_COMMAND, IDCANCEL, 0);
    orvika_test::Pump();
    EXPECT_EQ(viewer_->GetSequenceDlg(), nullptr);
    EXPECT_EQ(viewer_->GetMouseBlock(), nullptr);
}

}  // namespace

namespace {

// Drives the sequence events directly and compares exact frame numbers, waiting for the answer to
// each seek before reading the position.
TEST_F(ViewerTrackingEngine, StepsWaitForTheirSeekAndSelectingAnEntrySeeksToIt) {
    OpenAndShow(CameraMovie(Movie(3.0, false)));
    viewer_->SendMessage(WM_COMMAND, 2196, 0);
    orvika_test::Pump();
    ASSERT_NE(viewer_->GetSequenceDlg(), nullptr);
    // Gives the current frame first and the number of frames second.
    auto frames = [&] {
        int64_t position[2] = {0, 0};
        viewer_->GetMediaCtrl().GetPosition(nullptr, nullptr, position, nullptr);
        return std::pair<int64_t, int64_t>{position[0], position[1]};
    };
    // The count is 0 until the engine has reported it, and the middle frame below is derived from
    // it.
    ASSERT_TRUE(PumpUntil([&] { return frames().second > 0; }));
    const int64_t count = frames().second;

    // Selecting a listed entry seeks to its frame.
    const int64_t middle = count / 2;
    CSeqRec::Param entry;
    entry.frames[0] = middle;
    entry.frames[1] = count;
    // Taken before the request, so the wait ends on the answer to this seek and not on an earlier
    // one.
    const int answered = viewer_->notices.sought;
    viewer_->OnSequenceEvent(SEQ_SELECT, &entry);
    ASSERT_TRUE(PumpUntil([&] { return viewer_->notices.sought > answered; }, 60s));
    // The engine lands on the frame whose time is nearest.
    const int64_t landed = viewer_->notices.soughtFrame;
    // One frame of tolerance, and from here on the checks use the frame actually reached: with 90
    // frames the middle is 45, and 44 or 46 would do as well.
    ASSERT_LE(std::abs(landed - middle), 1);
    EXPECT_EQ(frames().first, landed);
    viewer_->OnSequenceEvent(SEQ_SELECT, nullptr);  // no entry: nothing

    // A frame step is in flight: a second step is ignored until the seek is answered.
    viewer_->OnSequenceEvent(SEQ_STEP_FORWARD, nullptr);
    // The flag is set within the call itself. No message is handled between the two steps, so the
    // second surely meets a seek still in flight.
    ASSERT_TRUE(viewer_->IsWaitingForStep());
    viewer_->OnSequenceEvent(SEQ_SECOND_FORWARD, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !viewer_->IsWaitingForStep(); }, 60s));
    // From frame 45 this must be 46. A second step that was queued or added would have moved
    // further.
    EXPECT_EQ(frames().first, landed + 1) << "one frame on; the second step was dropped";

    viewer_->OnSequenceEvent(SEQ_STEP_BACK, nullptr);
    ASSERT_TRUE(viewer_->IsWaitingForStep());
    ASSERT_TRUE(PumpUntil([&] { return !viewer_->IsWaitingForStep(); }, 60s));
    // The step back works again, which shows that the answered seek released the wait, and it
    // returns to the frame where the steps began.
    EXPECT_EQ(frames().first, landed);
}

}  // namespace
