// A re-recording run against the real media engine: every frame of a generated clip is rendered
// with the view the viewing sequences and the recorded operations give for its time, the engine
// writes the movie, the dialog follows its progress, and a cancelled run ends through the engine's
// final notice. Nothing appears under the output name before the engine completed the file.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/playback/ope_rec.h"
#include "app/playback/re_rec_prog_dlg.h"
#include "app/playback/seq_rec_table.h"
#include "platform/ui/testing/synthetic_input.h"
#include "platform/ui/ui_application.h"
#include "tests/app/playback/playback_dialog_test_support.h"
#include "tests/app/playback/seq_rec_fixtures.h"
#include "tests/app/playback/with_engine/playback_session.h"
#include "tests/app/playback/with_engine/view_log_stand.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace synthetic = platform::ui::synthetic;

namespace {

using namespace playback_test;
using seq_test::kSecond;
using seq_test::Move;

// Follows the run and acts at its events.
class FollowedDlg : public CReRecProgDlg {
public:
    using CReRecProgDlg::CReRecProgDlg;
    std::vector<int> percents;
    std::vector<int> progressPercents;  // the running ones (kind 0)
    int finishedCount = 0;
    bool outputSeenEarly = false;
    std::string outputPath;
    std::function<void(FollowedDlg&)> onProgress;
    std::function<void(FollowedDlg&)> onFinished;
    std::vector<WarningParam_t> warnings;
    bool shareSeen = false;

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_REREC_PROGRESS && lParam == 0 && std::filesystem::exists(outputPath)) outputSeenEarly = true;
        const LRESULT result = CReRecProgDlg::WindowProc(message, wParam, lParam);
        if (IsWindow() && GetShareButton().IsWindowVisible()) shareSeen = true;
        if (message == WM_REREC_PROGRESS) {
            percents.push_back(static_cast<int>(wParam));
            if (lParam == 0) progressPercents.push_back(static_cast<int>(wParam));
            if (lParam == 1) {
                ++finishedCount;
                if (onFinished) onFinished(*this);
            } else if (lParam == 0 && onProgress) {
                onProgress(*this);
            }
        }
        return result;
    }

protected:
    intptr_t showWarning(const WarningParam_t& param) override {
        warnings.push_back(param);
        return 0;
    }
};

class ReRecEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { stand_ = new ViewLogStand(); }
    static void TearDownTestSuite() {
        delete stand_;
        stand_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(stand_->ready());
        resources::SetStringLanguage("en");
        ASSERT_TRUE(owner_.Make());
        output_ = ScratchFile("rerec_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".mp4");
        std::filesystem::remove(output_);
    }
    void TearDown() override {
        CSeqRecTable::Clear(CSeqRec::Global());
        owner_.DestroyWindow();
        platform::ui::UiApplication::ProcessPendingMessages();
    }

    // Opens the clip as the viewer does, so that the renderer has its source; the information.
    qivutil::ImageInfo_t OpenClip(CMediaCtrl& ctrl, const std::string& clip) {
        EXPECT_NE(ctrl.Open(clip.c_str()), 0);
        auto opened = notices_.Take(MCN_OPENED);
        EXPECT_TRUE(opened && opened->info);
        // The viewer stops the playback and starts the run from the stop notice.
        ctrl.Stop();
        EXPECT_TRUE(notices_.Take(MCN_STOPPED));
        return opened && opened->info ? *opened->info : qivutil::ImageInfo_t{};
    }
    ReRecProgParam_t Param(const std::string& clip) {
        ReRecProgParam_t param;
        param.outputKind = 3;
        param.codec = 0;
        param.sourcePath = clip;
        param.outputPath = output_;
        param.width = 160;
        param.height = 96;
        param.startNum = 0;
        param.startDen = 1;
        param.endNum = 1;
        param.endDen = 1;
        return param;
    }
    static void ClearViews() {
        std::lock_guard<std::mutex> lock(g_views.mutex);
        g_views.angles.clear();
        g_views.zooms.clear();
    }
    // Runs the dialog with a worker as the viewer does, then stops and deletes the worker.
    intptr_t Run(FollowedDlg& dlg, const qivutil::ImageInfo_t& info, COpeRec* operations) {
        dlg.outputPath = output_;
        dlg.SetWorker(std::make_unique<CReRecFrmHdrThread>(operations, new ReRecFrmHdrThrd_t(dlg.GetPostTarget(), info)));
        const intptr_t result = dlg.DoModal();
        auto worker = dlg.TakeWorker();
        if (worker) worker->Stop();
        return result;
    }
    static int CountFrames(const std::string& path) {
        const std::string count = test_media::ProbeVideo(path)["nb_read_frames"];
        return count.empty() ? -1 : std::atoi(count.c_str());
    }

    static ViewLogStand* stand_;
    Notices notices_;
    OwnerWindow owner_;
    std::string output_;
};

ViewLogStand* ReRecEngineTest::stand_ = nullptr;

TEST_F(ReRecEngineTest, AnExportFollowsTheViewingSequencesFrameByFrame) {
    const std::string clip = Movie(2.0, true);
    CMediaCtrl ctrl(nullptr, &Notices::Callback, &notices_);
    const qivutil::ImageInfo_t info = OpenClip(ctrl, clip);
    // Opening cleared the recorder; the points come afterwards, as the user adds them.
    ASSERT_TRUE(CSeqRecTable::Add(CSeqRec::Global(), Move(0, 10, 50, 40)));
    ASSERT_TRUE(CSeqRecTable::Add(CSeqRec::Global(), Move(kSecond, 30, 20, 60)));
    ClearViews();

    FollowedDlg dlg(Param(clip), &owner_);
    dlg.onFinished = [](FollowedDlg& d) { synthetic::Click(d.GetCancelButton(), {5, 5}); };
    EXPECT_EQ(Run(dlg, info, nullptr), IDOK);
    ctrl.Close();

    EXPECT_EQ(dlg.finishedCount, 1);
    EXPECT_FALSE(dlg.outputSeenEarly) << "no partial file under the output name";
    ASSERT_GE(dlg.percents.size(), 3u);
    for (size_t i = 1; i < dlg.percents.size(); ++i) EXPECT_LE(dlg.percents[i - 1], dlg.percents[i]);
    EXPECT_EQ(dlg.percents.back(), 100);
    // A percent that stays the same causes no message.
    for (size_t i = 1; i < dlg.progressPercents.size(); ++i) EXPECT_NE(dlg.progressPercents[i - 1], dlg.progressPercents[i]);

    ASSERT_TRUE(std::filesystem::exists(output_));
    EXPECT_EQ(CountFrames(output_), 50);
    auto probe = test_media::ProbeVideo(output_);
    EXPECT_EQ(probe["width"], "160");
    EXPECT_EQ(probe["height"], "96");

    // The interpolated view moved from the first point to the second over the first second, then
    // stayed (nothing is sent after the last point).
    std::lock_guard<std::mutex> lock(g_views.mutex);
    ASSERT_GE(g_views.angles.size(), 20u);
    ASSERT_LE(g_views.angles.size(), 26u) << "one view per frame up to the second point";
    EXPECT_NEAR(g_views.angles.front().first, 10.0f, 1e-3);
    EXPECT_NEAR(g_views.angles.front().second, 50.0f, 1e-3);
    for (size_t i = 1; i < g_views.angles.size(); ++i) {
        EXPECT_GE(g_views.angles[i].first, g_views.angles[i - 1].first);
        EXPECT_LE(g_views.angles[i].second, g_views.angles[i - 1].second);
    }
    EXPECT_NEAR(g_views.angles.back().first, 30.0f, 1.0f);
    EXPECT_NEAR(g_views.angles.back().second, 20.0f, 1.5f);
    ASSERT_FALSE(g_views.zooms.empty());
    EXPECT_NEAR(g_views.zooms.front(), 40.0f, 1e-3);
    EXPECT_NEAR(g_views.zooms.back(), 60.0f, 1.0f);
}

TEST_F(ReRecEngineTest, ARecordingReplaysItsOperationsOnePerFrameFromTheFirst) {
    const std::string clip = Movie(1.0, false);
    CMediaCtrl ctrl(nullptr, &Notices::Callback, &notices_);
    const qivutil::ImageInfo_t info = OpenClip(ctrl, clip);
    ClearViews();
    // The first operation lies after the range start; the last two fall into one frame interval.
    COpeRec operations;
    operations.Add({4 * kSecond / 10, 11.0f, 12.0f, 13.0f, 3, -1});
    operations.Add({6 * kSecond / 10, 21.0f, 22.0f, 23.0f, 3, -1});
    operations.Add({6 * kSecond / 10 + 1, 31.0f, 32.0f, 33.0f, 3, -1});

    FollowedDlg dlg(Param(clip), &owner_);
    dlg.onFinished = [](FollowedDlg& d) { synthetic::Click(d.GetCancelButton(), {5, 5}); };
    EXPECT_EQ(Run(dlg, info, &operations), IDOK);
    ctrl.Close();
    EXPECT_EQ(CountFrames(output_), 25);

    std::lock_guard<std::mutex> lock(g_views.mutex);
    // At the start at once, then each operation when its time came, one per frame.
    const std::vector<std::pair<float, float>> expected{{11, 12}, {11, 12}, {21, 22}, {31, 32}};
    EXPECT_EQ(g_views.angles, expected);
    EXPECT_EQ(g_views.zooms, (std::vector<float>{13, 13, 23, 33}));
}

TEST_F(ReRecEngineTest, CancelStopsTheRunAndTheEnginesFinalNoticeEndsIt) {
    const std::string clip = Movie(8.0, false);
    CMediaCtrl ctrl(nullptr, &Notices::Callback, &notices_);
    const qivutil::ImageInfo_t info = OpenClip(ctrl, clip);

    FollowedDlg dlg(Param(clip), &owner_);
    bool cancelled = false;
    bool hiddenWhileCancelling = false;
    dlg.onProgress = [&](FollowedDlg& d) {
        if (cancelled || d.GetPercent() < 5) return;
        cancelled = true;
        synthetic::Click(d.GetCancelButton(), {5, 5});
        hiddenWhileCancelling = !d.GetCancelButton().IsWindowVisible() && !d.GetCloseButton().IsWindowVisible();
    };
    dlg.onFinished = [](FollowedDlg& d) { synthetic::Click(d.GetCancelButton(), {5, 5}); };
    EXPECT_EQ(Run(dlg, info, nullptr), IDOK);
    ctrl.Close();

    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(hiddenWhileCancelling);
    EXPECT_EQ(dlg.finishedCount, 1);
    EXPECT_FALSE(dlg.outputSeenEarly);
    EXPECT_LT(dlg.percents.back(), 100);
    // What the engine completed is a whole movie, shorter than the source.
    const int frames = CountFrames(output_);
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, 200);
}

TEST_F(ReRecEngineTest, AnExportIntoAFolderThatCannotBeWrittenFailsNamingTheFolder) {
    const std::string clip = Movie(1.0, false);
    CMediaCtrl ctrl(nullptr, &Notices::Callback, &notices_);
    const qivutil::ImageInfo_t info = OpenClip(ctrl, clip);
    // A regular file where the folder should be: no user (root included) can create files in it.
    const std::string blocker = ScratchFile("rerec_not_a_folder");
    std::ofstream(blocker) << "x";
    output_ = blocker + "/out.mp4";

    FollowedDlg dlg(Param(clip), &owner_);
    dlg.onFinished = [](FollowedDlg& d) { synthetic::Click(d.GetCancelButton(), {5, 5}); };
    EXPECT_EQ(Run(dlg, info, nullptr), IDCANCEL);
    ctrl.Close();

    ASSERT_EQ(dlg.warnings.size(), 1u);
    EXPECT_EQ(dlg.warnings[0].caption, "Error");
    EXPECT_EQ(dlg.warnings[0].message, "The folder \"" + blocker + "\" cannot be written. Choose another folder.");
    EXPECT_FALSE(dlg.shareSeen);
    EXPECT_EQ(dlg.finishedCount, 0);
}

}  // namespace
