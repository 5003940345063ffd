// The join progress dialog driving the real media engine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/share/join_vid_prog_dlg.h"
#include "platform/ui/testing/synthetic_input.h"
#include "resources/string_table.h"
#include "tests/app/share/engine_run.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace synthetic = platform::ui::synthetic;
using share_test::PumpUntil;

namespace {

class RecordingJoinDlg : public CJoinVidProgDlg {
public:
    using CJoinVidProgDlg::CJoinVidProgDlg;
    void SetAbortTimeout(uint32_t ms) { m_abortTimeoutMs = ms; }
    std::vector<WarningParam_t> warnings;
    std::vector<int> percents;
    // Called after every notice the dialog handled, and before each one it handles.
    std::function<void(RecordingJoinDlg&)> afterNotice;
    std::function<void(RecordingJoinDlg&)> beforeNotice;

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_JOIN_NOTIFY && beforeNotice) beforeNotice(*this);
        const LRESULT result = CJoinVidProgDlg::WindowProc(message, wParam, lParam);
        if (message == WM_JOIN_NOTIFY) {
            percents.push_back(GetPercent());
            if (afterNotice) afterNotice(*this);
        }
        return result;
    }

protected:
    intptr_t showWarning(const WarningParam_t& param) override {
        warnings.push_back(param);
        return 0;
    }
};

using JoinVidProgEngineTest = share_test::EngineRun;

const std::string kEngineSilent = "The media engine (OrvikaServer) did not answer. The video was not saved.";

// Sees the end of every join the engine reports, whichever dialog started it.
class JoinEndWatch {
public:
    JoinEndWatch() : m_accessor("JoinEndWatch", &JoinEndWatch::OnRecord, this) {
        m_accessor.SetNotifyCallback(&JoinEndWatch::OnRecord, this);
        m_accessor.Subscribe(CPipeAccessor::RM_FCMB_NOTIFY);
    }
    ~JoinEndWatch() { m_accessor.Withdraw(); }
    bool Ended() const { return m_ended; }

private:
    static int OnRecord(int replyMsg, void* object, void* context) {
        if (replyMsg == CPipeAccessor::RM_FCMB_NOTIFY && object != nullptr) {
            FcmbNotify_t notice{};
            std::memcpy(&notice, object, sizeof notice);
            if (notice.finished != 0) static_cast<JoinEndWatch*>(context)->m_ended = true;
        }
        return 0;  // the accessor frees the record
    }

    std::atomic<bool> m_ended{false};
    CPipeAccessor m_accessor;
};

}  // namespace

TEST_F(JoinVidProgEngineTest, JoinsThreeClipsToTheEnd) {
    const std::string first = share_test::CameraMovie("cam_a.mp4", test_media::H264StereoShort(), "ORVIKA QV330XR", 2);
    const std::vector<std::string> sources{first, test_media::H264Stereo(), test_media::H264StereoShort()};
    const std::string output = folder_ + "joined.mp4";
    RecordingJoinDlg dialog(MergeParam_t{&output, &sources}, &parent_);
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(PumpUntil([&] { return dialog.GetState() == CJoinVidProgDlg::kFinished || !dialog.IsWindow(); }));
    ASSERT_EQ(dialog.GetState(), CJoinVidProgDlg::kFinished);
    EXPECT_TRUE(dialog.warnings.empty());
    EXPECT_EQ(dialog.GetPercent(), 100);
    EXPECT_EQ(dialog.GetCancelButton().GetWindowText(), "Finish");
    EXPECT_TRUE(std::is_sorted(dialog.percents.begin(), dialog.percents.end()));
    // The dialog waits for the user.
    platform::ui::UiApplication::ProcessPendingMessages();
    EXPECT_TRUE(dialog.IsWindow());
    synthetic::Click(dialog.GetCancelButton(), {5, 5});
    EXPECT_FALSE(dialog.IsWindow());

    EXPECT_EQ(test_media::ProbeVideo(output)["nb_read_frames"], "201");  // 50 + 101 + 50
    // The first source is equirectangular: the output is marked as 360-degree video.
    EXPECT_TRUE(share_test::Contains(output, "GSpherical"));
}

// A source the engine cannot join fails the join with a message that names its file; nothing is
// left under the output's name.
TEST_F(JoinVidProgEngineTest, ASourceThatCannotBeJoinedIsNamedAndLeavesNoOutput) {
    struct Case {
        const char* name;
        std::string source;
        std::string message;
    };
    const Case cases[] = {
        {"another frame rate", test_media::H264Stereo30(),
         "The file \"h264_stereo_30.mp4\" does not match the first file and cannot be joined."},
        {"cut short inside its media", test_media::H264StereoCutShort(),
         "The file \"h264_stereo_cut_short.mp4\" is damaged or incomplete and cannot be joined."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> sources{test_media::H264StereoShort(), c.source, test_media::H264StereoShort()};
        const std::string output = folder_ + "joined.mp4";
        RecordingJoinDlg dialog(MergeParam_t{&output, &sources}, &parent_);
        ASSERT_TRUE(dialog.Create());
        ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindow(); }));
        EXPECT_EQ(dialog.GetState(), CJoinVidProgDlg::kFailed);
        ASSERT_EQ(dialog.warnings.size(), 1u);
        EXPECT_EQ(dialog.warnings[0].message, c.message);
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

// A join that fails onto an earlier file whose time another program set during the join (a sync
// client, a file manager): the failure is told, and the earlier file stays byte for byte; only the
// join's part file goes.
TEST_F(JoinVidProgEngineTest, AFailedJoinKeepsAnEarlierFileThatAnotherProgramTouched) {
    const std::vector<std::string> sources{test_media::H264StereoShort(), test_media::H264StereoCutShort(),
                                           test_media::H264StereoShort()};
    const std::string output = folder_ + "joined.mp4";
    const std::string earlier = "an earlier video, replace confirmed\n";
    std::ofstream(output, std::ios::binary) << earlier;
    RecordingJoinDlg dialog(MergeParam_t{&output, &sources}, &parent_);
    bool touched = false;
    dialog.beforeNotice = [&](RecordingJoinDlg& self) {
        if (touched || self.GetState() != CJoinVidProgDlg::kJoining) return;
        touched = true;
        EXPECT_EQ(::utimensat(AT_FDCWD, output.c_str(), nullptr, 0), 0);
    };
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindow(); }));
    ASSERT_TRUE(touched);
    EXPECT_EQ(dialog.GetState(), CJoinVidProgDlg::kFailed);
    EXPECT_FALSE(dialog.OutputMade());
    ASSERT_EQ(dialog.warnings.size(), 1u);
    EXPECT_EQ(dialog.warnings[0].message,
              "The file \"h264_stereo_cut_short.mp4\" is damaged or incomplete and cannot be joined.");
    EXPECT_EQ(share_test::NamesIn(folder_), std::vector<std::string>{"joined.mp4"});
    EXPECT_EQ(share_test::ReadText(output), earlier);
}

// Long enough sources that a join of eight of them still runs when its first progress notice comes.
std::string LongClip() {
    return test_media::Clip("long_60s.mp4", "-f lavfi -i testsrc2=s=64x48:r=25:d=60 -f lavfi -i "
                            "sine=f=440:r=48000:d=60 -c:v libx264 -preset ultrafast -g 5 "
                            "-pix_fmt yuv420p -c:a aac -ac 2");
}

TEST_F(JoinVidProgEngineTest, CancelDuringTheJoin) {
    const std::vector<std::string> sources(8, LongClip());
    const std::string output = folder_ + "joined.mp4";
    RecordingJoinDlg dialog(MergeParam_t{&output, &sources}, &parent_);
    bool cancelled = false;
    dialog.afterNotice = [&](RecordingJoinDlg& self) {
        if (!cancelled && self.GetState() == CJoinVidProgDlg::kJoining) {
            cancelled = true;
            synthetic::Click(self.GetCancelButton(), {5, 5});
            EXPECT_EQ(self.GetState(), CJoinVidProgDlg::kCancelling);
            EXPECT_TRUE(self.IsWindow());
        }
    };
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindow() || dialog.GetState() == CJoinVidProgDlg::kFinished; }));
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(dialog.warnings.empty());
    if (dialog.GetState() == CJoinVidProgDlg::kFinished) {
        // The join ended before the abort reached it: the file is complete and the dialog waits.
        EXPECT_TRUE(std::filesystem::exists(output));
        synthetic::Click(dialog.GetCancelButton(), {5, 5});
    } else {
        EXPECT_EQ(dialog.GetState(), CJoinVidProgDlg::kFailed);
        EXPECT_FALSE(std::filesystem::exists(output));
    }
    EXPECT_FALSE(dialog.IsWindow());
}

// A later source that hides pictures by its edit list: the engine encodes the join's pictures
// again, the dialog says so while it runs, and the output shows what each source shows.
TEST_F(JoinVidProgEngineTest, AJoinThatEncodesAgainSaysSoAndFinishes) {
    const std::vector<std::string> sources{test_media::H264Sixty(), test_media::H264EditListed()};
    const std::string output = folder_ + "joined.mp4";
    RecordingJoinDlg dialog(MergeParam_t{&output, &sources}, &parent_);
    uint32_t noteWhileRunning = 0;
    dialog.afterNotice = [&](RecordingJoinDlg& d) {
        if (d.GetState() == CJoinVidProgDlg::kJoining && noteWhileRunning == 0) noteWhileRunning = d.GetNote();
    };
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(PumpUntil([&] { return dialog.GetState() == CJoinVidProgDlg::kFinished || !dialog.IsWindow(); }));
    ASSERT_EQ(dialog.GetState(), CJoinVidProgDlg::kFinished);
    EXPECT_TRUE(dialog.warnings.empty());
    EXPECT_EQ(resources::LoadResString(noteWhileRunning), "Re-encoding…");
    EXPECT_EQ(dialog.GetPercent(), 100);
    EXPECT_EQ(dialog.GetNote(), 0u);  // done: only 100 % and "Finish"
    synthetic::Click(dialog.GetCancelButton(), {5, 5});
    EXPECT_FALSE(dialog.IsWindow());
    EXPECT_EQ(test_media::ProbeVideo(output)["nb_read_frames"], "390");  // 240 + 150
}

// A join into a folder that cannot take its output says so, naming the folder.
TEST_F(JoinVidProgEngineTest, AJoinIntoAFolderThatCannotBeWrittenNamesIt) {
    const std::vector<std::string> sources{test_media::H264StereoShort(), test_media::H264StereoShort()};
    const std::string notAFolder = folder_ + "a_file";
    std::ofstream(notAFolder) << "a file where the folder should be";
    const std::string output = notAFolder + "/joined.mp4";
    RecordingJoinDlg dialog(MergeParam_t{&output, &sources}, &parent_);
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindow(); }));
    ASSERT_EQ(dialog.warnings.size(), 1u);
    EXPECT_EQ(dialog.warnings[0].message, "The folder \"" + notAFolder + "\" cannot be written. Choose another folder.");
    EXPECT_FALSE(dialog.OutputMade());
}

// Cancel while the engine stands still (stopped): after the bound the dialog says that the engine
// did not answer and ends. Nothing of the join is under the output's name and the earlier file
// stays byte for byte, at once and once the engine goes on and ends the join.
TEST_F(JoinVidProgEngineTest, AnAbortTheEngineDoesNotAnswerIsToldAndKeepsTheEarlierFile) {
    const std::vector<std::string> sources(8, LongClip());
    const std::string output = folder_ + "joined.mp4";
    const std::string earlier = "an earlier video, replace confirmed\n";
    std::ofstream(output, std::ios::binary) << earlier;
    const pid_t engine = static_cast<pid_t>(session_->enginePid());
    const orvika_test::StoppedProcessWatchdog watchdog(engine);
    JoinEndWatch watch;
    RecordingJoinDlg dialog(MergeParam_t{&output, &sources}, &parent_);
    dialog.SetAbortTimeout(200);
    bool stopped = false;
    dialog.afterNotice = [&](RecordingJoinDlg& self) {
        if (stopped || self.GetState() != CJoinVidProgDlg::kJoining) return;
        ASSERT_TRUE(watchdog.Stop());
        stopped = true;
        synthetic::Click(self.GetCancelButton(), {5, 5});
    };
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindow() || dialog.GetState() == CJoinVidProgDlg::kFinished; }));
    ASSERT_TRUE(stopped);
    ASSERT_FALSE(dialog.IsWindow()) << "the join ended before the engine was stopped";
    ASSERT_EQ(dialog.warnings.size(), 1u);
    EXPECT_EQ(dialog.warnings[0].message, kEngineSilent);
    EXPECT_FALSE(dialog.OutputMade());
    // The engine still stands: its part file is gone already.
    EXPECT_EQ(share_test::NamesIn(folder_), std::vector<std::string>{"joined.mp4"});
    EXPECT_EQ(share_test::ReadText(output), earlier);

    ASSERT_TRUE(watchdog.Resume());
    ASSERT_TRUE(PumpUntil([&] { return watch.Ended(); }));
    EXPECT_EQ(share_test::NamesIn(folder_), std::vector<std::string>{"joined.mp4"});
    EXPECT_EQ(share_test::ReadText(output), earlier);
}

// A join whose Cancel the engine did not answer in time (the engine stopped), then a new join while
// the engine still stands: once the engine goes on, the new dialog does not take the abandoned
// join's end for its own. The engine refuses the new join while the old one runs, and the dialog
// says so; the earlier file of the new join's name stays.
TEST_F(JoinVidProgEngineTest, ANewJoinDoesNotTakeTheEndOfAnAbandonedOne) {
    const std::vector<std::string> longSources(8, LongClip());
    const std::string abandonedOutput = folder_ + "abandoned.mp4";
    const pid_t engine = static_cast<pid_t>(session_->enginePid());
    const orvika_test::StoppedProcessWatchdog watchdog(engine);
    bool stopped = false;
    {
        RecordingJoinDlg abandoned(MergeParam_t{&abandonedOutput, &longSources}, &parent_);
        abandoned.SetAbortTimeout(200);
        abandoned.afterNotice = [&](RecordingJoinDlg& self) {
            if (stopped || self.GetState() != CJoinVidProgDlg::kJoining) return;
            ASSERT_TRUE(watchdog.Stop());
            stopped = true;
            synthetic::Click(self.GetCancelButton(), {5, 5});
        };
        ASSERT_TRUE(abandoned.Create());
        ASSERT_TRUE(PumpUntil([&] { return !abandoned.IsWindow() || abandoned.GetState() == CJoinVidProgDlg::kFinished; }));
        ASSERT_TRUE(stopped);
        ASSERT_FALSE(abandoned.IsWindow());
        ASSERT_EQ(abandoned.warnings.size(), 1u);
        EXPECT_EQ(abandoned.warnings[0].message, kEngineSilent);
    }

    const std::vector<std::string> sources{test_media::H264StereoShort(), test_media::H264StereoShort()};
    const std::string output = folder_ + "joined.mp4";
    std::ofstream(output) << "an earlier file\n";
    RecordingJoinDlg dialog(MergeParam_t{&output, &sources}, &parent_);
    ASSERT_TRUE(dialog.Create());
    platform::ui::UiApplication::ProcessPendingMessages();
    ASSERT_TRUE(watchdog.Resume());
    ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindow() || dialog.GetState() == CJoinVidProgDlg::kFinished; }));
    if (dialog.IsWindow()) {
        // The engine had ended the old join before it took the new one: the new one is made.
        EXPECT_TRUE(dialog.warnings.empty());
        EXPECT_TRUE(dialog.OutputMade());
        EXPECT_EQ(test_media::ProbeVideo(output)["nb_read_frames"], "100");
        synthetic::Click(dialog.GetCancelButton(), {5, 5});
    } else {
        ASSERT_EQ(dialog.warnings.size(), 1u);
        EXPECT_EQ(dialog.warnings[0].message, "Another join is still running. Try again once it has ended.");
        EXPECT_FALSE(dialog.OutputMade());
        EXPECT_EQ(share_test::ReadText(output), "an earlier file\n");
    }
    // The abandoned join leaves nothing once the engine has ended it.
    EXPECT_TRUE(PumpUntil([&] { return share_test::NamesIn(folder_) == std::vector<std::string>{"joined.mp4"}; }));
}
