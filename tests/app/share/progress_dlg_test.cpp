// The join and create-video progress dialogs against a scripted engine on the real pipes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/share/create_vid_prog_dlg.h"
#include "app/share/join_vid_prog_dlg.h"
#include "app/share/merge_progress_view.h"
#include "app/share/merge_warning.h"
#include "common/base/debug_log.h"
#include "common/base/text_util.h"
#include "common/handoff/create_vid_bridge.h"
#include "platform/base/pending_file.h"
#include "platform/base/process.h"
#include "platform/ui/testing/synthetic_input.h"
#include "resources/string_table.h"
#include "tests/app/share/share_test_support.h"
#include "tests/app/pipe/fake_engine.h"
#include "tests/platform/ui/shown_texts.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace synthetic = platform::ui::synthetic;
using orvika_test::Pump;
using platform::ui::Bgra;
using share_test::PumpUntil;

namespace {

int NoReply(int, void*, void*) { return 0; }

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TestJoinDlg : public CJoinVidProgDlg {
public:
    using CJoinVidProgDlg::CJoinVidProgDlg;
    std::vector<WarningParam_t> warnings;
    int progressPaints = 0;
    int noticesHandled = 0;
    // Runs while a message shows, as the message's own loop would deliver what comes meanwhile.
    std::function<void(TestJoinDlg&)> duringWarning;
    void SetAbortTimeout(uint32_t ms) { m_abortTimeoutMs = ms; }

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        const LRESULT result = CJoinVidProgDlg::WindowProc(message, wParam, lParam);
        if (message == WM_JOIN_NOTIFY) ++noticesHandled;
        return result;
    }

protected:
    intptr_t showWarning(const WarningParam_t& param) override {
        warnings.push_back(param);
        if (duringWarning) duringWarning(*this);
        return 0;
    }
    void invalidateProgress() override {
        ++progressPaints;
        CJoinVidProgDlg::invalidateProgress();
    }
};

class TestCreateDlg : public CCreateVidProgDlg {
public:
    using CCreateVidProgDlg::CCreateVidProgDlg;
    int progressPaints = 0;
    std::vector<WarningParam_t> warnings;
    bool showedFinish = false;
    void SetAbortTimeout(uint32_t ms) { m_abortTimeoutMs = ms; }

protected:
    intptr_t showWarning(const WarningParam_t& param) override {
        warnings.push_back(param);
        showedFinish = showedFinish || GetCancelButton().GetWindowText() == "Finish";
        return 0;
    }
    void invalidateProgress() override {
        ++progressPaints;
        CCreateVidProgDlg::invalidateProgress();
    }
};

// Scripted engine: answers the handshake, FCMB_START with `fcmbResult` when `answerFcmb`, and
// CREATE_VIDEO_START (the job taken up) when `answerCreateStart`;
// it ends, as a crashed engine would, on the request `endsOn` (a join's FCMB_START when
// `endsOnJoin`).
struct Script {
    bool answerFcmb = true;
    bool answerCreateStart = true;
    int32_t fcmbResult = 0;
    int32_t endsOn = -1;
    bool endsOnJoin = false;
};

class ProgressDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        resources::SetStringLanguage("en");
        share_test::UseOwnFolders();
        CPipeAccessor::SetPendingWaitTurnForTesting(2);
        folder_ = share_test::Folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        platform::ui::CreateParams params;
        params.kind = platform::ui::WindowKind::TopLevel;
        params.rect = Rect::FromSize(100, 100, 800, 600);
        ASSERT_TRUE(parent_.CreateEx(params));
        engine_ = std::make_unique<FakeEngine>(pid_, [this](const PipeMsg_t& request, FakeEngine& engine) {
            if (request.id == script_.endsOn && (!script_.endsOnJoin || Fcmb(request).mode == 2)) {
                engine.EndNow();
            } else if (request.id == GET_FM_NAME || request.id == EXIT) {
                engine.Send(FakeEngine::Reply(request));
            } else if (request.id == CREATE_VIDEO_START && script_.answerCreateStart) {
                PipeMsg_t reply = FakeEngine::Reply(request);
                const int32_t takenUp = 1;
                std::memcpy(reply.body, &takenUp, sizeof takenUp);
                engine.Send(reply);
            } else if (request.id == FCMB_START && script_.answerFcmb) {
                PipeMsg_t reply = FakeEngine::Reply(request);
                std::memcpy(reply.body, &script_.fcmbResult, sizeof(int32_t));
                engine.Send(reply);
            }
        });
        main_ = std::make_unique<CPipeAccessor>("MainWnd", &NoReply, nullptr);
        ASSERT_TRUE(main_->Connect(pid_));
        ASSERT_TRUE(engine_->WaitForRequests(1));
    }
    void TearDown() override {
        main_.reset();    // the last accessor: the pipes close and the fake engine ends
        engine_.reset();
        parent_.DestroyWindow();
        Pump();
        CPipeAccessor::SetPendingWaitTurnForTesting(0);
    }

    // Requests of one identifier, in order.
    std::vector<PipeMsg_t> Requests(int32_t id) {
        std::vector<PipeMsg_t> found;
        for (const PipeMsg_t& request : engine_->Requests())
            if (request.id == id) found.push_back(request);
        return found;
    }
    bool WaitForRequests(int32_t id, size_t count) {
        return PumpUntil([&] { return Requests(id).size() >= count; }, std::chrono::seconds(30));
    }
    // A request through the main accessor that the writer puts behind everything asked before.
    void Barrier() {
        const size_t before = engine_->Requests().size();
        ASSERT_TRUE(main_->FsSeekTime(0, 1, 2));
        ASSERT_TRUE(engine_->WaitForRequests(before + 1));
    }
    void Notify(const FcmbNotify_t& notice) { engine_->Send(FakeEngine::Notice(FCMB_NOTIFY, notice)); }
    void Notify(const CreateVideoNotify_t& notice) { engine_->Send(FakeEngine::Notice(CREATE_VIDEO_NOTIFY, notice)); }

    static FcmbParam_t Fcmb(const PipeMsg_t& request) {
        FcmbParam_t param{};
        std::memcpy(&param, request.body, sizeof param);
        return param;
    }
    static std::string PathOf(const FcmbParam_t& param) { return WideFieldToUtf8(param.path, kPipePathChars); }

    const uint32_t pid_ = platform::CurrentProcessId();
    Script script_;
    std::unique_ptr<FakeEngine> engine_;
    std::unique_ptr<CPipeAccessor> main_;
    platform::ui::Window parent_;
    std::string folder_;
};

}  // namespace

TEST_F(ProgressDlgTest, JoinHandsOverSourcesThenOutputAndFollowsProgress) {
    const std::string equirect = share_test::CameraMovie("cam_a.mp4", test_media::H264StereoShort(), "ORVIKA QV330XR", 2);
    const std::string flat = share_test::CameraMovie("cam_flat.mp4", test_media::H264StereoShort(), "ORVIKA QV330XR", 3);
    struct Case {
        std::string first;
        int32_t value;
    };
    const Case cases[] = {{equirect, 1}, {flat, 0}, {folder_ + "missing.mp4", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        const size_t before = Requests(FCMB_START).size();
        const std::string output = folder_ + "joined.mp4";
        const std::vector<std::string> sources{c.first, folder_ + "second.mp4", folder_ + "third.mp4"};
        TestJoinDlg dialog(MergeParam_t{&output, &sources}, &parent_);
        ASSERT_TRUE(dialog.Create());
        EXPECT_EQ(dialog.GetWindowRect(), Rect::FromSize(100 + 400 - 142, 100 + 300 - 86, 284, 172));
        ASSERT_TRUE(WaitForRequests(FCMB_START, before + 4));
        ASSERT_TRUE(PumpUntil([&] { return dialog.GetState() == CJoinVidProgDlg::kJoining; }));
        const std::vector<PipeMsg_t> requests = Requests(FCMB_START);
        const int32_t modes[] = {0, 1, 1, 2};
        const std::string paths[] = {sources[0], sources[1], sources[2], output};
        for (size_t i = 0; i < 4; ++i) {
            const FcmbParam_t param = Fcmb(requests[before + i]);
            EXPECT_EQ(param.mode, modes[i]);
            EXPECT_EQ(PathOf(param), paths[i]);
        }
        EXPECT_EQ(Fcmb(requests[before + 3]).is360, c.value);
        dialog.DestroyWindow();
    }
}

TEST_F(ProgressDlgTest, JoinProgressToFinish) {
    const std::string output = folder_ + "joined.mp4";
    const std::vector<std::string> sources{folder_ + "a.mp4", folder_ + "b.mp4"};
    TestJoinDlg dialog(MergeParam_t{&output, &sources}, &parent_);
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(PumpUntil([&] { return dialog.GetState() == CJoinVidProgDlg::kJoining; }));
    const int paintsBefore = dialog.progressPaints;

    struct Step {
        int32_t progress;
        int percent;
    };
    for (const Step& step : {Step{0, 0}, Step{5, 0}, Step{9, 0}, Step{10, 1}, Step{10, 1}, Step{999, 99}}) {
        Notify(FcmbNotify_t{0, 0, step.progress});
        Barrier();
        Pump();
        ASSERT_TRUE(PumpUntil([&] { return dialog.GetPercent() == step.percent; }));
    }
    EXPECT_EQ(dialog.progressPaints - paintsBefore, 2);  // at 1 and at 99 per cent only
    EXPECT_EQ(dialog.GetCancelButton().GetWindowText(), "Cancel");

    Notify(FcmbNotify_t{1, 0, 1000});
    ASSERT_TRUE(PumpUntil([&] { return dialog.GetState() == CJoinVidProgDlg::kFinished; }));
    EXPECT_EQ(dialog.GetPercent(), 100);
    EXPECT_EQ(dialog.GetCancelButton().GetWindowText(), "Finish");
    EXPECT_TRUE(dialog.warnings.empty());
    EXPECT_TRUE(dialog.OutputMade());
    Pump();
    const platform::ui::Bitmap shot = dialog.Snapshot();
    EXPECT_EQ(shot.GetPixel(240, 82), (Bgra{0xFF, 0x9B, 0x00, 0xFF}));  // the bar's filled end
    EXPECT_EQ(shot.GetPixel(21, 76), (Bgra{0xFF, 0xFF, 0xFF, 0xFF}));   // its white rim
    EXPECT_EQ(shot.GetPixel(100, 41), (Bgra{0x78, 0x78, 0x78, 0xFF}));  // separator
    EXPECT_EQ(shot.GetPixel(25, 60), (Bgra{0x28, 0x28, 0x28, 0xFF}));   // output line
    EXPECT_TRUE(shot.SavePng(share_test::OutputDir() + "/join_progress_dialog.png"));

    synthetic::Click(dialog.GetCancelButton(), {5, 5});
    EXPECT_FALSE(dialog.IsWindow());
    EXPECT_TRUE(Requests(FCMB_ABORT).empty());
}

// A join that encodes its pictures again says so beside the percentage from its first notice on.
TEST_F(ProgressDlgTest, AJoinThatEncodesAgainSaysSo) {
    const std::string output = folder_ + "joined.mp4";
    const std::vector<std::string> sources{folder_ + "a.mp4", folder_ + "b.mp4"};
    TestJoinDlg dialog(MergeParam_t{&output, &sources}, &parent_);
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(PumpUntil([&] { return dialog.GetState() == CJoinVidProgDlg::kJoining; }));
    // Pixels of the note's place that are not the panel's grey: its text.
    const auto notePixels = [&] {
        Pump();
        const platform::ui::Bitmap shot = dialog.Snapshot();
        int lit = 0;
        for (int y = merge_progress::kNoteRect.top; y < merge_progress::kNoteRect.bottom; ++y) {
            for (int x = merge_progress::kNoteRect.left; x < merge_progress::kNoteRect.right; ++x) {
                if (!(shot.GetPixel(x, y) == Bgra{0x3C, 0x3C, 0x3C, 0xFF})) ++lit;
            }
        }
        return lit;
    };
    Notify(FcmbNotify_t{0, 0, 100});
    ASSERT_TRUE(PumpUntil([&] { return dialog.GetPercent() == 10; }));
    EXPECT_EQ(dialog.GetNote(), 0u);
    EXPECT_EQ(notePixels(), 0);

    Notify(FcmbNotify_t{0, kFcmbReencoding, 0});
    ASSERT_TRUE(PumpUntil([&] { return dialog.GetNote() != 0; }));
    EXPECT_EQ(resources::LoadResString(dialog.GetNote()), "Re-encoding…");
    EXPECT_EQ(dialog.GetPercent(), 0);
    EXPECT_GT(notePixels(), 20);
    Notify(FcmbNotify_t{0, kFcmbReencoding, 500});
    ASSERT_TRUE(PumpUntil([&] { return dialog.GetPercent() == 50; }));
    EXPECT_EQ(dialog.GetState(), CJoinVidProgDlg::kJoining);
    EXPECT_TRUE(dialog.warnings.empty());

    EXPECT_TRUE(dialog.Snapshot().SavePng(share_test::OutputDir() + "/join_progress_reencoding.png"));

    // Done: 100 % and "Finish", and the note of the work under way is gone.
    Notify(FcmbNotify_t{1, 0, 1000});
    ASSERT_TRUE(PumpUntil([&] { return dialog.GetState() == CJoinVidProgDlg::kFinished; }));
    EXPECT_EQ(dialog.GetPercent(), 100);
    EXPECT_EQ(dialog.GetCancelButton().GetWindowText(), "Finish");
    EXPECT_EQ(dialog.GetNote(), 0u);
    EXPECT_EQ(notePixels(), 0);
    EXPECT_TRUE(dialog.warnings.empty());
    EXPECT_TRUE(dialog.Snapshot().SavePng(share_test::OutputDir() + "/join_progress_reencoded_finish.png"));
    synthetic::Click(dialog.GetCancelButton(), {5, 5});
    EXPECT_FALSE(dialog.IsWindow());
}

// Cancel before the engine answered the first hand-over closes the dialog at once, and its end
// waits for nothing: the window it leaves goes on answering, and no wait for the answer is logged.
TEST_F(ProgressDlgTest, JoinCancelWhileHandingOverClosesAtOnce) {
    script_.answerFcmb = false;
    const std::string output = folder_ + "joined.mp4";
    const std::vector<std::string> sources{folder_ + "a.mp4", folder_ + "b.mp4"};
    const std::string logPath = folder_ + "console.txt";
    ASSERT_TRUE(OpenLogStream(logPath.c_str()));
    {
        TestJoinDlg dialog(MergeParam_t{&output, &sources}, &parent_);
        ASSERT_TRUE(dialog.Create());
        ASSERT_TRUE(WaitForRequests(FCMB_START, 1));
        EXPECT_EQ(dialog.GetState(), CJoinVidProgDlg::kFirstSent);
        // Enter outside a running join ends the dialog as the base does; Escape cancels.
        dialog.SendMessage(WM_COMMAND, IDCANCEL, 0);
        EXPECT_FALSE(dialog.IsWindow());
    }
    CloseLogStream();
    std::ifstream logFile(logPath);
    const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("Destructed:JoinVideo"), std::string::npos) << log;
    EXPECT_EQ(log.find("[JoinVideo]waiting"), std::string::npos) << log;
    Barrier();
    EXPECT_TRUE(Requests(FCMB_ABORT).empty());
}

// The engine answers a hand-over only after its dialog closed and the next join's dialog waits for
// its own first answer: the late answer reaches nobody, for success and refusal alike.
TEST_F(ProgressDlgTest, ALateAnswerToAClosedJoinDialogDoesNotReachTheNextOne) {
    script_.answerFcmb = false;
    const std::string output = folder_ + "joined.mp4";
    const std::vector<std::string> sources{folder_ + "a.mp4", folder_ + "b.mp4"};
    auto answer = [&](const PipeMsg_t& request, int32_t result) {
        PipeMsg_t reply = FakeEngine::Reply(request);
        std::memcpy(reply.body, &result, sizeof result);
        engine_->Send(reply);
    };
    for (int32_t lateResult : {0, -1}) {
        SCOPED_TRACE(lateResult);
        const size_t before = Requests(FCMB_START).size();
        PipeMsg_t closedOnesRequest{};
        {
            TestJoinDlg closed(MergeParam_t{&output, &sources}, &parent_);
            ASSERT_TRUE(closed.Create());
            ASSERT_TRUE(WaitForRequests(FCMB_START, before + 1));
            closedOnesRequest = Requests(FCMB_START)[before];
            synthetic::Click(closed.GetCancelButton(), {5, 5});
            ASSERT_FALSE(closed.IsWindow());
        }
        TestJoinDlg next(MergeParam_t{&output, &sources}, &parent_);
        ASSERT_TRUE(next.Create());
        ASSERT_TRUE(WaitForRequests(FCMB_START, before + 2));
        const PipeMsg_t ownRequest = Requests(FCMB_START)[before + 1];

        // A notice behind it on the pipe: once the dialog has handled it, the late answer was too.
        answer(closedOnesRequest, lateResult);
        Notify(FcmbNotify_t{0, 0, 500});
        ASSERT_TRUE(PumpUntil([&] { return next.noticesHandled == 1; }));
        EXPECT_EQ(next.GetState(), CJoinVidProgDlg::kFirstSent);
        EXPECT_TRUE(next.IsWindow());
        EXPECT_TRUE(next.warnings.empty());
        EXPECT_EQ(Requests(FCMB_START).size(), before + 2);

        // Its own answer still moves it on.
        answer(ownRequest, 0);
        ASSERT_TRUE(WaitForRequests(FCMB_START, before + 3));
        EXPECT_EQ(Fcmb(Requests(FCMB_START)[before + 2]).mode, 1);
        EXPECT_EQ(PathOf(Fcmb(Requests(FCMB_START)[before + 2])), sources[1]);
        synthetic::Click(next.GetCancelButton(), {5, 5});
        EXPECT_FALSE(next.IsWindow());
    }
}

// Cancel during the join: the abort goes to the engine, and its answer ends the dialog. What the
// join left (its part file) goes; the file under the output's name is never the aborted join's and
// stays, also when another program set its time meanwhile.
TEST_F(ProgressDlgTest, JoinCancelDuringTheJoinAbortsAndRemovesOnlyTheJoinsPartFile) {
    enum class Before { kNothing, kEarlierFile, kEarlierFileTouched };
    for (const Before before : {Before::kNothing, Before::kEarlierFile, Before::kEarlierFileTouched}) {
        const bool existedBefore = before != Before::kNothing;
        SCOPED_TRACE(static_cast<int>(before));
        const std::string output = folder_ + "joined.mp4";
        std::filesystem::remove(output);
        if (existedBefore) std::ofstream(output) << "the user's earlier file";
        platform::PendingFile joinsFile(output);
        const std::vector<std::string> sources{folder_ + "a.mp4", folder_ + "b.mp4"};
        TestJoinDlg dialog(MergeParam_t{&output, &sources}, &parent_);
        ASSERT_TRUE(dialog.Create());
        ASSERT_TRUE(PumpUntil([&] { return dialog.GetState() == CJoinVidProgDlg::kJoining; }));
        // Enter does not leave a running join.
        dialog.SendMessage(WM_COMMAND, IDOK, 0);
        ASSERT_TRUE(dialog.IsWindow());

        const size_t aborts = Requests(FCMB_ABORT).size();
        EXPECT_EQ(dialog.GetLine(), 0u);
        const orvika_test::ShownTexts shown;
        synthetic::Click(dialog.GetCancelButton(), {5, 5});
        EXPECT_EQ(dialog.GetState(), CJoinVidProgDlg::kCancelling);
        EXPECT_TRUE(dialog.IsWindow());
        // While it waits for the engine's answer, the dialog says so.
        EXPECT_EQ(dialog.GetLine(), CMergeProgDlgBase::kWaitingText);
        Pump();
        dialog.UpdateWindow();
        EXPECT_TRUE(shown.Has(orvika_test::kWaitingForTheEngine));
        EXPECT_FALSE(dialog.GetCancelButton().IsWindowEnabled());
        dialog.SendMessage(WM_COMMAND, IDCANCEL, 0);  // a second Cancel (Escape) waits as well
        EXPECT_TRUE(dialog.IsWindow());
        ASSERT_TRUE(WaitForRequests(FCMB_ABORT, aborts + 1));
        // An engine that stands still in its step leaves its part file behind.
        ASSERT_TRUE(joinsFile.Create());
        std::ofstream(joinsFile.TempPath()) << "what the join left";
        if (before == Before::kEarlierFileTouched) ASSERT_EQ(::utimensat(AT_FDCWD, output.c_str(), nullptr, 0), 0);

        Notify(FcmbNotify_t{1, -3, 1000});
        ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindow(); }));
        EXPECT_EQ(dialog.GetState(), CJoinVidProgDlg::kFailed);
        EXPECT_TRUE(dialog.warnings.empty());
        EXPECT_FALSE(dialog.OutputMade());
        EXPECT_FALSE(std::filesystem::exists(joinsFile.TempPath()));
        if (existedBefore) {
            EXPECT_EQ(ReadText(output), "the user's earlier file");
        } else {
            EXPECT_FALSE(std::filesystem::exists(output));
        }
        EXPECT_EQ(Requests(FCMB_ABORT).size(), aborts + 1);
    }
}

TEST_F(ProgressDlgTest, JoinFailuresAndRefusals) {
    const std::string output = folder_ + "joined.mp4";
    const std::vector<std::string> sources{folder_ + "a.mp4", folder_ + "b.mp4"};
    const std::string unwritable = folder_ + "a_file";  // a file where the output's folder should be
    std::ofstream(unwritable) << "not a folder";
    struct Case {
        const char* name;
        FcmbNotify_t notice;
        const char* language;
        std::string caption, message, button;
        std::string output = "";  // empty: the usual one
    };
    const Case cases[] = {
        {"failed", {1, -1, 1000}, "en", "Error", "An unknown error occurs.", "Close"},
        {"not written", {1, -2, 1000}, "en", "Error", "Unable to write the file.", "Close"},
        // The folder cannot take the output: the message names the folder.
        {"not written, into a folder that cannot take it", {1, -2, 1000}, "en", "Error",
         "The folder \"" + unwritable + "\" cannot be written. Choose another folder.", "Close",
         unwritable + "/joined.mp4"},
        {"not written, into a missing folder, in French", {1, -2, 1000}, "fr", "Erreur",
         "Impossible d'écrire dans le dossier « " + folder_ + "missing ». Choisissez un autre dossier.", "Fermer",
         folder_ + "missing/joined.mp4"},
        // The engine names the source it failed on; the message names its file.
        {"second source unreadable", {1, -1, 1000, 2, kFcmbInputUnreadable}, "en", "Error",
         "The file \"b.mp4\" is damaged or incomplete and cannot be joined.", "Close"},
        {"second source mismatched", {1, -1, 1000, 2, kFcmbInputMismatch}, "en", "Error",
         "The file \"b.mp4\" does not match the first file and cannot be joined.", "Close"},
        {"first source unreadable, in German", {1, -1, 1000, 1, kFcmbInputUnreadable}, "de", "Fehler",
         "Die Datei »a.mp4« ist beschädigt oder unvollständig und kann nicht verbunden werden.", "Schließen"},
        {"a source number beyond the list", {1, -1, 1000, 3, kFcmbInputUnreadable}, "en", "Error",
         "An unknown error occurs.", "Close"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resources::SetStringLanguage(c.language);
        const std::string& target = c.output.empty() ? output : c.output;
        TestJoinDlg dialog(MergeParam_t{&target, &sources}, &parent_);
        ASSERT_TRUE(dialog.Create());
        ASSERT_TRUE(PumpUntil([&] { return dialog.GetState() == CJoinVidProgDlg::kJoining; }));
        platform::PendingFile partial(output);
        if (c.output.empty()) {
            ASSERT_TRUE(partial.Create());
            std::ofstream(partial.TempPath()) << "partial";
        }
        Notify(c.notice);
        ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindow(); }));
        ASSERT_EQ(dialog.warnings.size(), 1u);
        EXPECT_EQ(dialog.warnings[0].caption, c.caption);
        EXPECT_EQ(dialog.warnings[0].message, c.message);
        EXPECT_EQ(dialog.warnings[0].icon, 545);
        EXPECT_EQ(dialog.warnings[0].buttons[0], c.button);
        EXPECT_FALSE(dialog.OutputMade());
        if (c.output.empty()) {
            EXPECT_FALSE(std::filesystem::exists(partial.TempPath())) << "the failed join's part file is left";
            EXPECT_FALSE(std::filesystem::exists(output));
        }
    }
    resources::SetStringLanguage("en");

    // The engine refuses a source: one message that says why where it is known, nothing more
    // sent, and the dialog ends.
    const struct {
        int32_t result;
        const char* message;
    } refusals[] = {{-1, "An unknown error occurs."},
                    {kFcmbStartBusy, "Another join is still running. Try again once it has ended."}};
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.result);
        script_.fcmbResult = refusal.result;
        const size_t before = Requests(FCMB_START).size();
        TestJoinDlg dialog(MergeParam_t{&output, &sources}, &parent_);
        ASSERT_TRUE(dialog.Create());
        ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindow(); }));
        ASSERT_EQ(dialog.warnings.size(), 1u);
        EXPECT_EQ(dialog.warnings[0].caption, "Error");
        EXPECT_EQ(dialog.warnings[0].message, refusal.message);
        Barrier();
        Pump();
        EXPECT_EQ(Requests(FCMB_START).size(), before + 1);
        EXPECT_EQ(dialog.GetState(), CJoinVidProgDlg::kFailed);
        EXPECT_FALSE(dialog.OutputMade());
    }
    script_.fcmbResult = 0;

    // A single source is no join: nothing goes to the engine.
    {
        const size_t before = Requests(FCMB_START).size();
        const std::vector<std::string> one{folder_ + "a.mp4"};
        TestJoinDlg dialog(MergeParam_t{&output, &one}, &parent_);
        ASSERT_TRUE(dialog.Create());
        ASSERT_EQ(dialog.warnings.size(), 1u);
        EXPECT_EQ(dialog.GetState(), CJoinVidProgDlg::kConstructed);
        Barrier();
        EXPECT_EQ(Requests(FCMB_START).size(), before);
        synthetic::Click(dialog.GetCancelButton(), {5, 5});
        EXPECT_FALSE(dialog.IsWindow());
    }
}

TEST_F(ProgressDlgTest, CreateVideoWritesTheHandoffAndFollowsProgress) {
    const std::string output = folder_ + "created.mp4";
    std::vector<std::string> sources;
    for (int i = 0; i < 5; ++i) sources.push_back(folder_ + "photo_" + std::to_string(i) + ".jpg");
    TestCreateDlg dialog(MergeParam_t{&output, &sources}, &parent_);
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(dialog.GetWindowRect(), orvika_test::CentredOn(parent_.GetWindowRect(), {284, 172}));
    EXPECT_EQ(dialog.GetState(), CCreateVidProgDlg::kStarted);
    ASSERT_TRUE(WaitForRequests(CREATE_VIDEO_START, 1));
    ASSERT_TRUE(PumpUntil([&] { return dialog.StartAnswered(); }));

    const std::string handoff = CCreateVidBridge::HandoffPath();
    EXPECT_EQ(handoff, share_test::ScratchDir() + "/run/orvika/createVid.xml");
    struct stat info{};
    ASSERT_EQ(lstat(handoff.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    std::unique_ptr<CCreateVidBridge::Elements_t> job = CCreateVidBridge::ReadXML(handoff);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->destFile, output);
    EXPECT_EQ(job->srcFileNum, 5);
    ASSERT_EQ(job->srcFiles.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(job->srcFiles[i], sources[i]);

    const int paintsBefore = dialog.progressPaints;
    struct Step {
        int32_t done, total;
        int percent;
    };
    for (const Step& step : {Step{1, 3, 33}, Step{2, 3, 66}, Step{2, 0, 66}, Step{3, 3, 100}}) {
        Notify(CreateVideoNotify_t{0, 0, step.done, step.total});
        Barrier();
        ASSERT_TRUE(PumpUntil([&] { return dialog.GetPercent() == step.percent; }));
    }
    Pump();
    EXPECT_EQ(dialog.progressPaints - paintsBefore, 3);
    // Enter never closes the dialog.
    dialog.SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(dialog.IsWindow());

    // The video is made: "Finish" and 100 per cent, and the dialog waits for the user.
    EXPECT_FALSE(dialog.OutputMade());
    Notify(CreateVideoNotify_t{1, 0, 1, 1});
    ASSERT_TRUE(PumpUntil([&] { return dialog.GetState() == CCreateVidProgDlg::kEnded; }));
    EXPECT_EQ(dialog.GetPercent(), 100);
    EXPECT_EQ(dialog.GetCancelButton().GetWindowText(), "Finish");
    EXPECT_TRUE(dialog.warnings.empty());
    EXPECT_TRUE(dialog.OutputMade());
    Pump();
    EXPECT_TRUE(dialog.IsWindow());
    const platform::ui::Bitmap shot = dialog.Snapshot();
    EXPECT_EQ(shot.GetPixel(261, 82), (Bgra{0xFF, 0x9B, 0x00, 0xFF}));
    EXPECT_TRUE(shot.SavePng(share_test::OutputDir() + "/create_video_progress_dialog.png"));
    synthetic::Click(dialog.GetCancelButton(), {5, 5});
    EXPECT_FALSE(dialog.IsWindow());
    EXPECT_TRUE(Requests(CREATE_VIDEO_ABORT).empty());

    // A second job replaces the file.
    const std::vector<std::string> two{folder_ + "x.jpg", folder_ + "y.jpg"};
    TestCreateDlg second(MergeParam_t{&output, &two}, &parent_);
    ASSERT_TRUE(second.Create());
    job = CCreateVidBridge::ReadXML(handoff);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->srcFileNum, 2);
    EXPECT_EQ(job->srcFiles[1], two[1]);
    // The engine's first notice comes once it has read the job: the file is not kept.
    ASSERT_TRUE(PumpUntil([&] { return second.StartAnswered(); }));
    Notify(CreateVideoNotify_t{0, 0, 1, 2});
    ASSERT_TRUE(PumpUntil([&] { return second.GetPercent() == 50; }));
    EXPECT_FALSE(std::filesystem::exists(handoff));
    second.DestroyWindow();
}

// A job the engine ends failed is told, saying what failed where that is known, in the user's
// language; the dialog then ends without ever showing "Finish", and the pages are not told of a
// new file: an earlier file of the output's name stays as it was.
TEST_F(ProgressDlgTest, CreateVideoFailuresAreToldAndEndTheDialog) {
    const std::string output = folder_ + "created.mp4";
    const std::vector<std::string> sources{folder_ + "a.jpg", folder_ + "b.jpg", folder_ + "c.jpg"};
    const std::string missingFolder = folder_ + "missing";
    struct Case {
        const char* name;
        CreateVideoNotify_t end;
        const char* language;
        std::string caption, message;
        std::string output = "";  // empty: the usual one
    };
    const Case cases[] = {
        {"the second picture cannot be read", {1, 3, 2, 0}, "en", "Error",
         "The picture \"b.jpg\" cannot be read. No video was made."},
        {"the first picture cannot be read, at the start", {1, 2, 1, 0}, "en", "Error",
         "The picture \"a.jpg\" cannot be read. No video was made."},
        {"the third picture, in German", {1, 3, 3, 0}, "de", "Fehler",
         "Das Bild »c.jpg« kann nicht gelesen werden. Es wurde kein Video erstellt."},
        {"the output cannot be set up", {1, 2, 0, 0}, "en", "Error", "Unable to write the file."},
        {"the output's folder cannot take it", {1, 2, 0, 0}, "en", "Error",
         "The folder \"" + missingFolder + "\" cannot be written. Choose another folder.", missingFolder + "/created.mp4"},
        {"the video cannot be finished", {1, 4, 0, 0}, "en", "Error",
         "The video \"created.mp4\" could not be finished. The disk may be full."},
        {"no picture to blame while adding", {1, 3, 0, 0}, "en", "Error",
         "The video \"created.mp4\" could not be finished. The disk may be full."},
        {"a picture number beyond the list", {1, 3, 9, 0}, "en", "Error",
         "The video \"created.mp4\" could not be finished. The disk may be full."},
        {"another failure", {1, 1, 0, 0}, "en", "Error", "An unknown error occurs."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resources::SetStringLanguage(c.language);
        std::ofstream(output) << "an earlier file\n";
        const std::string& target = c.output.empty() ? output : c.output;
        TestCreateDlg dialog(MergeParam_t{&target, &sources}, &parent_);
        ASSERT_TRUE(dialog.Create());
        ASSERT_TRUE(PumpUntil([&] { return dialog.StartAnswered(); }));
        Notify(CreateVideoNotify_t{0, 0, 1, 3});
        ASSERT_TRUE(PumpUntil([&] { return dialog.GetPercent() == 33; }));
        Notify(c.end);
        ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindow(); }));
        ASSERT_EQ(dialog.warnings.size(), 1u);
        EXPECT_EQ(dialog.warnings[0].caption, c.caption);
        EXPECT_EQ(dialog.warnings[0].message, c.message);
        EXPECT_EQ(dialog.warnings[0].icon, 545);
        EXPECT_FALSE(dialog.showedFinish);
        EXPECT_FALSE(dialog.OutputMade());
        EXPECT_EQ(dialog.GetState(), CCreateVidProgDlg::kEnded);
        EXPECT_EQ(ReadText(output), "an earlier file\n");
    }
    resources::SetStringLanguage("en");
}

// Cancel, and the job's own end comes before the engine's answer to the abort: a video that was
// finished shows "Finish" and waits for the user, the answer to the abort changing nothing; a job
// that failed is told once.
TEST_F(ProgressDlgTest, CreateVideoCancelledAfterTheJobEnded) {
    const std::string output = folder_ + "created.mp4";
    const std::vector<std::string> sources{folder_ + "a.jpg", folder_ + "b.jpg"};
    for (const bool made : {true, false}) {
        SCOPED_TRACE(made ? "made" : "failed");
        const size_t aborts = Requests(CREATE_VIDEO_ABORT).size();
        TestCreateDlg dialog(MergeParam_t{&output, &sources}, &parent_);
        ASSERT_TRUE(dialog.Create());
        ASSERT_TRUE(PumpUntil([&] { return dialog.StartAnswered(); }));
        synthetic::Click(dialog.GetCancelButton(), {5, 5});
        ASSERT_EQ(dialog.GetState(), CCreateVidProgDlg::kAborting);
        ASSERT_TRUE(WaitForRequests(CREATE_VIDEO_ABORT, aborts + 1));
        Notify(made ? CreateVideoNotify_t{1, 0, 1, 1} : CreateVideoNotify_t{1, 3, 2, 0});
        engine_->Send(FakeEngine::Reply(Requests(CREATE_VIDEO_ABORT)[aborts]));
        if (made) {
            ASSERT_TRUE(PumpUntil([&] { return dialog.GetState() == CCreateVidProgDlg::kEnded; }));
            Barrier();
            Pump();
            EXPECT_TRUE(dialog.IsWindow());
            EXPECT_EQ(dialog.GetCancelButton().GetWindowText(), "Finish");
            EXPECT_TRUE(dialog.GetCancelButton().IsWindowEnabled());
            EXPECT_EQ(dialog.GetLine(), 0u) << "nothing is waited for any more";
            EXPECT_TRUE(dialog.OutputMade());
            EXPECT_TRUE(dialog.warnings.empty());
            synthetic::Click(dialog.GetCancelButton(), {5, 5});
            EXPECT_FALSE(dialog.IsWindow());
        } else {
            ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindow(); }));
            Barrier();
            Pump();
            ASSERT_EQ(dialog.warnings.size(), 1u);
            EXPECT_EQ(dialog.warnings[0].message, "The picture \"b.jpg\" cannot be read. No video was made.");
            EXPECT_FALSE(dialog.OutputMade());
        }
    }
}

// A dialog gave up on an engine that stood still; the engine goes on and answers that dialog's
// start and abort, and reports its job, while the next job's dialog waits for its own start to be
// answered: none of that moves or ends the new dialog, nor takes away the hand-off file the engine
// is about to read.
TEST_F(ProgressDlgTest, CreateVideoTakesNothingOfAnAbandonedJob) {
    script_.answerCreateStart = false;
    const std::string output = folder_ + "created.mp4";
    const std::vector<std::string> sources{folder_ + "a.jpg", folder_ + "b.jpg"};
    {
        TestCreateDlg abandoned(MergeParam_t{&output, &sources}, &parent_);
        abandoned.SetAbortTimeout(50);
        ASSERT_TRUE(abandoned.Create());
        synthetic::Click(abandoned.GetCancelButton(), {5, 5});
        ASSERT_TRUE(WaitForRequests(CREATE_VIDEO_ABORT, 1));
        ASSERT_TRUE(PumpUntil([&] { return !abandoned.IsWindow(); }, std::chrono::seconds(30)));
    }
    TestCreateDlg dialog(MergeParam_t{&output, &sources}, &parent_);
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(WaitForRequests(CREATE_VIDEO_START, 2));
    engine_->Send(FakeEngine::Reply(Requests(CREATE_VIDEO_START)[0]));
    engine_->Send(FakeEngine::Reply(Requests(CREATE_VIDEO_ABORT)[0]));
    Notify(CreateVideoNotify_t{0, 0, 24, 240});
    Notify(CreateVideoNotify_t{1, kCreateVideoPictureFailed, 25, 0});
    // The new dialog's own start answer, behind all of that.
    engine_->Send(FakeEngine::Reply(Requests(CREATE_VIDEO_START)[1]));
    ASSERT_TRUE(PumpUntil([&] { return dialog.StartAnswered() || !dialog.IsWindow(); }));
    ASSERT_TRUE(dialog.IsWindow());
    EXPECT_EQ(dialog.GetState(), CCreateVidProgDlg::kStarted);
    EXPECT_EQ(dialog.GetPercent(), 0);
    EXPECT_TRUE(dialog.warnings.empty());
    EXPECT_TRUE(std::filesystem::exists(CCreateVidBridge::HandoffPath()));

    // The job's own notices count.
    Notify(CreateVideoNotify_t{0, 0, 1, 2});
    ASSERT_TRUE(PumpUntil([&] { return dialog.GetPercent() == 50; }));
    EXPECT_FALSE(std::filesystem::exists(CCreateVidBridge::HandoffPath()));
    Notify(CreateVideoNotify_t{1, 0, 1, 1});
    ASSERT_TRUE(PumpUntil([&] { return dialog.GetState() == CCreateVidProgDlg::kEnded; }));
    EXPECT_TRUE(dialog.OutputMade());
    EXPECT_TRUE(dialog.warnings.empty());
    synthetic::Click(dialog.GetCancelButton(), {5, 5});
    EXPECT_FALSE(dialog.IsWindow());
}

TEST_F(ProgressDlgTest, CreateVideoCancelWaitsForTheEnginesAnswer) {
    const std::string output = folder_ + "created.mp4";
    const std::vector<std::string> sources{folder_ + "a.jpg"};
    TestCreateDlg dialog(MergeParam_t{&output, &sources}, &parent_);
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(WaitForRequests(CREATE_VIDEO_START, 1));

    const orvika_test::ShownTexts shown;
    synthetic::Click(dialog.GetCancelButton(), {5, 5});
    EXPECT_EQ(dialog.GetState(), CCreateVidProgDlg::kAborting);
    EXPECT_FALSE(dialog.GetCancelButton().IsWindowEnabled());
    // While it waits for the engine's answer, the dialog says so.
    EXPECT_EQ(dialog.GetLine(), CMergeProgDlgBase::kWaitingText);
    Pump();
    dialog.UpdateWindow();
    EXPECT_TRUE(shown.Has(orvika_test::kWaitingForTheEngine));
    EXPECT_TRUE(dialog.Snapshot().SavePng(share_test::OutputDir() + "/create_video_waiting.png"));
    dialog.SendMessage(WM_COMMAND, IDCANCEL, 0);  // a second Cancel (Escape) does nothing
    EXPECT_TRUE(dialog.IsWindow());
    ASSERT_TRUE(WaitForRequests(CREATE_VIDEO_ABORT, 1));
    Barrier();
    EXPECT_EQ(Requests(CREATE_VIDEO_ABORT).size(), 1u);

    engine_->Send(FakeEngine::Reply(Requests(CREATE_VIDEO_ABORT)[0]));
    ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindow(); }));
}

// The create-video dialog closed while the engine still owes it answers (the start and the abort,
// which timed out) waits for none of them: the window it leaves goes on answering at once, and the
// answers that come later reach nobody.
TEST_F(ProgressDlgTest, CreateVideoClosedWithAnswersPendingWaitsForNone) {
    const std::string output = folder_ + "created.mp4";
    const std::vector<std::string> sources{folder_ + "a.jpg", folder_ + "b.jpg"};
    const std::string logPath = folder_ + "console.txt";
    script_.answerCreateStart = false;
    ASSERT_TRUE(OpenLogStream(logPath.c_str()));
    {
        TestCreateDlg dialog(MergeParam_t{&output, &sources}, &parent_);
        dialog.SetAbortTimeout(50);
        ASSERT_TRUE(dialog.Create());
        ASSERT_TRUE(WaitForRequests(CREATE_VIDEO_START, 1));
        synthetic::Click(dialog.GetCancelButton(), {5, 5});
        ASSERT_EQ(dialog.GetState(), CCreateVidProgDlg::kAborting);
        ASSERT_TRUE(WaitForRequests(CREATE_VIDEO_ABORT, 1));
        ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindow(); }, std::chrono::seconds(30)));
    }
    CloseLogStream();
    std::ifstream logFile(logPath);
    const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("Destructed:CreateVideo"), std::string::npos) << log;
    EXPECT_EQ(log.find("[CreateVideo]waiting"), std::string::npos) << log;

    // The late answers and a notice behind them find no dialog.
    engine_->Send(FakeEngine::Reply(Requests(CREATE_VIDEO_START)[0]));
    engine_->Send(FakeEngine::Reply(Requests(CREATE_VIDEO_ABORT)[0]));
    Notify(CreateVideoNotify_t{1, 0, 1, 1});
    Barrier();
    Pump();
}

// An engine that never answers an abort (it stands still, it may be gone) does not hold the dialog
// for ever: after the bound the dialog says so and ends, and nothing of the job is left under the
// output's name. The engine's file stands in as a writer of this process: one still being written,
// or being rewritten whole into a part file of its own (a box inserted into it), cannot come under
// the name later. A file the engine completed before it stood still is whole: it stays, and the
// dialog shows it as made ("Finish") without a message. An earlier file of that name that the job
// did not replace stays byte for byte, and one that changed meanwhile for another reason is not
// taken for the job's.
TEST_F(ProgressDlgTest, UnansweredAbortIsToldAndKeepsOnlyAWholeFileOfTheJob) {
    const std::string engineSilent = "The media engine (OrvikaServer) did not answer. The video was not saved.";
    const std::string output = folder_ + "out.mp4";
    const std::string earlier = "an earlier file\n";
    // kWritingWhileTheEarlierFileChanged: another program put an identical copy of the earlier file
    // in its place (as a sync client does), so that its identity changed with nothing of the job's
    // written, as a FAT card's inode numbers do.
    enum class Engine { kWriting, kRewritingItsFile, kCompletedMeanwhile, kWritingWhileTheEarlierFileChanged };
    for (const bool join : {true, false}) {
        for (const Engine engine : {Engine::kWriting, Engine::kRewritingItsFile, Engine::kCompletedMeanwhile,
                                    Engine::kWritingWhileTheEarlierFileChanged}) {
            const bool completedMeanwhile = engine == Engine::kCompletedMeanwhile;
            SCOPED_TRACE(std::string(join ? "join" : "pictures to video") + ", engine state " +
                         std::to_string(static_cast<int>(engine)));
            std::filesystem::remove(output);
            std::ofstream(output, std::ios::binary) << earlier;
            platform::PendingFile engineFile(output);
            std::unique_ptr<platform::PendingFile> rewrite;
            std::vector<WarningParam_t> warnings;
            bool made = false;
            const auto giveUp = [&](auto& dialog, auto reachedCancellable, auto stateAfterCancel) {
                dialog.SetAbortTimeout(50);
                ASSERT_TRUE(dialog.Create());
                ASSERT_TRUE(PumpUntil(reachedCancellable));
                ASSERT_TRUE(engineFile.Create());
                std::ofstream(engineFile.TempPath(), std::ios::binary) << "the engine's video";
                if (completedMeanwhile) {
                    ASSERT_TRUE(engineFile.Commit());
                }
                if (engine == Engine::kWritingWhileTheEarlierFileChanged) {
                    std::filesystem::copy_file(output, output + ".sync");
                    std::filesystem::rename(output + ".sync", output);
                }
                if (engine == Engine::kRewritingItsFile) {
                    rewrite = std::make_unique<platform::PendingFile>(engineFile.TempPath());
                    ASSERT_TRUE(rewrite->Create());
                    std::ofstream(rewrite->TempPath(), std::ios::binary) << "the engine's video with a box";
                }
                synthetic::Click(dialog.GetCancelButton(), {5, 5});
                ASSERT_EQ(dialog.GetState(), stateAfterCancel);
                ASSERT_TRUE(dialog.IsWindow());
                if (completedMeanwhile) {
                    // Shown as made once the bound ran out; the user closes the dialog.
                    ASSERT_TRUE(PumpUntil([&] { return dialog.OutputMade(); }, std::chrono::seconds(30)));
                    EXPECT_EQ(dialog.GetPercent(), 100);
                    EXPECT_TRUE(dialog.GetCancelButton().IsWindowEnabled());
                    EXPECT_EQ(dialog.GetCancelButton().GetWindowText(), "Finish");
                    synthetic::Click(dialog.GetCancelButton(), {5, 5});
                }
                ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindow(); }, std::chrono::seconds(30)));
                made = dialog.OutputMade();
                warnings = dialog.warnings;
            };
            const std::vector<std::string> sources{folder_ + "a.mp4", folder_ + "b.mp4"};
            if (join) {
                TestJoinDlg dialog(MergeParam_t{&output, &sources}, &parent_);
                giveUp(dialog, [&] { return dialog.GetState() == CJoinVidProgDlg::kJoining; },
                       static_cast<int>(CJoinVidProgDlg::kCancelling));
            } else {
                TestCreateDlg dialog(MergeParam_t{&output, &sources}, &parent_);
                giveUp(dialog, [&] { return dialog.GetState() == CCreateVidProgDlg::kStarted; },
                       static_cast<int>(CCreateVidProgDlg::kAborting));
            }
            EXPECT_EQ(made, completedMeanwhile);
            if (completedMeanwhile) {
                EXPECT_TRUE(warnings.empty());
                EXPECT_EQ(ReadText(output), "the engine's video");
            } else {
                ASSERT_EQ(warnings.size(), 1u);
                EXPECT_EQ(warnings[0].message, engineSilent);
                EXPECT_EQ(warnings[0].caption, "Error");
                // The engine goes on and completes its file: it cannot take the name any more.
                if (rewrite) {
                    EXPECT_FALSE(rewrite->CommitOverExisting());
                }
                EXPECT_FALSE(std::filesystem::exists(engineFile.TempPath()));
                EXPECT_FALSE(engineFile.Commit());
                EXPECT_EQ(ReadText(output), earlier);
            }
            EXPECT_EQ(share_test::NamesIn(folder_), std::vector<std::string>{"out.mp4"});
        }
    }
}

// The engine ends in the middle of a job (a crash, the out-of-memory killer): the job's dialog
// tells of a failure once and closes, never shows "Finish", and an earlier file of the output's
// name stays as it was.
TEST_F(ProgressDlgTest, PicturesToVideoWhoseEngineEndsEndsFailed) {
    const std::string output = folder_ + "out.mp4";
    std::ofstream(output) << "an earlier file\n";
    script_.endsOn = CREATE_VIDEO_START;
    const std::vector<std::string> sources{folder_ + "a.jpg", folder_ + "b.jpg"};
    TestCreateDlg dialog(MergeParam_t{&output, &sources}, &parent_);
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindow(); }));
    ASSERT_EQ(dialog.warnings.size(), 1u);
    EXPECT_EQ(dialog.warnings[0].message, MergeWarning(1225, 1242).message);
    EXPECT_FALSE(dialog.showedFinish);
    EXPECT_EQ(dialog.GetState(), CCreateVidProgDlg::kEnded);
    EXPECT_EQ(ReadText(output), "an earlier file\n");
}

// At the join itself, or while the inputs are handed over.
TEST_F(ProgressDlgTest, AJoinWhoseEngineEndsEndsFailed) {
    const std::string output = folder_ + "out.mp4";
    std::ofstream(output) << "an earlier file\n";
    script_.endsOn = FCMB_START;
    script_.endsOnJoin = true;
    const std::vector<std::string> sources{folder_ + "a.mp4", folder_ + "b.mp4"};
    TestJoinDlg dialog(MergeParam_t{&output, &sources}, &parent_);
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindow(); }));
    ASSERT_EQ(dialog.warnings.size(), 1u);
    EXPECT_EQ(dialog.warnings[0].message, MergeWarning(1225, 1242).message);
    EXPECT_EQ(dialog.GetState(), CJoinVidProgDlg::kFailed);
    EXPECT_EQ(ReadText(output), "an earlier file\n");
}

TEST_F(ProgressDlgTest, AJoinWhoseEngineEndsWhileHandingOverEndsFailed) {
    script_.endsOn = FCMB_START;
    const std::string output = folder_ + "out.mp4";
    const std::vector<std::string> sources{folder_ + "a.mp4", folder_ + "b.mp4"};
    TestJoinDlg dialog(MergeParam_t{&output, &sources}, &parent_);
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindow(); }));
    EXPECT_EQ(dialog.warnings.size(), 1u);  // the refused hand-over's, not a second for the end
    EXPECT_EQ(dialog.GetState(), CJoinVidProgDlg::kFailed);
}

// Notices of another join (one the engine still ran when the dialog began, or one whose dialog
// gave up waiting for its end) are not the dialog's: it neither shows their progress nor ends with
// them, not even while it tells that the engine refused its own join.
TEST_F(ProgressDlgTest, AJoinDialogTakesOnlyTheEndOfItsOwnJoin) {
    script_.answerFcmb = false;
    const std::string output = folder_ + "joined.mp4";
    std::ofstream(output) << "an earlier file\n";
    const std::vector<std::string> sources{folder_ + "a.mp4", folder_ + "b.mp4"};
    auto answer = [&](const PipeMsg_t& request, int32_t result) {
        PipeMsg_t reply = FakeEngine::Reply(request);
        std::memcpy(reply.body, &result, sizeof result);
        engine_->Send(reply);
    };
    {
        SCOPED_TRACE("while the sources are handed over");
        const size_t before = Requests(FCMB_START).size();
        TestJoinDlg dialog(MergeParam_t{&output, &sources}, &parent_);
        ASSERT_TRUE(dialog.Create());
        ASSERT_TRUE(WaitForRequests(FCMB_START, before + 1));
        Notify(FcmbNotify_t{0, 0, 500});
        Notify(FcmbNotify_t{1, -3, 1000});
        ASSERT_TRUE(PumpUntil([&] { return dialog.noticesHandled == 2; }));
        EXPECT_TRUE(dialog.IsWindow());
        EXPECT_EQ(dialog.GetState(), CJoinVidProgDlg::kFirstSent);
        EXPECT_EQ(dialog.GetPercent(), 0);
        EXPECT_TRUE(dialog.warnings.empty());
        EXPECT_EQ(ReadText(output), "an earlier file\n");

        // Its own join goes on to its own end.
        answer(Requests(FCMB_START)[before], 0);
        ASSERT_TRUE(WaitForRequests(FCMB_START, before + 2));
        answer(Requests(FCMB_START)[before + 1], 0);
        ASSERT_TRUE(PumpUntil([&] { return dialog.GetState() == CJoinVidProgDlg::kJoining; }));
        Notify(FcmbNotify_t{1, 0, 1000});
        ASSERT_TRUE(PumpUntil([&] { return dialog.GetState() == CJoinVidProgDlg::kFinished; }));
        EXPECT_TRUE(dialog.OutputMade());
        synthetic::Click(dialog.GetCancelButton(), {5, 5});
        EXPECT_FALSE(dialog.IsWindow());
    }
    {
        SCOPED_TRACE("refused because the other join still runs");
        const size_t before = Requests(FCMB_START).size();
        TestJoinDlg dialog(MergeParam_t{&output, &sources}, &parent_);
        bool shownOverTheDialog = false;
        dialog.duringWarning = [&](TestJoinDlg& self) {
            // The other join's end comes while the refusal shows.
            Notify(FcmbNotify_t{1, -3, 1000});
            ASSERT_TRUE(PumpUntil([&] { return self.noticesHandled == 1; }));
            shownOverTheDialog = self.IsWindow();
        };
        ASSERT_TRUE(dialog.Create());
        ASSERT_TRUE(WaitForRequests(FCMB_START, before + 1));
        answer(Requests(FCMB_START)[before], kFcmbStartBusy);
        ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindow(); }));
        EXPECT_TRUE(shownOverTheDialog);
        ASSERT_EQ(dialog.warnings.size(), 1u);
        EXPECT_EQ(dialog.warnings[0].message, "Another join is still running. Try again once it has ended.");
        EXPECT_FALSE(dialog.OutputMade());
        EXPECT_EQ(ReadText(output), "an earlier file\n");
        Barrier();
        EXPECT_EQ(Requests(FCMB_START).size(), before + 1);
    }
}
