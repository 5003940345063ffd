// The create-video progress dialog driving the real media engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/share/create_vid_prog_dlg.h"
#include "common/handoff/create_vid_bridge.h"
#include "platform/base/known_folders.h"
#include "platform/ui/testing/synthetic_input.h"
#include "tests/app/share/engine_run.h"
#include "tests/platform/base/folder_watch.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace synthetic = platform::ui::synthetic;
using share_test::PumpUntil;

namespace {

class RecordingCreateDlg : public CCreateVidProgDlg {
public:
    using CCreateVidProgDlg::CCreateVidProgDlg;
    std::vector<int> percents;
    std::function<void(RecordingCreateDlg&)> afterNotice;

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        const LRESULT result = CCreateVidProgDlg::WindowProc(message, wParam, lParam);
        if (message == WM_CREATEVID_NOTIFY) {
            percents.push_back(GetPercent());
            if (afterNotice) afterNotice(*this);
        }
        return result;
    }
};

using CreateVidProgEngineTest = share_test::EngineRun;

std::vector<std::string> Photos(int count) {
    std::vector<std::string> photos;
    for (int i = 0; i < count; ++i)
        photos.push_back(share_test::CameraPhoto("photo_" + std::to_string(i % 2 + 1) + ".jpg", 320, 160, "ORVIKA QV330XR"));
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

TEST_F(CreateVidProgEngineTest, MissingPictureEndsWithFinish) {
    std::vector<std::string> sources = Photos(2);
    sources.push_back(folder_ + "missing.jpg");
    const std::string output = folder_ + "created.mp4";
    RecordingCreateDlg dialog(MergeParam_t{&output, &sources}, &parent_);
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(PumpUntil([&] { return dialog.GetState() == CCreateVidProgDlg::kEnded; }));
    EXPECT_EQ(dialog.GetPercent(), 100);
    EXPECT_EQ(dialog.GetCancelButton().GetWindowText(), "Finish");
    synthetic::Click(dialog.GetCancelButton(), {5, 5});
    EXPECT_FALSE(dialog.IsWindow());
    EXPECT_FALSE(std::filesystem::exists(output));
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
