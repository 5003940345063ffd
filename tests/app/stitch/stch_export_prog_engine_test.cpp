// The stitched-video export run against the real media engine: the progress dialog's worker
// takes every frame pair from the Decode queue, has the render thread draw it into the Encode
// queue and the engine writes the MP4.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/pipe/reply_decoder.h"
#include "app/render/decode_queue.h"
#include "app/render/expander_factory.h"
#include "app/render/render_thread.h"
#include "app/stitch/stch_export_dlg.h"
#include "app/stitch/stch_export_prog_dlg.h"
#include "app/stitch/stitch_export_settings.h"
#include "app/stitch/stitch_export_steps.h"
#include "common/base/text_util.h"
#include "common/ipc/decode_mbq.h"
#include "common/ipc/encode_mbq.h"
#include "common/ipc/map_buf_que_impl.h"
#include "common/ipc/queue_wait_end.h"
#include "platform/ipc/named_mutex.h"
#include "platform/base/process.h"
#include "platform/base/clock.h"
#include "platform/ui/testing/synthetic_input.h"
#include "resources/string_table.h"
#include "tests/app/render/render_test_stand_ins.h"
#include "tests/app/stitch/stitch_export_test_support.h"
#include "tests/common/ipc/consumer_side_hold.h"
#include "tests/common/ipc/queue_peek.h"
#include "tests/platform/base/stopped_process_watchdog.h"
#include "tests/platform/ui/ui_test_environment.h"

#ifndef ORVIKA_SERVER_PATH
#define ORVIKA_SERVER_PATH ORVIKA_TEST_BINARY_DIR "/bin/OrvikaServer"
#endif
#include "tests/engine/command/engine_session.h"
#include "tests/engine/test_media.h"

namespace fs = std::filesystem;
namespace synthetic = platform::ui::synthetic;
using stitch_export_test::PumpUntil;

namespace {

// The dequeues of the render thread's Decode queue in this test so far.
std::atomic<int> g_dequeues{0};
// The dequeue, counted from 1, that waits until the test asked for the stop (0: none). Its quit
// follows at once, and the engine announces at most the Decode queue's five pairs ahead of the
// worker: a run held there cannot end before its stop comes.
std::atomic<int> g_dequeue_held_for_stop{0};
std::atomic<bool> g_stop_asked{false};
// The engine is stopped (SIGSTOP) at that dequeue (0: never) once it holds none of the queues'
// locks: it filled the Decode queue, or, at the run's last pair, it has no pair left to write.
std::atomic<int> g_dequeue_pausing_engine{0};
std::atomic<bool> g_pausing_at_the_last_pair{false};
std::atomic<platform::ProcessId> g_engine_to_pause{0};
// The dequeue, counted from 1, that stands still until g_dequeue_released (0: none), as a worker
// held by a render thread that does not answer would; g_dequeue_holding tells that it does.
std::atomic<int> g_dequeue_standing_still{0};
std::atomic<bool> g_dequeue_holding{false};
std::atomic<bool> g_dequeue_released{false};

// A thread of its own that holds every delivery of the pipe reader from Take until Release: the
// engine's answers wait on their way, as when the engine does not answer while it goes on.
class DeliveryHold {
public:
    ~DeliveryHold() { Release(); }
    // Any thread; returns once the hold is taken (false when that did not come within 30 s).
    bool Take() {
        thread_ = std::thread([this] {
            auto delivery = CPipeAccessor::HoldDeliveriesForTesting();
            std::unique_lock<std::mutex> lock(mutex_);
            taken_ = delivery.owns_lock();
            wake_.notify_all();
            // Bounded, so that a case that never releases fails instead of hanging.
            if (!wake_.wait_for(lock, std::chrono::minutes(2), [this] { return released_; }))
                ADD_FAILURE() << "the deliveries were held past their bound";
        });
        std::unique_lock<std::mutex> lock(mutex_);
        return wake_.wait_for(lock, std::chrono::seconds(30), [this] { return taken_; });
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool taken_ = false;
    bool released_ = false;
    std::thread thread_;
};
// The dequeue, counted from 1, at which g_delivery_hold holds the engine's answers (0: none).
std::atomic<int> g_dequeue_holding_deliveries{0};
std::atomic<DeliveryHold*> g_delivery_hold{nullptr};
std::atomic<bool> g_deliveries_held{false};

// Bounded, so that a run that never gets there fails the test instead of hanging it.
template <typename Condition>
void WaitBriefly(Condition holds) {
    for (int waited = 0; waited < 30000 && !holds(); waited += 2) platform::SleepMs(2);
}

bool StoppedNow(platform::ProcessId engine) {
    kill(static_cast<pid_t>(engine), SIGSTOP);
    for (int waited = 0; waited < 10000; waited += 1) {
        const std::optional<platform::ProcessStatus> status = platform::ReadProcessStatus(engine);
        if (status && status->state == 'T') return true;
        platform::SleepMs(1);
    }
    return false;
}

// At a moment when the engine holds the state of neither queue: stopped inside one, it would hold
// every thread of this program that looks at that queue for good. Until then it is let go on and
// stopped again.
void PauseEngine(CMapBufQueImpl* decode, CMapBufQueImpl* encode) {
    const platform::ProcessId engine = g_engine_to_pause.exchange(0);
    if (engine == 0) return;
    for (int attempt = 0; attempt < 1000 && StoppedNow(engine); ++attempt) {
        if ((decode == nullptr || queue_test::PeekQueInfo(*decode)) && (encode == nullptr || queue_test::PeekQueInfo(*encode)))
            return;
        kill(static_cast<pid_t>(engine), SIGCONT);
        platform::SleepMs(attempt % 7);
    }
}

class SharedDecodeQueue : public IDecodeQueue {
public:
    explicit SharedDecodeQueue(uint32_t ownerId) : que_(ownerId), encode_(ownerId) {}
    uint8_t* BeginDeque(uint32_t* itemSize) override {
        const int dequeue = ++g_dequeues;
        if (dequeue == g_dequeue_held_for_stop.load()) WaitBriefly([] { return g_stop_asked.load(); });
        if (dequeue == g_dequeue_pausing_engine.load()) {
            // Also once it took every picture handed back so far: the pictures of the pairs it
            // announced still find room.
            const bool lastPair = g_pausing_at_the_last_pair.load();
            WaitBriefly([this, lastPair] {
                const QueInfo_t encoding = encode_.impl() ? encode_.impl()->getQueInfo() : QueInfo_t{0, 0, -1, -1};
                const QueInfo_t decoding = que_.impl() ? que_.impl()->getQueInfo() : QueInfo_t{0, 0, -1, -1};
                const bool notWriting = lastPair ? decoding.enqIdx == -1 : que_.isFull();
                return notWriting && encoding.num == 0 && encoding.deqIdx == -1;
            });
            PauseEngine(que_.impl(), encode_.impl());
        }
        if (dequeue == g_dequeue_holding_deliveries.load()) {
            if (DeliveryHold* hold = g_delivery_hold.load()) g_deliveries_held = hold->Take();
        }
        if (dequeue == g_dequeue_standing_still.load()) {
            g_dequeue_holding = true;
            // Bounded (a minute), so that a test that never releases it fails instead of hanging.
            for (int waited = 0; waited < 60000 && !g_dequeue_released.load(); waited += 2) platform::SleepMs(2);
            g_dequeue_holding = false;
        }
        return que_.BeginDeque(itemSize);
    }
    void EndDeque() override { que_.EndDeque(); }
    void Flush() override { que_.Flush(); }
    int Restructure(bool large) override { return que_.Restructure(large); }

private:
    CDecodeMBQ que_;
    CEncodeMBQ encode_;  // only looked at
};

// The progress dialog with a hook after each progress message it handled, its message boxes
// kept instead of shown, and a click on its button a while after the run's end for a dialog
// that would otherwise wait for one for ever.
class WatchedProgDlg : public CStchExportProgDlg {
public:
    static constexpr uintptr_t kSafetyClickTimer = 99;
    static constexpr uint32_t kSafetyClickMs = 30000;

    WatchedProgDlg(const StitchJob_t& job, platform::ui::Window* parent) : CStchExportProgDlg(job, parent) {
        SetShowWarning([this](const WarningParam_t& param, platform::ui::Window*) -> intptr_t {
            warnings.push_back(param);
            return 0;
        });
    }
    std::function<void(WatchedProgDlg&, bool done)> afterProgress;
    std::function<void(WatchedProgDlg&)> afterEnded;  // after the worker's end was handled
    std::function<void(WatchedProgDlg&)> afterInit;   // once the worker was started
    CStitchThread* Worker() { return m_pThread.get(); }
    bool OnInitDialog() override {
        const bool result = CStchExportProgDlg::OnInitDialog();
        if (afterInit) afterInit(*this);
        return result;
    }
    int progressCount = 0;
    std::vector<WarningParam_t> warnings;
    void SetEngineAnswerTimeout(uint32_t timeout_ms) { m_engineAnswerTimeoutMs = timeout_ms; }
    bool WorkerEndsWithin(uint32_t timeout_ms) { return !m_pThread || m_pThread->WaitForEnd(timeout_ms); }
    // Whether the worker reported within the time that it handed the run's last pair over (the
    // window need not have handled that report yet).
    bool LastPairHandedOverWithin(uint32_t timeout_ms) {
        for (uint32_t waited = 0; m_reports->completedPercent.load() == -1; waited += 2) {
            if (waited >= timeout_ms) return false;
            platform::SleepMs(2);
        }
        return true;
    }

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER && wParam == kSafetyClickTimer) {
            KillTimer(kSafetyClickTimer);
            PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            return 0;
        }
        const LRESULT result = CStchExportProgDlg::WindowProc(message, wParam, lParam);
        if (message == WM_STITCH_EXPORT_PROGRESS) {
            ++progressCount;
            if (wParam != 0 && IsWindow()) SetTimer(kSafetyClickTimer, kSafetyClickMs);
            if (afterProgress) afterProgress(*this, wParam != 0);
        }
        if (message == WM_STITCH_EXPORT_ENDED && afterEnded && IsWindow()) afterEnded(*this);
        return result;
    }
};

// A running engine with an open lens pair, and a render thread that draws each pair over the
// whole view (the projection itself is not what these tests are about).
class StitchExportRun : public ::testing::Test {
protected:
    void SetUp() override {
        resources::SetStringLanguage("en");
        stitch_export_test::UseOwnFolders();
        folder_ = stitch_export_test::Folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        early_ = test_media::SyncLensEarly(2);
        late_ = test_media::SyncLensLate(2);
        // The main program makes its Encode queue before it starts the engine.
        feeder_ = std::make_unique<engine_test::EncodeFeeder>();
        engine_ = std::make_unique<engine_test::EngineSession>(enginePrefix_);
        ASSERT_TRUE(engine_->connected());
        feeder_->SetPeer(engine_->enginePid());

        ASSERT_TRUE(OpenPair(early_, late_));

        ResetRenderParameters();
        savedFactory_ = GetDefaultExpanderFactory();
        SetDefaultExpanderFactory([](int32_t, int32_t) -> std::unique_ptr<CBaseExpander> {
            return std::make_unique<render_test::FullViewExpander>();
        });
        SetDecodeQueueFactory([](uint32_t ownerId) -> std::unique_ptr<IDecodeQueue> {
            return std::make_unique<SharedDecodeQueue>(ownerId);
        });
        ResetRenderThreadShutdownForTesting();
        CRenderThread* thread = GetRenderThread();
        ASSERT_NE(thread, nullptr);
        ASSERT_TRUE(thread->Start(nullptr));
        CRenderThread::SetWindow(&window_, nullptr, nullptr);
        SourceDesc_t desc;
        desc.frameKind = pair_.kind;
        desc.width = pair_.width;
        desc.height = pair_.height;
        for (int plane = 0; plane < 3; ++plane) desc.pitch[plane] = pair_.pitch[plane];
        // A lens pair, shown as the page's preview shows it (MagicFlat).
        CRenderThread::SetDualGlobalSource(1, &desc, nullptr);
        // The pair queued by the opening is the page's preview, not part of the export.
        CRenderThread::Send(RTM_FLUSH_DECODE_QUEUE, nullptr);

        platform::ui::CreateParams params;
        params.kind = platform::ui::WindowKind::TopLevel;
        params.rect = Rect::FromSize(100, 100, 800, 600);
        ASSERT_TRUE(parent_.CreateEx(params));
    }

    void TearDown() override {
        g_dequeue_held_for_stop = 0;
        g_stop_asked = false;
        g_dequeues = 0;
        g_dequeue_pausing_engine = 0;
        g_pausing_at_the_last_pair = false;
        g_engine_to_pause = 0;
        g_dequeue_standing_still = 0;
        g_dequeue_released = true;
        g_dequeue_holding_deliveries = 0;
        g_delivery_hold = nullptr;
        g_deliveries_held = false;
        ClearFrameQueuePeerLost();
        if (engine_ && engine_->enginePid() != 0) kill(static_cast<pid_t>(engine_->enginePid()), SIGCONT);
        DeleteRenderThread();
        SetDecodeQueueFactory({});
        SetDefaultExpanderFactory(savedFactory_);
        ResetRenderParameters();
        engine_.reset();
        feeder_.reset();
        parent_.DestroyWindow();
        platform::ui::UiApplication::ProcessPendingMessages();
    }

    bool OpenPair(const std::string& path0, const std::string& path1) {
        StitchInputs_t inputs{};
        CopyToWideField(path0, inputs.path0, kPipePathChars);
        CopyToWideField(path1, inputs.path1, kPipePathChars);
        inputs.offset0 = {0, 1};
        inputs.offset1 = {0, 1};
        const auto opened = engine_->Request(engine_->pipe().StitchSetInputFiles(inputs), CPipeAccessor::RM_STITCH_SET_INPUT_FILES);
        if (!opened) return false;
        pair_ = opened->As<StitchInputsResult_t>();
        return pair_.ok == 1;
    }

    StitchJob_t Job(const std::string& output, int64_t endNum, int64_t endDen, int32_t audio = 1, int64_t startNum = 0,
                    int64_t startDen = 1, uint32_t size = PackExportSize(256, 128)) {
        const std::optional<StitchJob_t> job =
            MakeStitchJob(output, {size, kExportCodecH264}, audio, 0, startNum, startDen, endNum, endDen);
        EXPECT_TRUE(job.has_value());
        return job.value_or(StitchJob_t{});
    }

    // Files the run left in its folder.
    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
        return names;
    }

    std::string enginePrefix_;  // shell code run before the engine (engine_test::StartEngine)
    std::string folder_;
    std::string early_, late_;
    std::unique_ptr<engine_test::EncodeFeeder> feeder_;
    std::unique_ptr<engine_test::EngineSession> engine_;
    StitchInputsResult_t pair_{};
    ExpanderFactory savedFactory_;
    render_test::PresentedWindow window_{256, 128};
    platform::ui::Window parent_;
};

TEST_F(StitchExportRun, WritesTheChosenSizeWithSoundAndTheSphericalBox) {
    const std::string output = folder_ + "stitched.mp4";
    WatchedProgDlg dialog(Job(output, 1, 20), &parent_);
    bool shot = false;
    std::vector<int> percents;
    dialog.afterProgress = [&](WatchedProgDlg& self, bool done) {
        percents.push_back(self.GetPercent());
        if (!shot && !done && self.GetPercent() > 0) {
            shot = true;
            EXPECT_EQ(self.GetButton().GetWindowText(), "STOP");
            EXPECT_EQ(self.GetWindowRect(), orvika_test::CentredOn(parent_.GetWindowRect(), {420, 210}));
            const platform::ui::Bitmap picture = self.Snapshot();
            EXPECT_EQ(picture.Width(), 420);
            EXPECT_TRUE(picture.SavePng(stitch_export_test::OutputDir() + "/stitch_export_progress_dialog.png"));
        }
        // The dialog waits for the user once the run ended.
        if (done) self.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    };
    int32_t modeDuring = -2;
    dialog.afterProgress = [&, inner = dialog.afterProgress](WatchedProgDlg& self, bool done) {
        if (self.progressCount == 1) CRenderThread::Send(RTM_GET_EXP_MODE, &modeDuring);
        inner(self, done);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(dialog.Succeeded());
    EXPECT_EQ(dialog.GetPercent(), 100);
    EXPECT_EQ(dialog.GetButton().GetWindowText(), "OK");
    EXPECT_TRUE(shot);
    // EqRect while the run draws, the preview's MagicFlat once the dialog closed.
    EXPECT_EQ(modeDuring, 0);
    int32_t modeAfter = -2;
    CRenderThread::Send(RTM_GET_EXP_MODE, &modeAfter);
    EXPECT_EQ(modeAfter, 1);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));

    ASSERT_TRUE(fs::exists(output));
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"stitched.mp4"});  // no temporary file left
    const auto video = test_media::ProbeVideo(output);
    EXPECT_EQ(video.at("width"), "256");
    EXPECT_EQ(video.at("height"), "128");
    // 600 frames a lens: a twentieth of them, every one drawn and handed back.
    EXPECT_EQ(video.at("nb_read_frames"), "30");
    EXPECT_NE(engine_test::Probe("-select_streams v:0 -show_streams", output).find("Spherical Mapping"), std::string::npos);
    EXPECT_EQ(engine_test::Probe("-select_streams a:0 -show_entries stream=sample_rate,channels -of default=nw=1:nk=1", output),
              "48000\n2");
    // The pictures are the drawn pairs (a test pattern), not empty items.
    const std::vector<uint8_t> first = test_media::ReferenceFrame(output, 0, "gray");
    ASSERT_EQ(first.size(), 256u * 128u);
    const auto [low, high] = std::minmax_element(first.begin(), first.end());
    EXPECT_GT(*high - *low, 100);
}

constexpr const char* kEarlierVideo = "the user's earlier video";

std::string Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The user's earlier file, unchanged, under `path`.
::testing::AssertionResult HoldsTheEarlierFile(const std::string& path) {
    if (!fs::exists(path)) return ::testing::AssertionFailure() << path << " is gone";
    const std::string text = Text(path);
    if (text == kEarlierVideo) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << " holds " << text.size() << " other bytes";
}

// STOP during the run: the window goes on answering while the engine ends the job, the dialog
// ends with IDCANCEL once it did, and the output name holds what it held before, a file of the
// user's included (the engine's end of a stopped job would otherwise put the part it had under
// that name), also when another program set that file's time during the run (a sync client, a
// file manager): a file that changed is not the run's to remove. Escape does nothing meanwhile.
TEST_F(StitchExportRun, StoppingLeavesTheOutputNameAsItWas) {
    enum class Before { kNothing, kEarlierFile, kEarlierFileTouchedDuringTheRun };
    for (const Before before : {Before::kNothing, Before::kEarlierFile, Before::kEarlierFileTouchedDuringTheRun}) {
        const bool earlierFile = before != Before::kNothing;
        SCOPED_TRACE(before == Before::kNothing       ? "no file before"
                     : before == Before::kEarlierFile ? "over an earlier file"
                                                      : "over an earlier file touched during the run");
        const std::string output = folder_ + "stopped.mp4";
        fs::remove(output);
        if (earlierFile) std::ofstream(output) << kEarlierVideo;
        // The third pair waits for the stop, which comes once the second one was shown.
        g_stop_asked = false;
        g_dequeue_held_for_stop = 3;
        WatchedProgDlg dialog(Job(output, 1, 1), &parent_);
        bool stopped = false;
        bool endedByItself = false;
        CStchExportProgDlg::State afterTheClick = CStchExportProgDlg::State::kEnded;
        dialog.afterProgress = [&](WatchedProgDlg& self, bool done) {
            // The end the worker reports after the stop (the frame it dropped) changes nothing.
            if (done) {
                if (!stopped) {
                    endedByItself = true;
                    self.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                }
                return;
            }
            if (self.progressCount == 1) {
                synthetic::KeyPress(self, VK_ESCAPE);
                platform::ui::UiApplication::ProcessPendingMessages();
            }
            if (!stopped && self.progressCount == 2) {
                stopped = true;
                if (before == Before::kEarlierFileTouchedDuringTheRun) {
                    EXPECT_EQ(::utimensat(AT_FDCWD, output.c_str(), nullptr, 0), 0);
                }
                synthetic::Click(self.GetButton(), {5, 5});
                afterTheClick = self.GetState();
                g_stop_asked = true;
            }
        };
        const intptr_t result = dialog.DoModal();
        g_dequeue_held_for_stop = 0;
        ASSERT_TRUE(stopped);
        ASSERT_FALSE(endedByItself);
        EXPECT_EQ(afterTheClick, CStchExportProgDlg::State::kStopping);
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_FALSE(dialog.IsDone());
        EXPECT_FALSE(dialog.Succeeded());
        EXPECT_TRUE(dialog.warnings.empty());
        if (earlierFile) {
            EXPECT_TRUE(HoldsTheEarlierFile(output));
            EXPECT_EQ(FolderEntries(), std::vector<std::string>{"stopped.mp4"});
        } else {
            EXPECT_FALSE(fs::exists(output));
            EXPECT_TRUE(FolderEntries().empty());
        }
    }
}

// STOP, the program's end, or both, handled only once the worker had handed the last pair over and
// ended (the window was busy until then): the engine had already put the new file over the earlier
// one, and said so. The dialog keeps that file and counts the run as made; after STOP it shows the
// run as finished and ends with OK.
TEST_F(StitchExportRun, AnEndThatComesAfterTheLastPairKeepsTheFinishedFile) {
    enum class End { kStop, kProgramsEnd, kStopThenProgramsEnd };
    const struct {
        const char* what;
        End end;
    } cases[] = {
        {"STOP", End::kStop},
        {"the program's end", End::kProgramsEnd},
        {"STOP, then the program's end", End::kStopThenProgramsEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string output = folder_ + "late.mp4";
        fs::remove(output);
        std::ofstream(output) << kEarlierVideo;
        WatchedProgDlg dialog(Job(output, 1, 20), &parent_);
        bool held = false;
        bool workerEnded = false;
        dialog.afterProgress = [&](WatchedProgDlg& self, bool) {
            if (held) return;
            held = true;
            // The window is busy with this report until the worker has reported the run's end and
            // ended: what it posted meanwhile waits.
            workerEnded = self.WorkerEndsWithin(60000);
            if (c.end != End::kProgramsEnd) synthetic::Click(self.GetButton(), {5, 5});
            if (c.end != End::kStop) self.EndForShutdown();
        };
        bool shownAsFinished = false;
        dialog.afterEnded = [&](WatchedProgDlg& self) {
            if (self.GetState() != CStchExportProgDlg::State::kDone) return;
            shownAsFinished = self.GetButton().GetWindowText() == "OK" && self.GetButton().IsWindowEnabled();
            synthetic::Click(self.GetButton(), {5, 5});
        };
        EXPECT_EQ(dialog.DoModal(), IDOK);
        ASSERT_TRUE(held);
        EXPECT_TRUE(workerEnded);
        EXPECT_TRUE(dialog.Succeeded());
        EXPECT_EQ(dialog.GetPercent(), 100);
        EXPECT_EQ(dialog.EndedForShutdown(), c.end != End::kStop);
        if (c.end == End::kStop) {
            EXPECT_TRUE(shownAsFinished);
        }
        EXPECT_TRUE(dialog.warnings.empty());
        EXPECT_TRUE(fs::exists(output)) << "neither the earlier file nor the new one is left";
        if (!fs::exists(output)) continue;
        EXPECT_NE(Text(output), kEarlierVideo);
        EXPECT_EQ(test_media::ProbeVideo(output).at("nb_read_frames"), "30");
        EXPECT_EQ(FolderEntries(), std::vector<std::string>{"late.mp4"});
    }
}

// STOP after the worker handed the last pair over, while the engine has not finished the file yet
// (here it cannot encode the pairs handed back until the test lets it) and before the window took
// in that the run went through: the STOP is a stop. The file the engine then finishes does not
// take the output's name, the earlier file stays byte for byte, and the dialog ends as cancelled
// without a word.
TEST_F(StitchExportRun, AStopAfterTheLastPairBeforeTheEngineFinishedTheFileKeepsNothing) {
    const std::string output = folder_ + "last.mp4";
    fs::remove(output);
    std::ofstream(output) << kEarlierVideo;
    // The run's two pairs fit the Encode queue's two items.
    CEncodeMBQ encode(static_cast<uint32_t>(getpid()));
    queue_test::ConsumerSideHold hold(encode.impl());
    ASSERT_TRUE(hold.Take());
    WatchedProgDlg dialog(Job(output, 1, 300), &parent_);
    bool stopped = false;
    bool lastPairHandedOver = false;
    CStchExportProgDlg::State afterTheClick = CStchExportProgDlg::State::kEnded;
    dialog.afterProgress = [&](WatchedProgDlg& self, bool) {
        if (stopped) return;
        stopped = true;
        // The window is busy with the first report until the worker has handed the last pair over.
        lastPairHandedOver = self.LastPairHandedOverWithin(60000);
        synthetic::Click(self.GetButton(), {5, 5});
        afterTheClick = self.GetState();
        hold.Release();  // the engine finishes its file now
    };
    const intptr_t result = dialog.DoModal();
    hold.Release();
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(lastPairHandedOver);
    EXPECT_EQ(afterTheClick, CStchExportProgDlg::State::kStopping);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(dialog.Succeeded());
    EXPECT_TRUE(dialog.warnings.empty());
    EXPECT_TRUE(HoldsTheEarlierFile(output));
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"last.mp4"});
}

// True when the progress face shows a line in the strip left of the percentage capsule (pixels
// other than the panel's there).
bool ShowsALineBesideThePercentage(CStchExportProgDlg& dialog) {
    const platform::ui::Bitmap face = dialog.Snapshot();
    int inked = 0;
    for (int y = 125; y < 155; ++y) {
        for (int x = 20; x < 345; ++x) {
            const platform::ui::Bgra pixel = face.GetPixel(x, y);
            if (pixel.r != 0x3C || pixel.g != 0x3C || pixel.b != 0x3C) ++inked;
        }
    }
    return inked > 50;
}

// The Decode queue's write lock is held when STOP is pressed (here by another thread, as by an
// engine stopped in the middle of a write; the engine's own next write waits for it too). The run's
// end waits for it nowhere: the worker's flush of the queue ends at the stop, the dialog says that
// it waits for the engine and ends, the worker ends, deleting the dialog returns, and the render
// thread goes on answering. Also when the program's end follows the STOP. A watchdog lets the lock
// go after a minute, which fails the case.
TEST_F(StitchExportRun, AStopWhileTheDecodeQueueIsHeldWaitsForNobody) {
    CDecodeMBQ decode(static_cast<uint32_t>(getpid()));
    ASSERT_NE(decode.impl(), nullptr);
    for (const bool programsEnd : {false, true}) {
        SCOPED_TRACE(programsEnd ? "STOP, then the program's end" : "STOP");
        const std::string output = folder_ + "held.mp4";
        fs::remove(output);
        std::ofstream(output) << kEarlierVideo;
        std::atomic<bool> holding{false};
        std::atomic<bool> letGo{false};
        std::atomic<bool> watchdogFired{false};
        std::thread holder;
        auto dialog = std::make_unique<WatchedProgDlg>(Job(output, 1, 1), &parent_);
        dialog->SetEngineAnswerTimeout(2000);
        bool stopped = false;
        bool lineWhileRunning = true;
        bool lineWhileWaiting = false;
        dialog->afterProgress = [&](WatchedProgDlg& self, bool done) {
            if (stopped || done || self.progressCount != 2) return;
            stopped = true;
            holder = std::thread([&] {
                if (decode.impl()->m_hMtxEnque->WaitFor(30000) != WAIT_OBJECT_0) return;
                holding = true;
                int waited_ms = 0;
                for (; waited_ms < 60000 && !letGo.load(); waited_ms += 2) platform::SleepMs(2);
                watchdogFired = !letGo.load();
                decode.impl()->m_hMtxEnque->Release();
            });
            WaitBriefly([&] { return holding.load(); });
            lineWhileRunning = ShowsALineBesideThePercentage(self);
            synthetic::Click(self.GetButton(), {5, 5});
            lineWhileWaiting = ShowsALineBesideThePercentage(self);
            if (programsEnd) self.EndForShutdown();
        };
        EXPECT_EQ(dialog->DoModal(), IDCANCEL);
        ASSERT_TRUE(stopped);
        EXPECT_TRUE(holding.load());
        EXPECT_FALSE(lineWhileRunning);
        EXPECT_TRUE(lineWhileWaiting) << "no line saying that the program waits for the engine";
        EXPECT_FALSE(dialog->Succeeded());
        // Neither the worker nor the deletion waits for the lock (generous bounds: both end at once).
        EXPECT_TRUE(dialog->WorkerEndsWithin(20000)) << "the worker waits for the Decode queue";
        dialog.reset();
        EXPECT_FALSE(watchdogFired.load()) << "the dialog's end waited for the Decode queue";
        int32_t mode = -2;
        EXPECT_TRUE(CRenderThread::Send(RTM_GET_EXP_MODE, &mode));
        EXPECT_EQ(mode, 1);
        letGo = true;
        holder.join();
        EXPECT_FALSE(watchdogFired.load());

        // The engine goes on and ends the job it was asked to stop: once it answered a later
        // request, it has, and nothing of the job took the output name.
        ASSERT_TRUE(engine_->Request(engine_->pipe().StitchClean(), CPipeAccessor::RM_STITCH_CLEAN));
        EXPECT_TRUE(HoldsTheEarlierFile(output));
        EXPECT_EQ(FolderEntries(), std::vector<std::string>{"held.mp4"});
        ASSERT_TRUE(OpenPair(early_, late_));
        CRenderThread::Send(RTM_FLUSH_DECODE_QUEUE, nullptr);
    }
}

// The program ends while the worker stands in a wait that is not the engine's (its dequeue, as
// behind a render thread that does not answer): the dialog ends, and deleting it returns while the
// worker still stands; the worker is deleted once it ended, and nothing of the run is kept.
TEST_F(StitchExportRun, DeletingTheDialogDoesNotWaitForAWorkerThatStandsStill) {
    const std::string output = folder_ + "standing.mp4";
    g_dequeue_released = false;
    g_dequeue_standing_still = 3;
    auto dialog = std::make_unique<WatchedProgDlg>(Job(output, 1, 1), &parent_);
    bool ended = false;
    dialog->afterProgress = [&](WatchedProgDlg& self, bool done) {
        if (ended || done || self.progressCount != 2) return;
        ended = true;
        WaitBriefly([] { return g_dequeue_holding.load(); });
        self.EndForShutdown();
    };
    EXPECT_EQ(dialog->DoModal(), IDCANCEL);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(g_dequeue_holding.load());
    dialog.reset();
    // The dequeue stands still for a minute unless released: the deletion came back before.
    EXPECT_TRUE(g_dequeue_holding.load()) << "deleting the dialog waited for the worker";
    EXPECT_EQ(CStitchThread::LeftToEnd(), 1);
    g_dequeue_released = true;
    WaitBriefly([] { return CStitchThread::LeftToEnd() == 0; });
    EXPECT_EQ(CStitchThread::LeftToEnd(), 0);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(FolderEntries().empty());
}

// The second lens's recording has no frame count of its own and sound that goes on after its
// picture, so its length in frames is over-estimated: the engine's last notice comes without a
// pair. The file then holds every pair there was and the run counts as finished.
TEST_F(StitchExportRun, InputsEndingBeforeTheCountedRangeFinishTheRun) {
    // Matroska keeps no frame count; the engine takes lens recordings by their ".mp4" name.
    const std::string matroska = test_media::Clip(
        "lens_short_picture.mkv", "-f lavfi -i testsrc2=s=64x64:r=30:d=19 -f lavfi -i anoisesrc=d=22:r=48000 -map 0:v -map 1:a "
                                  "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 2");
    const std::string shortLens = folder_ + "lens_short_picture.mp4";
    fs::copy_file(matroska, shortLens);
    ASSERT_TRUE(OpenPair(early_, shortLens));
    CRenderThread::Send(RTM_FLUSH_DECODE_QUEUE, nullptr);

    // From 90 % of the 600 frames counted (660 estimated, 570 there): 30 pairs exist of 60.
    const std::string output = folder_ + "short.mp4";
    WatchedProgDlg dialog(Job(output, 1, 1, 0, 90, 100), &parent_);
    dialog.afterProgress = [&](WatchedProgDlg& self, bool done) {
        if (done) self.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(dialog.Succeeded());
    EXPECT_EQ(dialog.GetPercent(), 100);
    ASSERT_TRUE(fs::exists(output));
    const int written = std::atoi(test_media::ProbeVideo(output).at("nb_read_frames").c_str());
    EXPECT_GT(written, 10);
    EXPECT_LT(written, 60);
}

// The page's steps around a finished run: the project remembers the choices, the file goes to
// the page's upload step (not when the program's end closed the dialog), the preview is sought
// back to the knob.
TEST_F(StitchExportRun, PageStepsHandTheFinishedFileOn) {
    ProjectFileData_t project;
    project.output.sizeIndex = 2;  // 1920 x 960: not offered for 64-pixel lenses
    project.output.audioTrack = 0;
    StitchExportPage_t page;
    page.parent = &parent_;
    page.project = &project;
    page.sourceWidthA = page.sourceWidthB = 64;
    page.inMarker = 10;
    page.outMarker = 12;
    page.knob = 11;
    page.barMax = 200;
    page.viewClientSize = {640, 320};
    std::vector<std::string> uploaded;
    std::vector<std::pair<int64_t, int64_t>> seeks;
    page.uploadExportedFile = [&](const StitchExportUpload_t& upload, const std::string& path) {
        EXPECT_EQ(upload.upload, 0);  // no stored account here
        uploaded.push_back(path);
    };
    page.seekPreview = [&](int64_t position, int64_t maximum) { seeks.emplace_back(position, maximum); };

    const std::string output = folder_ + "page.mp4";
    StitchExportDialogs_t dialogs = ModalStitchExportDialogs();
    dialogs.effectActive = [] { return true; };
    dialogs.settings = [&](CStchExportDlg& settings) {
        EXPECT_TRUE(settings.Create());
        EXPECT_EQ(settings.GetSizeList().GetCount(), 1);
        settings.GetFileEdit().SetText(output);
        synthetic::Click(settings.GetOkButton(), {5, 5});
        return IDOK;
    };
    // Ended with the button, then by the program's end: that keeps the file but starts no upload.
    for (const bool byTheProgramsEnd : {false, true}) {
        SCOPED_TRACE(byTheProgramsEnd ? "ended by the program's end" : "ended with the button");
        uploaded.clear();
        seeks.clear();
        fs::remove(output);
        dialogs.progress = [&](CStchExportProgDlg& progress) -> intptr_t {
            EXPECT_TRUE(progress.Create());
            EXPECT_TRUE(PumpUntil([&] { return progress.IsDone(); }));
            const bool done = progress.IsDone();
            if (byTheProgramsEnd) progress.EndForShutdown();
            else synthetic::Click(progress.GetButton(), {5, 5});
            // The dialog ends once the engine finished the file.
            EXPECT_TRUE(PumpUntil([&] { return !progress.IsWindow(); }));
            EXPECT_TRUE(progress.Succeeded());
            return done ? IDOK : IDCANCEL;
        };
        EXPECT_EQ(RunStitchedVideoExportSteps(page, dialogs), IDOK);
        EXPECT_EQ(uploaded, byTheProgramsEnd ? std::vector<std::string>{} : std::vector<std::string>{output});
        ASSERT_EQ(seeks.size(), 1u);
        EXPECT_EQ(seeks[0], std::make_pair(int64_t{11}, int64_t{200}));
        EXPECT_EQ(project.output.sizeIndex, 4);
        EXPECT_EQ(project.output.audioTrack, 0);
        EXPECT_EQ(project.output.outputFileName.value_or(""), output);
        ASSERT_TRUE(fs::exists(output));
        const auto video = test_media::ProbeVideo(output);
        EXPECT_EQ(video.at("width"), "720");
        EXPECT_EQ(video.at("height"), "360");
        EXPECT_EQ(video.at("nb_read_frames"), "6");  // 2 % of 600 frames, from 5 %
    }
}

// The engine refuses the start (no lens pair open): the run ends at once, is told with the
// general failure, and the dialog ends by itself; the page neither uploads nor keeps a file.
TEST_F(StitchExportRun, ARefusedStartIsToldAndNothingIsUploaded) {
    ASSERT_TRUE(engine_->Request(engine_->pipe().StitchClean(), CPipeAccessor::RM_STITCH_CLEAN));
    const std::string output = folder_ + "refused.mp4";

    ProjectFileData_t project;
    project.output.outputFileName = output;
    project.output.sizeIndex = 4;
    project.output.audioTrack = -1;
    StitchExportPage_t page;
    page.parent = &parent_;
    page.project = &project;
    page.sourceWidthA = page.sourceWidthB = 64;
    page.inMarker = 0;
    page.outMarker = page.barMax = 100;
    page.viewClientSize = {640, 320};
    int uploads = 0;
    int seeks = 0;
    page.uploadExportedFile = [&](const StitchExportUpload_t&, const std::string&) { ++uploads; };
    page.seekPreview = [&](int64_t, int64_t) { ++seeks; };

    StitchExportDialogs_t dialogs = ModalStitchExportDialogs();
    dialogs.effectActive = [] { return false; };
    dialogs.settings = [&](CStchExportDlg& settings) {
        EXPECT_TRUE(settings.Create());
        EXPECT_EQ(settings.GetFileEdit().GetText(), output);
        synthetic::Click(settings.GetOkButton(), {5, 5});
        return IDOK;
    };
    std::vector<WarningParam_t> warnings;
    dialogs.warning = [&](const WarningParam_t& param, platform::ui::Window*) -> intptr_t {
        warnings.push_back(param);
        return 0;
    };
    dialogs.progress = [&](CStchExportProgDlg& progress) -> intptr_t {
        EXPECT_TRUE(progress.Create());
        // No click: the failure is told and the dialog ends.
        EXPECT_TRUE(PumpUntil([&] { return !progress.IsWindow(); }));
        EXPECT_EQ(progress.GetPercent(), -1);
        EXPECT_FALSE(progress.Succeeded());
        return progress.IsDone() ? IDOK : IDCANCEL;
    };
    EXPECT_EQ(RunStitchedVideoExportSteps(page, dialogs), IDOK);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].caption, "Error");
    EXPECT_EQ(warnings[0].message, "An unknown error occurs.");
    EXPECT_EQ(uploads, 0);
    EXPECT_EQ(seeks, 1);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(project.output.sizeIndex, 4);
    EXPECT_EQ(project.output.audioTrack, -1);
}

// An output whose folder takes no files (a regular file stands where the folder should be): the
// engine refuses the job, and the user is told which folder cannot be written; no "-1 %", no
// "OK" waiting for a click.
TEST_F(StitchExportRun, AFolderThatCannotBeWrittenIsNamed) {
    const std::string blocker = folder_ + "not_a_folder";
    std::ofstream(blocker) << "a file";
    WatchedProgDlg dialog(Job(blocker + "/stitched.mp4", 1, 20), &parent_);
    EXPECT_EQ(dialog.DoModal(), IDOK);  // the run ended (as a failure) before any click
    EXPECT_FALSE(dialog.Succeeded());
    ASSERT_EQ(dialog.warnings.size(), 1u);
    EXPECT_EQ(dialog.warnings[0].message, "The folder \"" + blocker + "\" cannot be written. Choose another folder.");
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"not_a_folder"});
}

// The engine is killed during the run: the run ends as failed without a click, and an earlier file
// under the output name stays. The pipe learns of the engine's end before the run's failed end
// arrives, so the dialog adds no box of its own: the main window tells that the engine stopped
// working and ends the program.
TEST_F(StitchExportRun, AnEngineThatDiesEndsTheRunAsFailed) {
    const std::string output = folder_ + "killed.mp4";
    std::ofstream(output) << kEarlierVideo;
    WatchedProgDlg dialog(Job(output, 1, 1), &parent_);
    bool killed = false;
    dialog.afterProgress = [&](WatchedProgDlg& self, bool done) {
        if (!done && !killed && self.progressCount == 2) {
            killed = true;
            kill(static_cast<pid_t>(engine_->enginePid()), SIGKILL);
        }
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    ASSERT_TRUE(killed);
    EXPECT_TRUE(FrameQueuePeerLost());
    ClearFrameQueuePeerLost();
    EXPECT_FALSE(dialog.Succeeded());
    EXPECT_EQ(dialog.GetPercent(), -1);
    EXPECT_TRUE(dialog.warnings.empty());
    EXPECT_TRUE(HoldsTheEarlierFile(output));
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"killed.mp4"});  // nor its part file
}

// The engine stands still before it answered the start, then dies: the end the main program gives
// every stitched export when its engine is gone ends the run as failed at once, without a click
// (before any answer of the engine came, there is no run of its own to wait for).
TEST_F(StitchExportRun, AnEngineLostBeforeItAnsweredTheStartEndsTheRun) {
    const std::string output = folder_ + "never_started.mp4";
    CDecodeMBQ decode(static_cast<uint32_t>(getpid()));
    CEncodeMBQ encode(static_cast<uint32_t>(getpid()));
    const platform::ProcessId engine = engine_->enginePid();
    const orvika_test::StoppedProcessWatchdog watchdog(static_cast<pid_t>(engine));
    g_engine_to_pause = engine;
    PauseEngine(decode.impl(), encode.impl());
    ASSERT_EQ(orvika_test::ProcessState(static_cast<pid_t>(engine)), 'T');
    WatchedProgDlg dialog(Job(output, 1, 20), &parent_);
    dialog.afterInit = [&](WatchedProgDlg& self) {
        WaitBriefly([&] { return self.Worker()->accessor().StitchJobId() != kStitchJobNone; });
        kill(static_cast<pid_t>(engine), SIGKILL);
        // A click a while later, for a run that would wait for one for ever.
        self.SetTimer(WatchedProgDlg::kSafetyClickTimer, WatchedProgDlg::kSafetyClickMs);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);  // ended (as a failure) before any click
    EXPECT_TRUE(FrameQueuePeerLost());
    ClearFrameQueuePeerLost();
    EXPECT_FALSE(dialog.Succeeded());
    EXPECT_EQ(dialog.GetPercent(), -1);
    EXPECT_EQ(dialog.progressCount, 1);
    EXPECT_TRUE(dialog.warnings.empty());  // the program's window tells of the lost engine
    EXPECT_TRUE(FolderEntries().empty());
}

// The same with an engine that writes into smallDisk_ as into a small disk of its own (a tmpfs that
// only the engine sees, with the mount options of the test's parameter): for the dialog, which
// looks at that folder from this process, it has all the room of the test's disk, as a disk has
// once the engine deleted the part file that filled it.
class StitchExportRunOnASmallDisk : public StitchExportRun, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        const std::string suite = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
        smallDisk_ = stitch_export_test::Folder(suite.substr(0, suite.find('/')) + "_small_disk");
        enginePrefix_ = engine_test::OnASmallDisk(smallDisk_, GetParam());
        if (enginePrefix_.empty()) GTEST_SKIP() << "no user and mount namespaces here";
        StitchExportRun::SetUp();
    }
    void TearDown() override {
        if (!enginePrefix_.empty()) StitchExportRun::TearDown();
    }

    std::string smallDisk_;  // ends with '/'
};

// The engine cannot begin the file, or the run fills the disk and the engine's end of the job gives
// the room back: either way the folder the dialog looks at afterwards has room. The engine tells
// why the job failed, so the user still reads that the disk is full, with the folder named; the
// dialog ends without a click and leaves the earlier file under the output name as it was.
TEST_P(StitchExportRunOnASmallDisk, IsToldAsFullThoughTheFolderHasRoom) {
    const std::string output = smallDisk_ + "stitched.mp4";
    std::ofstream(output) << kEarlierVideo;
    WatchedProgDlg dialog(Job(output, 1, 1), &parent_);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_FALSE(dialog.Succeeded());
    EXPECT_EQ(dialog.GetPercent(), -1);
    ASSERT_EQ(dialog.warnings.size(), 1u);
    EXPECT_EQ(dialog.warnings[0].message, "The disk holding the folder \"" + smallDisk_.substr(0, smallDisk_.size() - 1) +
                                              "\" is full. Free some space or choose another folder.");
    EXPECT_TRUE(HoldsTheEarlierFile(output));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(smallDisk_)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"stitched.mp4"});
}

INSTANTIATE_TEST_SUITE_P(NoRoomForTheFile, StitchExportRunOnASmallDisk, ::testing::Values("size=64k,nr_inodes=1"));
INSTANTIATE_TEST_SUITE_P(TheRunFillsTheDisk, StitchExportRunOnASmallDisk, ::testing::Values("size=64k"));

// Stops the engine (SIGSTOP) while it reads an item of the Encode queue, at one of its next reads;
// false when it could not be caught so.
bool PauseEngineReadingAnEncodeItem(platform::ProcessId engine, CMapBufQueImpl& encode) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (encode.getQueInfo().deqIdx == -1 && std::chrono::steady_clock::now() < until) {
        }
        if (!StoppedNow(engine)) return false;
        // Not while it holds the queue's state, which it would hold for good.
        if (const std::optional<QueInfo_t> state = queue_test::PeekQueInfo(encode); state && state->deqIdx != -1)
            return true;
        kill(static_cast<pid_t>(engine), SIGCONT);
    }
    return false;
}

// The engine stops answering (SIGSTOP) while the dialog waits for it to end the job: STOP during
// the run (the engine stopped between two pairs, or while it reads the Encode item the worker's
// next picture goes to), and OK once every pair went out but before the engine finished the file.
// The window goes on answering and says that it waits for the engine; past the limit the dialog
// gives up, says so and ends, its worker ends at once, and the output name keeps the user's
// earlier file, also once the engine goes on and ends the job.
TEST_F(StitchExportRun, AnEngineThatDoesNotAnswerIsGivenUpOn) {
    enum class Pause { kBetweenPairs, kReadingTheNextEncodeItem, kAfterTheLastPair };
    struct Case {
        const char* what;
        Pause pause;
        intptr_t result;
        CStchExportProgDlg::State waiting;
    };
    const Case cases[] = {
        {"STOP during the run", Pause::kBetweenPairs, IDCANCEL, CStchExportProgDlg::State::kStopping},
        {"STOP while the engine holds the next Encode item", Pause::kReadingTheNextEncodeItem, IDCANCEL,
         CStchExportProgDlg::State::kStopping},
        {"OK before the file was finished", Pause::kAfterTheLastPair, IDOK, CStchExportProgDlg::State::kFinishing},
    };
    CEncodeMBQ encode(static_cast<uint32_t>(getpid()));
    ASSERT_NE(encode.impl(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const orvika_test::StoppedProcessWatchdog watchdog(static_cast<pid_t>(engine_->enginePid()));
        const std::string output = folder_ + "given_up.mp4";
        fs::remove(output);
        std::ofstream(output) << kEarlierVideo;
        g_engine_to_pause = engine_->enginePid();
        if (c.pause == Pause::kBetweenPairs) g_dequeue_pausing_engine = 3;
        if (c.pause == Pause::kAfterTheLastPair) {
            // A fiftieth of 600 frames: the twelfth pair is the last.
            g_dequeue_pausing_engine = g_dequeues.load() + 12;
            g_pausing_at_the_last_pair = true;
        }
        const uint32_t size = c.pause == Pause::kReadingTheNextEncodeItem ? PackExportSize(1920, 960) : PackExportSize(256, 128);
        auto dialog = std::make_unique<WatchedProgDlg>(Job(output, 1, c.pause == Pause::kAfterTheLastPair ? 50 : 1, 1, 0, 1, size),
                                                       &parent_);
        dialog->SetEngineAnswerTimeout(1500);
        bool clicked = false;
        bool heldTheNextItem = false;
        bool waitShown = false;
        CStchExportProgDlg::State afterTheClick = CStchExportProgDlg::State::kEnded;
        dialog->afterProgress = [&](WatchedProgDlg& self, bool done) {
            const bool now = c.pause == Pause::kAfterTheLastPair ? done : (!done && self.progressCount == 3);
            if (clicked || !now) return;
            clicked = true;
            if (c.pause == Pause::kReadingTheNextEncodeItem) {
                ASSERT_TRUE(PauseEngineReadingAnEncodeItem(engine_->enginePid(), *encode.impl()));
                // The worker goes on with the pairs already announced until its next picture
                // would go to the item the engine reads.
                WaitBriefly([&] {
                    const QueInfo_t info = encode.impl()->getQueInfo();
                    const int16_t length = encode.impl()->getQueSize();
                    return info.num > 0 && info.num < length && (info.head + info.num) % length == info.deqIdx;
                });
                const QueInfo_t info = encode.impl()->getQueInfo();
                heldTheNextItem = (info.head + info.num) % encode.impl()->getQueSize() == info.deqIdx;
            }
            synthetic::Click(self.GetButton(), {5, 5});
            afterTheClick = self.GetState();
            waitShown = ShowsALineBesideThePercentage(self);
        };
        const intptr_t result = dialog->DoModal();
        g_dequeue_pausing_engine = 0;
        g_pausing_at_the_last_pair = false;
        ASSERT_TRUE(clicked);
        if (c.pause == Pause::kReadingTheNextEncodeItem) {
            EXPECT_TRUE(heldTheNextItem);
        }
        EXPECT_EQ(afterTheClick, c.waiting);
        EXPECT_TRUE(waitShown) << "no line saying that the program waits for the engine";
        EXPECT_EQ(result, c.result);
        EXPECT_FALSE(dialog->Succeeded());
        ASSERT_EQ(dialog->warnings.size(), 1u);
        EXPECT_EQ(dialog->warnings[0].message,
                  "The media engine (OrvikaServer) did not answer in time. The export was ended and nothing of it was kept.");
        // The worker does not wait for the stopped engine either (a generous bound: it ends at once).
        const bool workerEnded = dialog->WorkerEndsWithin(30000);
        EXPECT_TRUE(workerEnded) << "the worker waits for the stopped engine";
        if (!workerEnded) kill(static_cast<pid_t>(engine_->enginePid()), SIGCONT);
        dialog.reset();
        EXPECT_TRUE(HoldsTheEarlierFile(output));

        // The engine goes on and ends the job it was asked to stop: once it answered a later
        // request, it has, and nothing of the job took the output name.
        kill(static_cast<pid_t>(engine_->enginePid()), SIGCONT);
        ASSERT_TRUE(engine_->Request(engine_->pipe().StitchClean(), CPipeAccessor::RM_STITCH_CLEAN));
        EXPECT_TRUE(HoldsTheEarlierFile(output));
        EXPECT_EQ(FolderEntries(), std::vector<std::string>{"given_up.mp4"});
        ASSERT_TRUE(OpenPair(early_, late_));
        CRenderThread::Send(RTM_FLUSH_DECODE_QUEUE, nullptr);
    }
}

// OK once every pair went out, and the engine finishes the file (the new file takes the place of
// the user's earlier one) but its answer does not come: after the limit the dialog keeps that whole
// file and ends as a run that was made, without a message.
TEST_F(StitchExportRun, AGiveUpAfterTheEngineFinishedTheFileKeepsIt) {
    const std::string output = folder_ + "finished.mp4";
    std::ofstream(output) << kEarlierVideo;
    struct stat before {};
    ASSERT_EQ(::stat(output.c_str(), &before), 0);
    DeliveryHold hold;
    g_delivery_hold = &hold;
    // A fiftieth of 600 frames: the twelfth pair is the last; the engine's answers are held from it on.
    g_dequeue_holding_deliveries = g_dequeues.load() + 12;
    WatchedProgDlg dialog(Job(output, 1, 50), &parent_);
    dialog.SetEngineAnswerTimeout(1500);
    bool replaced = false;
    CStchExportProgDlg::State afterTheClick = CStchExportProgDlg::State::kEnded;
    dialog.afterProgress = [&](WatchedProgDlg& self, bool done) {
        if (!done || afterTheClick != CStchExportProgDlg::State::kEnded) return;
        synthetic::Click(self.GetButton(), {5, 5});
        afterTheClick = self.GetState();
        WaitBriefly([&] {
            struct stat now {};
            return ::stat(output.c_str(), &now) == 0 && now.st_ino != before.st_ino;
        });
        struct stat now {};
        replaced = ::stat(output.c_str(), &now) == 0 && now.st_ino != before.st_ino;
    };
    const intptr_t result = dialog.DoModal();
    hold.Release();
    g_dequeue_holding_deliveries = 0;
    g_delivery_hold = nullptr;
    EXPECT_TRUE(g_deliveries_held.load());
    EXPECT_EQ(afterTheClick, CStchExportProgDlg::State::kFinishing) << "the engine's answer came";
    EXPECT_TRUE(replaced) << "the engine did not finish the file";
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(dialog.Succeeded());
    EXPECT_EQ(dialog.GetPercent(), 100);
    EXPECT_TRUE(dialog.warnings.empty());
    EXPECT_TRUE(dialog.WorkerEndsWithin(30000));
    ASSERT_TRUE(fs::exists(output)) << "neither the earlier file nor the new one is left";
    EXPECT_NE(Text(output), kEarlierVideo);
    EXPECT_EQ(test_media::ProbeVideo(output).at("nb_read_frames"), "12");
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"finished.mp4"});
}

// Frame notices of another run (a dialog gave up on an engine that stood still, and the engine went
// on) are neither drawn as this run's pairs nor taken as its end, here before the engine answered
// this run's STITCH_START. The run makes exactly its own pairs.
TEST_F(StitchExportRun, NoticesOfAnotherRunAreLeftAlone) {
    const std::string output = folder_ + "own.mp4";
    DeliveryHold hold;
    ASSERT_TRUE(hold.Take());  // the engine's answer to this run's start waits until the notices came
    WatchedProgDlg dialog(Job(output, 1, 20), &parent_);
    dialog.afterInit = [&](WatchedProgDlg& self) {
        WaitBriefly([&] { return self.Worker()->accessor().StitchJobId() != kStitchJobNone; });
        const int32_t another = self.Worker()->accessor().StitchJobId() + 1000;
        // A pair of the other run, then its end, as the pipe reader hands them over.
        for (const StitchNotify_t notice : {StitchNotify_t{1, 40, 0, another}, StitchNotify_t{1, 100, 1, another}}) {
            auto* object = static_cast<StitchNotify_t*>(std::calloc(1, sizeof(StitchNotify_t)));
            *object = notice;
            if (CStitchThread::StitchThreadReplyCallback(CPipeAccessor::RM_STITCH_FRAME_NOTIFY, object, self.Worker()) == 0)
                FreeReplyObject(object);
        }
        hold.Release();
    };
    dialog.afterProgress = [](WatchedProgDlg& self, bool done) {
        if (done) self.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    hold.Release();
    EXPECT_TRUE(dialog.Succeeded());
    EXPECT_TRUE(dialog.warnings.empty());
    ASSERT_TRUE(fs::exists(output));
    // 600 frames a lens: a twentieth of them, each drawn once.
    EXPECT_EQ(test_media::ProbeVideo(output).at("nb_read_frames"), "30");
}

// A run given up while the engine did not answer its start (the engine went on, but its answers
// stood still on their way), then a new run started before they came: the earlier run's answer to
// its start and its notices come first once they go on, and none of them is the new run's. The new
// run is started by its own answer, draws its own pairs only and ends as made, with all of them.
TEST_F(StitchExportRun, AnEarlierRunsLateStartIsNotANewRunsStart) {
    const std::string givenUp = folder_ + "given_up.mp4";
    const std::string output = folder_ + "own.mp4";
    CDecodeMBQ decode(static_cast<uint32_t>(getpid()));
    ASSERT_NE(decode.impl(), nullptr);
    DeliveryHold hold;
    ASSERT_TRUE(hold.Take());
    // The earlier run is stopped once the engine has announced as many of its pairs as the Decode
    // queue holds (their notices wait behind its start's answer); no answer comes, and it is given
    // up on. It is deleted only once the answers went on (its end withdraws from the pipe, which
    // waits for them).
    auto earlier = std::make_unique<WatchedProgDlg>(Job(givenUp, 1, 20), &parent_);
    earlier->SetEngineAnswerTimeout(1500);
    bool announced = false;
    earlier->afterInit = [&](WatchedProgDlg& self) {
        WaitBriefly([&] { return decode.isFull(); });
        announced = decode.isFull();
        self.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    };
    EXPECT_EQ(earlier->DoModal(), IDCANCEL);
    ASSERT_TRUE(announced) << "the engine announced no pair of the earlier run";
    EXPECT_EQ(earlier->progressCount, 0);
    ASSERT_EQ(earlier->warnings.size(), 1u);
    EXPECT_EQ(earlier->warnings[0].message,
              "The media engine (OrvikaServer) did not answer in time. The export was ended and nothing of it was kept.");
    EXPECT_TRUE(earlier->WorkerEndsWithin(30000));

    // The answers go on once the new run's start was sent.
    WatchedProgDlg dialog(Job(output, 1, 20), &parent_);
    dialog.afterInit = [&](WatchedProgDlg& self) {
        WaitBriefly([&] { return self.Worker()->accessor().StitchJobId() != kStitchJobNone; });
        hold.Release();
    };
    std::vector<int> percents;
    dialog.afterProgress = [&](WatchedProgDlg& self, bool done) {
        percents.push_back(self.GetPercent());
        if (done) self.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    hold.Release();
    earlier.reset();
    EXPECT_TRUE(dialog.Succeeded());
    EXPECT_EQ(dialog.GetPercent(), 100);
    EXPECT_TRUE(dialog.warnings.empty());
    // One report for the answer to its start and one for each of its notices: its 30 pairs.
    EXPECT_EQ(dialog.progressCount, 30);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    ASSERT_TRUE(fs::exists(output));
    // 600 frames a lens: a twentieth of them, each drawn once.
    EXPECT_EQ(test_media::ProbeVideo(output).at("nb_read_frames"), "30");
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"own.mp4"});  // nothing of the given-up run
}

}  // namespace
