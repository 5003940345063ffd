// The trim progress dialog following a trim of the real media engine to its end, and a trim that
// fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "app/playback/trim_prog_dlg.h"
#include "platform/ui/testing/synthetic_input.h"
#include "platform/ui/ui_application.h"
#include "tests/app/playback/playback_dialog_test_support.h"
#include "tests/engine/command/engine_session.h"
#include "tests/engine/test_media.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace synthetic = platform::ui::synthetic;

namespace {

class RecordingTrimDlg : public CTrimProgDlg {
public:
    using CTrimProgDlg::CTrimProgDlg;
    std::vector<WarningParam_t> warnings;
    std::vector<int> percents;

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        const LRESULT result = CTrimProgDlg::WindowProc(message, wParam, lParam);
        if (message == WM_TRIM_NOTIFY) percents.push_back(GetPercent());
        return result;
    }

protected:
    intptr_t showWarning(const WarningParam_t& param) override {
        warnings.push_back(param);
        return 0;
    }
};
using TrimDlg = playback_test::Scripted<RecordingTrimDlg>;

// Delivers messages until `done` holds; false after the time-out.
bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        platform::ui::UiApplication::ProcessPendingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int CountFrames(const std::string& path) {
    const std::string count = test_media::ProbeVideo(path)["nb_read_frames"];
    return count.empty() ? -1 : std::atoi(count.c_str());
}

class TrimProgEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        resources::SetStringLanguage("en");
        folder_ = playback_test::ScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        session_ = std::make_unique<engine_test::EngineSession>();
        ASSERT_TRUE(session_->connected());
        ASSERT_TRUE(owner_.Make());
    }
    void TearDown() override {
        session_.reset();
        owner_.DestroyWindow();
        platform::ui::UiApplication::ProcessPendingMessages();
    }

    std::string folder_;
    std::unique_ptr<engine_test::EngineSession> session_;
    playback_test::OwnerWindow owner_;
};

}  // namespace

TEST_F(TrimProgEngineTest, FollowsATrimToTheEndAndOffersShare) {
    const std::string output = folder_ + "cut.mp4";
    TrimDlg dlg(&owner_);
    // As the viewer does: TRIM_START through the dialog's accessor, then the modal run.
    ASSERT_TRUE(dlg.m_accessor.TrimStart(test_media::H264Stereo(), output, 1, 4, 3, 4, 0));
    dlg.script = [](TrimDlg& d) {
        ASSERT_TRUE(PumpUntil([&] { return d.GetShareButton().IsWindowEnabled() || !d.warnings.empty(); }));
        EXPECT_EQ(d.GetPercent(), 100);
        EXPECT_TRUE(d.GetCloseButton().IsWindowEnabled());
        synthetic::Click(d.GetShareButton(), {5, 5});
    };
    EXPECT_EQ(dlg.DoModal(), CTrimProgDlg::IDC_SHARE);
    EXPECT_TRUE(dlg.warnings.empty());
    ASSERT_FALSE(dlg.percents.empty());
    EXPECT_TRUE(std::is_sorted(dlg.percents.begin(), dlg.percents.end()));
    EXPECT_EQ(dlg.percents.back(), 100);
    // The middle half of a 101-frame clip.
    const int frames = CountFrames(output);
    EXPECT_GE(frames, 40);
    EXPECT_LE(frames, 60);
}

TEST_F(TrimProgEngineTest, AFailedTrimSaysSoAndEndsCancelled) {
    const std::string output = folder_ + "cut.mp4";
    TrimDlg dlg(&owner_);
    ASSERT_TRUE(dlg.m_accessor.TrimStart(folder_ + "missing.mp4", output, 0, 1, 1, 2, 0));
    dlg.script = [](TrimDlg&) {};  // the failure notice ends the dialog
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ASSERT_EQ(dlg.warnings.size(), 1u);
    EXPECT_EQ(dlg.warnings[0].message, "Save Failed!");
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(TrimProgEngineTest, EscapeLeavesTheRunningTrimToTheEngine) {
    // A second listener follows the job after the dialog is gone.
    ASSERT_TRUE(session_->pipe().Subscribe(CPipeAccessor::RM_TRIM_NOTIFY));
    const std::string output = folder_ + "cut.mp4";
    {
        TrimDlg dlg(&owner_);
        ASSERT_TRUE(dlg.m_accessor.TrimStart(test_media::H264Stereo(), output, 0, 1, 1, 1, 0));
        dlg.script = [](TrimDlg& d) { synthetic::KeyPress(d, VK_ESCAPE); };
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_TRUE(dlg.warnings.empty());
    }
    // The dialog has unsubscribed: the job's later notices reach only the other listener.
    bool finished = false;
    while (!finished) {
        const std::optional<engine_test::Reply> notice = session_->replies().Take(CPipeAccessor::RM_TRIM_NOTIFY);
        ASSERT_TRUE(notice.has_value());
        const TrimNotify_t body = notice->As<TrimNotify_t>();
        ASSERT_EQ(body.error, 0);
        finished = body.finished != 0;
        platform::ui::UiApplication::ProcessPendingMessages();
    }
    EXPECT_GE(CountFrames(output), 90);
}
