// The Playback page's list and the files its viewer makes, with the real media engine: a trimmed
// copy written into the folder the list shows gets its tile there, also after another page (the
// stitch page's source dialog) made the settings name another folder; a copy written into that
// other folder gets none.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/playback/multi_review_wnd.h"
#include "app/playback/review_messages.h"
#include "app/playback/review_wnd.h"
#include "app/playback/single_review_wnd.h"
#include "app/playback/trim_prog_dlg.h"
#include "common/base/debug_log_setting.h"
#include "platform/audio/wave_sink.h"
#include "platform/profile/profile.h"
#include "platform/ui/testing/synthetic_input.h"
#include "tests/app/share/share_test_support.h"
#include "tests/app/playback/playback_dialog_test_support.h"
#include "tests/app/playback/with_engine/playback_session.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace synthetic = platform::ui::synthetic;

namespace {

using namespace playback_test;

constexpr const char* kModel = "VANTO ORVIKA QV330XR";

// Waits for the event; the bound only ends a test that would otherwise hang.
bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = 120s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        platform::ui::UiApplication::ProcessPendingMessages();
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A 2 s movie of the camera (its model and the equirectangular layout), which the viewer opens.
void CameraMovieAt(const std::string& path) {
    std::filesystem::copy_file(share_test::CameraMovie("review_new_files_camera_movie.mp4", Movie(2.0, false), kModel), path,
                               std::filesystem::copy_options::overwrite_existing);
}

// A 128 x 64 photo with the camera's EXIF model tag.
void CameraPhotoAt(const std::string& path) {
    std::filesystem::copy_file(share_test::CameraPhoto("review_new_files_camera_photo.jpg", 128, 64, kModel), path,
                               std::filesystem::copy_options::overwrite_existing);
}

class NoCameraPane : public CMultiReviewWnd {
protected:
    std::unique_ptr<CWiFiManager> createWiFiManager() override { return nullptr; }
};

// The viewer with the save dialog answered by the test and the trim's progress dialog closed by
// its Close button once the engine has finished.
class SavingViewer : public CSingleReviewWnd {
public:
    using CSingleReviewWnd::CSingleReviewWnd;
    std::string savePath;
    std::vector<std::string> warnings;
    std::string GetTempStillPath() const override { return ScratchFile("review_new_files_still.jpg"); }

protected:
    bool UseCameraLink() const override { return false; }
    int ShowWarning(const WarningParam_t& param, bool*) override {
        warnings.push_back(param.message);
        return 0;
    }
    std::string AskSavePath(const std::string&, const std::string&, const char*, const char*) override { return savePath; }
    void ShowDoneDialog(const std::string&) override {}
    std::unique_ptr<CTrimProgDlg> MakeTrimDialog() override {
        auto dialog = std::make_unique<Scripted<CTrimProgDlg>>(this);
        dialog->script = [](Scripted<CTrimProgDlg>& d) {
            ASSERT_TRUE(PumpUntil([&] { return d.GetCloseButton().IsWindowEnabled(); }));
            synthetic::Click(d.GetCloseButton(), {5, 5});
        };
        return dialog;
    }
};

// The page, counting the viewer's "file created" notices it has passed on to the list.
class CountingPage : public CReviewWnd {
public:
    using CReviewWnd::CReviewWnd;
    int created = 0;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        const LRESULT result = CReviewWnd::WindowProc(message, wParam, lParam);
        if (message == WM_REVIEW_FILE_CREATED) ++created;
        return result;
    }
};

class ReviewNewFilesEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite() { stand_ = new Stand(); }
    static void TearDownTestSuite() {
        delete stand_;
        stand_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(stand_->ready());
        resources::SetStringLanguage("en");
        platform::SetWaveSinkChoice("file:" + ScratchFile("review_new_files_sound.pcm"));
        ASSERT_TRUE(owner_.Make());
        owner_.ShowWindow(true);
    }
    void TearDown() override {
        if (page_) page_->Close();
        page_.reset();
        owner_.DestroyWindow();
        orvika_test::Pump();
        platform::SetWaveSinkChoice("");
    }
    void OpenPage() {
        auto pane = std::make_unique<NoCameraPane>();
        pane_ = pane.get();
        page_ = std::make_unique<CountingPage>(std::move(pane), [this](CReviewWnd* page) {
            auto viewer = std::make_unique<SavingViewer>(page);
            viewer_ = viewer.get();
            return viewer;
        });
        ASSERT_TRUE(page_->CreatePage(&owner_, "Playback", 2099));
        page_->MoveWindow(Rect{0, 0, 800, 600});
        page_->ShowWindow(true);
        page_->Activate(true);
        orvika_test::Pump();
    }
    static void SetInputPath(const std::string& folder) {
        platform::Profile profile;
        ASSERT_TRUE(profile.SetString(kSettingsKey, "InputPath", folder));
    }
    bool ThumbnailsDone() {
        for (int i = 0; i < pane_->GetList().GetCount(); ++i)
            if (pane_->GetList().GetElement(i)->state == 0) return false;
        return pane_->GetThumbState() == 0;
    }
    // The viewer's Trim with the save dialog answering `output`; waits until the page has passed
    // the viewer's notice on.
    void TrimInto(const std::string& output) {
        const int before = page_->created;
        viewer_->savePath = output;
        viewer_->PostMessage(WM_COMMAND, 2036);
        ASSERT_TRUE(PumpUntil([&] { return page_->created > before; }));
        EXPECT_TRUE(viewer_->warnings.empty());
    }

    static Stand* stand_;
    OwnerWindow owner_;
    std::unique_ptr<CountingPage> page_;
    NoCameraPane* pane_ = nullptr;
    SavingViewer* viewer_ = nullptr;
};

Stand* ReviewNewFilesEngine::stand_ = nullptr;

}  // namespace

TEST_F(ReviewNewFilesEngine, ATrimIntoTheListedFolderGetsItsTileWhateverTheSettingsNameNow) {
    struct Case {
        const char* what;
        std::string source, copy;
        std::function<void(const std::string&)> make;
    };
    const Case cases[] = {
        {"a movie trimmed by the engine", "clip.mp4", "cut.mp4", CameraMovieAt},
        {"a photo copied", "photo.jpg", "copy.jpg", CameraPhotoAt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string shown = ScratchFolder("new_files_shown");
        const std::string other = ScratchFolder("new_files_other");
        c.make(shown + c.source);
        SetInputPath(shown);
        OpenPage();
        ASSERT_EQ(pane_->GetList().GetCount(), 1);
        ASSERT_TRUE(PumpUntil([&] { return ThumbnailsDone(); }));
        // The stitch page's source dialog keeps the folder of its last file as the setting.
        SetInputPath(other);

        // Opened from its tile, as a double-click does.
        const Rect tile = pane_->GetList().GetScrolledRect(0);
        synthetic::DoubleClick(pane_->GetList(), Point{(tile.left + tile.right) / 2, (tile.top + tile.bottom) / 2});
        ASSERT_TRUE(PumpUntil([&] { return page_->IsShowingViewer() && viewer_->GetInfo().width > 0; }));
        TrimInto(shown + c.copy);
        TrimInto(other + c.copy);
        synthetic::Click(viewer_->GetButton(CSingleReviewWnd::kBack), {5, 5});
        ASSERT_TRUE(PumpUntil([&] { return !page_->IsShowingViewer(); }));

        // Both copies are on disk, whole (a movie with every frame of its source).
        for (const std::string& folder : {shown, other}) {
            ASSERT_TRUE(std::filesystem::exists(folder + c.copy)) << folder;
            if (c.copy.ends_with(".mp4"))
                EXPECT_EQ(test_media::ProbeVideo(folder + c.copy)["nb_read_frames"], test_media::ProbeVideo(shown + c.source)["nb_read_frames"]);
            else
                EXPECT_EQ(std::filesystem::file_size(folder + c.copy), std::filesystem::file_size(shown + c.source));
        }
        // Only the one of the folder shown is listed, with its thumbnail made.
        ASSERT_TRUE(PumpUntil([&] { return ThumbnailsDone(); }));
        EXPECT_EQ(pane_->GetList().GetCount(), 2);
        EXPECT_LT(pane_->GetList().FindPath(other + c.copy), 0) << "a tile for the copy made into the other folder";
        const int made = pane_->GetList().FindPath(shown + c.copy);
        ASSERT_GE(made, 0) << "no tile for the copy made into the folder shown";
        EXPECT_EQ(pane_->GetList().GetElement(made)->state, 1);
        // The setting stays as the other page left it.
        EXPECT_EQ(platform::Profile().GetString(kSettingsKey, "InputPath").value_or(""), other);

        page_->Close();
        page_.reset();
        orvika_test::Pump();
    }
}
