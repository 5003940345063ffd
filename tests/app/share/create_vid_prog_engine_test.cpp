// The create-video progress dialog driving the real media engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/share/create_vid_prog_dlg.h"
#include "common/handoff/create_vid_bridge.h"
#include "platform/base/known_folders.h"
#include "platform/ui/testing/synthetic_input.h"
#include "tests/app/pipe/notice_stopper.h"
#include "tests/app/share/engine_run.h"
#include "tests/platform/base/folder_watch.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace synthetic = platform::ui::synthetic;
using share_test::PumpUntil;

namespace {

class RecordingCreateDlg : public CCreateVidProgDlg {
public:
    using CCreateVidProgDlg::CCreateVidProgDlg;
    void SetAbortTimeout(uint32_t ms) { m_abortTimeoutMs = ms; }
    std::vector<int> percents;
    std::vector<WarningParam_t> warnings;
    bool showedFinish = false;
    std::function<void(RecordingCreateDlg&)> afterNotice;

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        const LRESULT result = CCreateVidProgDlg::WindowProc(message, wParam, lParam);
        if (message == WM_CREATEVID_NOTIFY) {
            percents.push_back(GetPercent());
            showedFinish = showedFinish || GetCancelButton().GetWindowText() == "Finish";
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

using CreateVidProgEngineTest = share_test::EngineRun;

std::vector<std::string> Photos(int count, int width = 320, int height = 160) {
    std::vector<std::string> photos;
    const std::string size = width == 320 ? "" : "_" + std::to_string(width);
    for (int i = 0; i < count; ++i)
        photos.push_back(
            share_test::CameraPhoto("photo_" + std::to_string(i % 2 + 1) + size + ".jpg", width, height, "ORVIKA QV330XR"));
    return photos;
}

}  // namespace

TEST_F(CreateVidProgEngineTest, FivePhotosBecomeAVideo) {
    const std::vector<std::string> sources = Photos(5);
    const std::string output = folder_ + "created.mp4";
    // The job never passes through the shared temporary folder: the engine finds it in the
    // user's private folder, and it is gone once the engine has taken it up.
    orvika_test::FolderWatch temp(platform::TempFolder());
    ASSERT_TRUE(temp.IsWatching());
    RecordingCreateDlg dialog(MergeParam_t{&output, &sources}, &parent_);
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(PumpUntil([&] { return dialog.GetState() == CCreateVidProgDlg::kEnded; }));
    EXPECT_FALSE(std::filesystem::exists(CCreateVidBridge::HandoffPath()));
    EXPECT_EQ(temp.Names().count("createVid.xml"), 0u);
    EXPECT_EQ(dialog.GetPercent(), 100);
    EXPECT_EQ(dialog.GetCancelButton().GetWindowText(), "Finish");
    EXPECT_TRUE(std::is_sorted(dialog.percents.begin(), dialog.percents.end()));
    EXPECT_FALSE(dialog.percents.empty());
    synthetic::Click(dialog.GetCancelButton(), {5, 5});
    EXPECT_FALSE(dialog.IsWindow());

    const auto facts = test_media::ProbeVideo(output);
    EXPECT_EQ(facts.at("width"), "320");
    EXPECT_EQ(facts.at("height"), "160");
    EXPECT_GE(std::atoi(facts.at("nb_read_frames").c_str()), 5);
}

// A picture that cannot be read, one cut after its header or one gone by the time the engine
// comes to it, is named; the dialog then ends, never having shown "Finish", and an earlier file of
// the output's name stays byte for byte.
TEST_F(CreateVidProgEngineTest, APictureThatCannotBeReadIsNamedAndTheEarlierFileStays) {
    const std::string cut =
        test_media::JpegCutAfterHeader(share_test::CameraPhoto("photo_1.jpg", 320, 160, "ORVIKA QV330XR"),
                                       share_test::MediaDir() + "/photo_cut_after_header.jpg");
    struct Case {
        const char* name;
        std::vector<std::string> sources;
        std::string named;
    };
    std::vector<std::string> withCut = Photos(50);
    withCut[17] = cut;
    std::vector<std::string> withGone = Photos(3);
    withGone.push_back(folder_ + "missing.jpg");
    const Case cases[] = {
        {"one of 50 cut after its header", withCut, "photo_cut_after_header.jpg"},
        {"one gone", withGone, "missing.jpg"},
    };
    const std::string output = folder_ + "created.mp4";
    const std::string earlier = "an earlier video\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(output, std::ios::binary) << earlier;
        RecordingCreateDlg dialog(MergeParam_t{&output, &c.sources}, &parent_);
        ASSERT_TRUE(dialog.Create());
        ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindow(); }));
        ASSERT_EQ(dialog.warnings.size(), 1u);
        EXPECT_EQ(dialog.warnings[0].caption, "Error");
        EXPECT_EQ(dialog.warnings[0].message, "The picture \"" + c.named + "\" cannot be read. No video was made.");
        EXPECT_FALSE(dialog.showedFinish);
        EXPECT_FALSE(dialog.OutputMade());
        EXPECT_EQ(share_test::ReadText(output), earlier);
        EXPECT_EQ(share_test::NamesIn(folder_), std::vector<std::string>{"created.mp4"});
    }
}

// An output whose folder cannot take it: the message names the folder.
TEST_F(CreateVidProgEngineTest, AnOutputFolderThatCannotBeWrittenIsNamed) {
    const std::vector<std::string> sources = Photos(3);
    const std::string notAFolder = folder_ + "a_file";
    std::ofstream(notAFolder) << "a file where the folder should be";
    const std::string output = notAFolder + "/created.mp4";
    RecordingCreateDlg dialog(MergeParam_t{&output, &sources}, &parent_);
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindow(); }));
    ASSERT_EQ(dialog.warnings.size(), 1u);
    EXPECT_EQ(dialog.warnings[0].message, "The folder \"" + notAFolder + "\" cannot be written. Choose another folder.");
    EXPECT_FALSE(dialog.OutputMade());
}

// Cancel halfway through a job whose output replaces an earlier file: nothing is written, the
// earlier file stays byte for byte and no part of the new video is left beside it. The engine is
// held at half-way until the Cancel went out, so that the abort reaches it mid-job however far
// behind the window thread is; what is left of the job (120 pictures) takes far longer than that.
TEST_F(CreateVidProgEngineTest, CancelHalfwayKeepsTheEarlierFile) {
    const std::vector<std::string> sources = Photos(240, 1280, 640);
    const std::string output = folder_ + "CreateVideo.mp4";
    const std::string earlier = "an earlier video, replace confirmed\n";
    std::ofstream(output, std::ios::binary) << earlier;
    const orvika_test::StoppedProcessWatchdog engine(static_cast<pid_t>(session_->enginePid()));
    const orvika_test::NoticeStopper<CreateVideoNotify_t> halfway(
        engine, CPipeAccessor::RM_CREATE_VIDEO_NOTIFY,
        [](const CreateVideoNotify_t& notice) { return notice.finished == 0 && notice.result == 0 && notice.done * 2 >= notice.total; });
    RecordingCreateDlg dialog(MergeParam_t{&output, &sources}, &parent_);
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(PumpUntil([&] { return halfway.Stopped() || !dialog.IsWindow(); }));
    ASSERT_TRUE(halfway.Stopped());
    ASSERT_EQ(dialog.GetState(), CCreateVidProgDlg::kStarted);
    synthetic::Click(dialog.GetCancelButton(), {5, 5});
    ASSERT_TRUE(engine.Resume());
    ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindow() || dialog.GetState() == CCreateVidProgDlg::kEnded; }));
    ASSERT_FALSE(dialog.IsWindow()) << "the job ended before the abort reached the engine";
    EXPECT_LT(halfway.StoppedAt().done, halfway.StoppedAt().total);
    EXPECT_LT(dialog.GetPercent(), 100);
    EXPECT_TRUE(dialog.warnings.empty());
    EXPECT_FALSE(dialog.OutputMade());
    EXPECT_EQ(share_test::ReadText(output), earlier);
    EXPECT_EQ(share_test::NamesIn(folder_), std::vector<std::string>{"CreateVideo.mp4"});
}

// Cancel while the engine stands still (stopped): after the bound the dialog says that the engine
// did not answer and ends. Nothing of the video is under the output's name and the earlier file
// stays byte for byte, at once and once the engine goes on, ends the job and makes the next video.
TEST_F(CreateVidProgEngineTest, AnAbortTheEngineDoesNotAnswerIsToldAndKeepsTheEarlierFile) {
    const std::vector<std::string> sources = Photos(240);
    const std::string output = folder_ + "CreateVideo.mp4";
    const std::string earlier = "an earlier video, replace confirmed\n";
    std::ofstream(output, std::ios::binary) << earlier;
    const pid_t engine = static_cast<pid_t>(session_->enginePid());
    const orvika_test::StoppedProcessWatchdog watchdog(engine);
    {
        RecordingCreateDlg dialog(MergeParam_t{&output, &sources}, &parent_);
        dialog.SetAbortTimeout(200);
        bool stopped = false;
        dialog.afterNotice = [&](RecordingCreateDlg& self) {
            if (stopped || self.GetState() != CCreateVidProgDlg::kStarted) return;
            ASSERT_TRUE(watchdog.Stop());
            stopped = true;
            synthetic::Click(self.GetCancelButton(), {5, 5});
        };
        ASSERT_TRUE(dialog.Create());
        ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindow() || dialog.GetState() == CCreateVidProgDlg::kEnded; }));
        ASSERT_TRUE(stopped);
        ASSERT_FALSE(dialog.IsWindow()) << "the job ended before the engine was stopped";
        ASSERT_EQ(dialog.warnings.size(), 1u);
        EXPECT_EQ(dialog.warnings[0].message, "The media engine (OrvikaServer) did not answer. The video was not saved.");
        EXPECT_FALSE(dialog.showedFinish);
        EXPECT_FALSE(dialog.OutputMade());
    }
    // The engine still stands: its part file is gone already.
    EXPECT_EQ(share_test::NamesIn(folder_), std::vector<std::string>{"CreateVideo.mp4"});
    EXPECT_EQ(share_test::ReadText(output), earlier);

    // The engine goes on: it ends the abandoned job before it takes up the next one.
    ASSERT_TRUE(watchdog.Resume());
    const std::vector<std::string> nextSources = Photos(2);
    const std::string next = folder_ + "next.mp4";
    RecordingCreateDlg nextDialog(MergeParam_t{&next, &nextSources}, &parent_);
    ASSERT_TRUE(nextDialog.Create());
    ASSERT_TRUE(PumpUntil([&] { return nextDialog.GetState() == CCreateVidProgDlg::kEnded; }));
    EXPECT_TRUE(nextDialog.warnings.empty());
    EXPECT_TRUE(nextDialog.OutputMade());
    synthetic::Click(nextDialog.GetCancelButton(), {5, 5});
    EXPECT_EQ(share_test::NamesIn(folder_), (std::vector<std::string>{"CreateVideo.mp4", "next.mp4"}));
    EXPECT_EQ(share_test::ReadText(output), earlier);
}

TEST_F(CreateVidProgEngineTest, CancelEndsTheDialogOnTheEnginesAnswer) {
    const std::vector<std::string> sources = Photos(40);
    const std::string output = folder_ + "created.mp4";
    RecordingCreateDlg dialog(MergeParam_t{&output, &sources}, &parent_);
    ASSERT_TRUE(dialog.Create());
    synthetic::Click(dialog.GetCancelButton(), {5, 5});
    EXPECT_EQ(dialog.GetState(), CCreateVidProgDlg::kAborting);
    EXPECT_FALSE(dialog.GetCancelButton().IsWindowEnabled());
    ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindow(); }));
}
