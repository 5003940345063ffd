// A re-recording run against the real media engine: every frame of a generated clip is rendered
// with the view the viewing sequences and the recorded operations give for its time, the engine
// writes the movie, the dialog follows its progress, and a cancelled run ends through the engine's
// final notice, keeping nothing. Nothing appears under the output name before the engine completed
// the file. An engine that ends or stands still during a run never holds the dialog or its worker.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/playback/ope_rec.h"
#include "app/playback/re_rec_prog_dlg.h"
#include "app/playback/present_thread.h"
#include "app/playback/seq_rec_table.h"
#include "common/base/debug_log.h"
#include "common/ipc/encode_mbq.h"
#include "platform/ui/testing/synthetic_input.h"
#include "platform/ui/ui_application.h"
#include "tests/app/playback/playback_dialog_test_support.h"
#include "tests/app/playback/seq_rec_fixtures.h"
#include "tests/app/playback/with_engine/playback_session.h"
#include "tests/app/playback/with_engine/view_log_stand.h"
#include "tests/common/ipc/consumer_side_hold.h"
#include "tests/common/ipc/queue_peek.h"
#include "tests/platform/base/stopped_process_watchdog.h"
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

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The names in the folder of `path` that belong to it: the file and its hidden part files.
std::vector<std::string> FilesNextTo(const std::string& path) {
    const std::filesystem::path file(path);
    const std::string name = file.filename().string();
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        const std::string other = entry.path().filename().string();
        if (other == name || other.rfind("." + name + ".", 0) == 0) names.push_back(other);
    }
    return names;
}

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

// Cancel during an export onto an earlier file: the engine stops reading the source, takes back
// the frames it handed out and ends the job keeping nothing. The dialog ends (IDCANCEL) without a
// message and without offering Share; the earlier file stays byte for byte and no part file is
// left, also when another program set that file's time during the run. A Cancel that reaches the
// engine only after it finished the file (the window was busy until then) keeps the whole new
// file, shown as made.
TEST_F(ReRecEngineTest, CancelKeepsTheEarlierFileUnlessTheEngineHadFinished) {
    struct Case {
        const char* what;
        int atPercent;        // the first progress at or beyond it is cancelled
        bool afterTheCommit;  // the window is held until the engine gave the file its name
        bool touched = false;  // another program sets the earlier file's time just before the click
    };
    const Case cases[] = {
        {"at the first progress", 0, false},
        {"at 5 %", 5, false},
        {"at 20 %, the earlier file touched", 20, false, true},
        {"halfway", 50, false},
        {"once the engine finished the file", 90, true},
    };
    const std::string clip = Movie(8.0, false);
    const std::string earlierMovie = Movie(1.0, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(output_);
        std::filesystem::copy_file(earlierMovie, output_);
        const std::string earlier = ReadBytes(output_);
        struct stat before {};
        ASSERT_EQ(::stat(output_.c_str(), &before), 0);
        const auto replaced = [&] {
            struct stat now {};
            return ::stat(output_.c_str(), &now) == 0 && now.st_ino != before.st_ino;
        };
        CMediaCtrl ctrl(nullptr, &Notices::Callback, &notices_);
        const qivutil::ImageInfo_t info = OpenClip(ctrl, clip);

        FollowedDlg dlg(Param(clip), &owner_);
        bool cancelled = false;
        bool hiddenWhileCancelling = false;
        bool finishedBeforeTheClick = false;
        dlg.onProgress = [&](FollowedDlg& d) {
            if (cancelled || d.GetPercent() < c.atPercent) return;
            cancelled = true;
            if (c.afterTheCommit) {
                // The window is busy while the worker renders the last frames and the engine
                // finishes the file; the end it reports meanwhile waits.
                for (int i = 0; i < 6000 && !replaced(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                finishedBeforeTheClick = replaced();
            }
            if (c.touched) {
                EXPECT_EQ(::utimensat(AT_FDCWD, output_.c_str(), nullptr, 0), 0);
            }
            synthetic::Click(d.GetCancelButton(), {5, 5});
            hiddenWhileCancelling = !d.GetCancelButton().IsWindowVisible() && !d.GetCloseButton().IsWindowVisible();
        };
        dlg.onFinished = [](FollowedDlg& d) {
            if (d.IsWindow() && d.IsFinished()) synthetic::Click(d.GetCancelButton(), {5, 5});
        };
        const intptr_t result = Run(dlg, info, nullptr);
        ctrl.Close();

        EXPECT_TRUE(cancelled);
        EXPECT_TRUE(hiddenWhileCancelling);
        EXPECT_TRUE(dlg.warnings.empty());
        if (c.afterTheCommit) {
            ASSERT_TRUE(finishedBeforeTheClick) << "the engine did not finish the file";
            EXPECT_EQ(result, IDOK);
            EXPECT_TRUE(dlg.shareSeen);
            EXPECT_EQ(dlg.percents.back(), 100);
            EXPECT_EQ(CountFrames(output_), 200) << "the whole new movie";
        } else {
            EXPECT_EQ(result, IDCANCEL);
            EXPECT_FALSE(dlg.shareSeen);
            EXPECT_LT(dlg.percents.back(), 100);
            EXPECT_EQ(ReadBytes(output_), earlier) << "the earlier file changed";
        }
        EXPECT_EQ(FilesNextTo(output_), std::vector<std::string>{std::filesystem::path(output_).filename().string()})
            << "a part file is left";
    }
}

// Cancel once the dialog shows 100 %: the engine has read the whole range but not yet finished the
// file (here it cannot encode the pictures handed back until the test lets it). The Cancel is a
// Cancel: the dialog waits for the engine's word, the file the engine then finishes does not take
// the output's name, the earlier file stays byte for byte, and the dialog ends without a word or
// Share.
TEST_F(ReRecEngineTest, ACancelAtOneHundredPercentBeforeTheEngineFinishedKeepsTheEarlierFile) {
    const std::string clip = Movie(1.0, false);
    std::filesystem::copy_file(Movie(2.0, false), output_);
    const std::string earlier = ReadBytes(output_);
    CMediaCtrl ctrl(nullptr, &Notices::Callback, &notices_);
    const qivutil::ImageInfo_t info = OpenClip(ctrl, clip);
    // The range's two pictures fit the Encode queue's two items, so that the worker hands both
    // back while the engine can take neither.
    CEncodeMBQ encode(static_cast<uint32_t>(getpid()));
    queue_test::ConsumerSideHold hold(encode.impl());
    ASSERT_TRUE(hold.Take());

    ReRecProgParam_t param = Param(clip);
    param.endNum = 2;
    param.endDen = 25;
    FollowedDlg dlg(param, &owner_);
    bool cancelled = false;
    bool waitingAfterTheClick = false;
    dlg.onProgress = [&](FollowedDlg& d) {
        if (cancelled || d.GetPercent() < 100) return;
        cancelled = true;
        synthetic::Click(d.GetCancelButton(), {5, 5});
        waitingAfterTheClick = d.IsWindow() && d.IsCancelling();
        hold.Release();  // the engine finishes its file now
    };
    dlg.onFinished = [](FollowedDlg& d) {
        if (d.IsWindow() && d.IsFinished()) synthetic::Click(d.GetCancelButton(), {5, 5});
    };
    const intptr_t result = Run(dlg, info, nullptr);
    hold.Release();
    ctrl.Close();

    ASSERT_TRUE(cancelled) << "100 % was never shown";
    EXPECT_TRUE(waitingAfterTheClick) << "the dialog ended at the click";
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(dlg.shareSeen);
    EXPECT_TRUE(dlg.warnings.empty());
    EXPECT_EQ(ReadBytes(output_), earlier) << "the earlier file changed";
    EXPECT_EQ(FilesNextTo(output_), std::vector<std::string>{std::filesystem::path(output_).filename().string()})
        << "a part file is left";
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

// The engine ends or stands still during a run: one engine for each case.
class ReRecEngineStallTest : public ::testing::Test {
protected:
    void SetUp() override {
        resources::SetStringLanguage("en");
        ASSERT_TRUE(owner_.Make());
        folder_ = ScratchFile(std::string("rerec_stall_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        CPresentThread::SetCloseWaitForTesting(300);
        CPipeAccessor::SetPendingWaitTurnForTesting(10);
        log_ = folder_ + "_log.txt";
        std::filesystem::remove(log_);
        ASSERT_TRUE(OpenLogStream(log_.c_str()));
    }
    void TearDown() override {
        CloseLogStream();
        CReRecProgDlg::SetStopAnswerTimeoutForTesting(0);
        CThreadBase::SetStopTimeoutForTesting(0);
        CPipeAccessor::SetPendingWaitTurnForTesting(0);
        CPresentThread::SetCloseWaitForTesting(0);
        owner_.DestroyWindow();
        platform::ui::UiApplication::ProcessPendingMessages();
    }
    void FreshFolder() {
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    std::vector<std::string> Folder() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) names.push_back(entry.path().filename());
        return names;
    }
    std::string Log() const {
        std::ifstream in(log_);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // An 8-second export into the folder, through a worker the test can reach.
    ReRecProgParam_t Param(const std::string& clip) const {
        ReRecProgParam_t param;
        param.sourcePath = clip;
        param.outputPath = folder_ + "/out.mp4";
        param.width = 160;
        param.height = 96;
        return param;
    }
    CReRecFrmHdrThread* GiveWorker(FollowedDlg& dlg, const qivutil::ImageInfo_t& info) {
        auto worker = std::make_unique<CReRecFrmHdrThread>(nullptr, new ReRecFrmHdrThrd_t(dlg.GetPostTarget(), info));
        CReRecFrmHdrThread* raw = worker.get();
        dlg.SetWorker(std::move(worker));
        return raw;
    }
    qivutil::ImageInfo_t OpenClip(CMediaCtrl& ctrl, const std::string& clip) {
        EXPECT_NE(ctrl.Open(clip.c_str()), 0);
        auto opened = notices_.Take(MCN_OPENED);
        ctrl.Stop();
        EXPECT_TRUE(notices_.Take(MCN_STOPPED));
        return opened && opened->info ? *opened->info : qivutil::ImageInfo_t{};
    }
    // Stops the engine at a moment when it is not reading an Encode item and does not hold the
    // queue's state; until then it is let go on and stopped again. Stopped in the middle of a
    // read, it would hold that item's slot for good, and a producer waiting for the slot would
    // wait for ever. Never waits for the engine. False when no such moment came.
    static bool StopTheEngineReadingNoItem(orvika_test::StoppedProcessWatchdog& engine) {
        CEncodeMBQ encode(static_cast<uint32_t>(getpid()));
        if (encode.impl() == nullptr) return false;
        for (int attempt = 0; attempt < 1000; ++attempt) {
            if (attempt > 0) {
                engine.Resume();
                std::this_thread::sleep_for(std::chrono::milliseconds(attempt % 7));
            }
            if (!engine.Stop()) return false;
            // Nothing also while this program's worker holds the state: then the engine is tried again.
            const std::optional<QueInfo_t> state = queue_test::PeekQueInfo(*encode.impl());
            if (state && state->deqIdx == -1) return true;
        }
        return false;
    }
    // With the engine stopped reading no item: the Encode queue is filled, so that the worker's
    // next frame waits for the engine, and that frame is announced to the worker as the engine
    // announces it. False when the queue could not be filled.
    static bool MakeTheWorkerWaitForTheEngine(CReRecFrmHdrThread* worker) {
        CEncodeMBQ encode(static_cast<uint32_t>(getpid()));
        for (int i = 0; i < 4 * CEncodeMBQ::kQueLen && !encode.isFull(); ++i) {
            uint8_t* item = encode.BeginEnque();
            encode.EndEnque(item != nullptr);
        }
        if (!encode.isFull()) return false;
        auto* notice = static_cast<ReRecNotify_t*>(std::calloc(1, sizeof(ReRecNotify_t)));
        *notice = ReRecNotify_t{1, 0, 50};
        CReRecFrmHdrThread::ReRecFrmHdrCallback(CPipeAccessor::RM_REREC_FRAME_NOTIFY, notice, worker);
        return true;
    }

    OwnerWindow owner_;
    Notices notices_;
    std::string folder_;
    std::string log_;
};

// The engine ends (killed, or crashed) while a frame of the export waits for it: the run ends at
// once as failed (without a box of its own: the main window tells of the engine's end), no wait of
// the worker runs out its time on the queue of an engine that is gone, and the worker ends when
// asked.
TEST_F(ReRecEngineStallTest, AnEngineThatEndsWhileAFrameWaitsForItEndsTheRunAtOnce) {
    struct Case {
        int sig;
        bool cancelled;  // the user had pressed Cancel: the engine's end, not the limit, ends it
    };
    CReRecProgDlg::SetStopAnswerTimeoutForTesting(120000);
    for (const Case c : {Case{SIGKILL, false}, Case{SIGSEGV, false}, Case{SIGKILL, true}}) {
        const int sig = c.sig;
        SCOPED_TRACE(std::to_string(sig) + (c.cancelled ? ", cancelled" : ""));
        FreshFolder();
        Stand stand;
        ASSERT_TRUE(stand.ready());
        const platform::ProcessId engine = stand.enginePid();
        orvika_test::StoppedProcessWatchdog watchdog(static_cast<pid_t>(engine));
        CMediaCtrl ctrl(nullptr, &Notices::Callback, &notices_);
        const qivutil::ImageInfo_t info = OpenClip(ctrl, Movie(8.0, false));

        FollowedDlg dlg(Param(Movie(8.0, false)), &owner_);
        CReRecFrmHdrThread* worker = GiveWorker(dlg, info);
        bool stopped = false;
        std::thread ender;
        dlg.onProgress = [&](FollowedDlg& d) {
            if (stopped || d.GetPercent() < 5) return;
            stopped = true;
            ASSERT_TRUE(StopTheEngineReadingNoItem(watchdog));
            if (c.cancelled) synthetic::Click(d.GetCancelButton(), {5, 5});
            ender = std::thread([&] {
                EXPECT_TRUE(MakeTheWorkerWaitForTheEngine(worker));
                kill(static_cast<pid_t>(engine), sig);
                watchdog.Resume();  // a crash happens as it runs on
            });
        };
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        if (ender.joinable()) ender.join();
        EXPECT_TRUE(dlg.warnings.empty()) << "the engine's end is the main window's to tell";
        auto held = dlg.TakeWorker();
        EXPECT_TRUE(held->Stop());
        held.reset();
        ctrl.Close();
        const std::string log = Log();
        EXPECT_EQ(log.find("TimeOut"), std::string::npos) << "a wait ran out its time for an engine that is gone";
        EXPECT_FALSE(std::filesystem::exists(folder_ + "/out.mp4"));
    }
}

// The engine stands still (stopped, as a hung engine or disk) and the user cancels: the dialog
// gives up after its limit while the engine still stands, says so and ends; the worker ends when
// asked; nothing is under the output's name, and nothing comes there when the engine moves again
// later and finishes its job.
TEST_F(ReRecEngineStallTest, ACancelAnEngineStandingStillDoesNotAnswerGivesUpAndLeavesNothing) {
    FreshFolder();
    CReRecProgDlg::SetStopAnswerTimeoutForTesting(1500);
    Stand stand;
    ASSERT_TRUE(stand.ready());
    const platform::ProcessId engine = stand.enginePid();
    // Should the dialog wait for the engine, the engine is killed and the case fails.
    orvika_test::StoppedProcessWatchdog watchdog(static_cast<pid_t>(engine));
    CMediaCtrl ctrl(nullptr, &Notices::Callback, &notices_);
    const std::string clip = Movie(8.0, false);
    const qivutil::ImageInfo_t info = OpenClip(ctrl, clip);

    FollowedDlg dlg(Param(clip), &owner_);
    CReRecFrmHdrThread* worker = GiveWorker(dlg, info);
    bool cancelled = false;
    dlg.onProgress = [&](FollowedDlg& d) {
        if (cancelled || d.GetPercent() < 5) return;
        cancelled = true;
        ASSERT_TRUE(StopTheEngineReadingNoItem(watchdog));
        EXPECT_TRUE(MakeTheWorkerWaitForTheEngine(worker));
        synthetic::Click(d.GetCancelButton(), {5, 5});
    };
    const intptr_t result = dlg.DoModal();
    const std::optional<platform::ProcessStatus> status = platform::ReadProcessStatus(engine);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(result, IDCANCEL);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->state, 'T') << "the dialog ended while the engine stood still";
    ASSERT_EQ(dlg.warnings.size(), 1u);
    EXPECT_EQ(dlg.warnings[0].message, "The media engine (OrvikaServer) did not answer. The video was not saved.");
    CThreadBase::SetStopTimeoutForTesting(20000);
    auto held = dlg.TakeWorker();
    EXPECT_TRUE(held->Stop()) << "the worker ends while the engine stands still";
    held.reset();
    EXPECT_EQ(Folder(), std::vector<std::string>{});

    // The engine moves again and is brought to end its job (the frames it still counts come
    // back): nothing of it takes the output's name.
    engine_test::ReplyLog replies;
    CPipeAccessor probe("StallProbe", &engine_test::ReplyLog::OnReply, &replies);
    probe.SetNotifyCallback(&engine_test::ReplyLog::OnNotify, &replies);
    ASSERT_TRUE(probe.Subscribe(CPipeAccessor::RM_REREC_FRAME_NOTIFY));
    ASSERT_TRUE(watchdog.Resume());
    std::optional<ReRecNotify_t> last;
    for (int frame = 0; frame < 40 && !last; ++frame) {
        ASSERT_TRUE(probe.ReRecSetFrame());
        while (const auto notice = replies.Take(CPipeAccessor::RM_REREC_FRAME_NOTIFY, 500ms)) {
            if (notice->As<ReRecNotify_t>().done != 0) last = notice->As<ReRecNotify_t>();
        }
    }
    ASSERT_TRUE(last.has_value()) << "the engine did not end its job";
    EXPECT_EQ(Folder(), std::vector<std::string>{});
    ASSERT_TRUE(probe.Unsubscribe(CPipeAccessor::RM_REREC_FRAME_NOTIFY));
    ctrl.Close();
}

}  // namespace
