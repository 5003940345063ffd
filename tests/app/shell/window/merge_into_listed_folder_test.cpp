// The Merge command's output and the Playback page's list, with the real media engine: the list
// shows folder A, the STITCH page's source dialog then keeps folder B as the settings' folder (as
// it does for the folder of its last file); a join or a movie from pictures made into A gets its
// tile in A's list, one made into B gets none there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/playback/multi_review_wnd.h"
#include "app/playback/review_wnd.h"
#include "app/share/create_vid_prog_dlg.h"
#include "app/share/join_vid_prog_dlg.h"
#include "app/share/join_video_dlg.h"
#include "app/shell/main_wnd.h"
#include "app/shell/render_thread_hook.h"
#include "app/stitch/stitch_open_video_dlg.h"
#include "platform/profile/profile.h"
#include "platform/ui/drop_files.h"
#include "platform/ui/testing/synthetic_input.h"
#include "resources/string_table.h"
#include "tests/app/share/share_test_support.h"
#include "tests/app/shell/window/shell_test_support.h"
#include "tests/engine/test_media.h"

namespace synthetic = platform::ui::synthetic;
using namespace std::chrono_literals;

namespace {

constexpr const char* kModel = "ORVIKA QV330XR";

std::string ProgramDir() { return std::string(ORVIKA_PROGRAM_DIR) + "/"; }

// Waits for the event; the bound only ends a test that would otherwise hang.
bool PumpUntil(const std::function<bool()>& done) { return shell_test::PumpUntil(done, 180s); }

// A copy of a 2 s clip (25 fps, stereo sound) tagged as the camera tags its movies.
void CameraMovieAt(const std::string& path) {
    std::filesystem::copy_file(share_test::CameraMovie("merge_listed_camera_movie.mp4", test_media::H264StereoShort(), kModel), path,
                               std::filesystem::copy_options::overwrite_existing);
}

// A 320 x 160 photo with the camera's EXIF model tag.
void CameraPhotoAt(const std::string& path) {
    std::filesystem::copy_file(share_test::CameraPhoto("merge_listed_camera_photo.jpg", 320, 160, kModel), path,
                               std::filesystem::copy_options::overwrite_existing);
}

// Steps run inside the shell's modal dialogs, each once a dialog of its kind is the one running
// (the first step is looked for from the next message on).
class ShellDialogSteps : public platform::ui::Window {
public:
    static constexpr uint32_t kStepMessage = 0x8102;
    ShellDialogSteps() {
        platform::ui::CreateParams params;
        params.kind = platform::ui::WindowKind::TopLevel;
        params.visible = false;
        params.rect = {0, 0, 1, 1};
        CreateEx(params);
    }
    ~ShellDialogSteps() override {
        if (IsWindow()) DestroyWindow();
    }
    template <class Dlg>
    void Then(std::function<void(Dlg&)> action) {
        const bool idle = steps_.empty() && !running_;
        steps_.push_back({[](platform::ui::Dialog& d) { return dynamic_cast<Dlg*>(&d) != nullptr; },
                          [action](platform::ui::Dialog& d) { action(dynamic_cast<Dlg&>(d)); }});
        deadline_ = std::chrono::steady_clock::now() + 180s;
        if (idle) PostMessage(kStepMessage);
    }
    bool Done() const { return steps_.empty() && !running_; }

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message != kStepMessage) return DefWindowProc(message, wParam, lParam);
        if (running_ || steps_.empty()) return 0;  // a running step posts again when it ends
        platform::ui::Dialog* dialog = CurrentShellModal();
        if (dialog && dialog->IsWindow() && steps_.front().matches(*dialog)) {
            const Step step = std::move(steps_.front());
            steps_.pop_front();
            running_ = true;
            step.action(*dialog);
            running_ = false;
        }
        if (steps_.empty()) return 0;
        if (std::chrono::steady_clock::now() > deadline_) {
            ADD_FAILURE() << "a dialog the steps wait for never came";
            steps_.clear();
            return 0;
        }
        std::this_thread::sleep_for(1ms);
        PostMessage(kStepMessage);
        return 0;
    }

private:
    struct Step {
        std::function<bool(platform::ui::Dialog&)> matches;
        std::function<void(platform::ui::Dialog&)> action;
    };
    std::deque<Step> steps_;
    bool running_ = false;
    std::chrono::steady_clock::time_point deadline_;
};

// The stitch page's source dialog, its file chooser answered by the test.
class BrowsingSourceDlg : public CStitchOpenVideoDlg {
public:
    using CStitchOpenVideoDlg::CStitchOpenVideoDlg;
    std::string chosen;

protected:
    std::string runOpenDialog(const std::string&) override { return chosen; }
};

class MergeIntoListedFolder : public ::testing::Test {
protected:
    void SetUp() override {
        resources::SetStringLanguage("en");
        SetRenderThreadHook(nullptr);
        // The engine inherits them: createVid.xml and the pending notes stay this test's own.
        for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "XDG_STATE_HOME"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        for (const char* folder : {"run", "tmp", "state"}) std::filesystem::create_directories(private_.path() / folder);
        setenv("XDG_RUNTIME_DIR", (private_.str() + "/run").c_str(), 1);
        setenv("TMPDIR", (private_.str() + "/tmp").c_str(), 1);
        setenv("XDG_STATE_HOME", (private_.str() + "/state").c_str(), 1);
        ASSERT_EQ(access((ProgramDir() + "OrvikaServer").c_str(), X_OK), 0) << "OrvikaServer must be built next to the tests";
    }
    void TearDown() override {
        if (main_.IsWindow()) main_.DestroyWindow();
        orvika_test::Pump();
        for (const auto& [name, value] : saved_) value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }

    void StartProgram() {
        main_.SetEngineFolder(ProgramDir());
        ASSERT_TRUE(main_.Create());
        ASSERT_TRUE(PumpUntil([&] { return main_.IsWindowVisible(); }));
    }
    CMultiReviewWnd& List() {
        auto& page = *static_cast<CReviewWnd*>(main_.GetTabWnd().GetPage(0));
        return dynamic_cast<CMultiReviewWnd&>(page.GetBrowser());
    }
    bool ThumbnailsDone() {
        CThmListCtrl& list = List().GetList();
        for (int i = 0; i < list.GetCount(); ++i)
            if (list.GetElement(i)->state == 0) return false;
        return List().GetThumbState() == 0;
    }
    static std::string InputPath() { return platform::Profile().GetString(kSettingsKey, "InputPath").value_or(""); }
    CBmpButton& MergeButton() {
        int index = 0;
        while (index < 5 && main_.GetButton(index).GetDlgCtrlID() != CMainWnd::kMergeId) ++index;
        EXPECT_EQ(main_.GetButton(index).GetDlgCtrlID(), CMainWnd::kMergeId);
        return main_.GetButton(index);
    }

    // The user picks a file of `folder` with Browse A of the STITCH page's Open Files.
    void BrowseForStitchSource(const std::string& file) {
        BrowsingSourceDlg dialog(main_.GetTabWnd().GetPage(2));
        dialog.chosen = file;
        ASSERT_TRUE(dialog.Create());
        synthetic::Click(dialog.GetBrowseButton(0), {5, 5});
        dialog.DestroyWindow();
    }

    // Merge: the mode's tab, the sources dropped on the list, the output typed, OK; then the
    // progress dialog's Finish once the engine has made the output.
    void Merge(bool join, const std::vector<std::string>& sources, const std::string& output) {
        steps_.Then<CJoinVideoDlg>([&](CJoinVideoDlg& merge) {
            if (!join) {
                const Rect tab = CJoinVideoDlg::kCreateTabRect;
                synthetic::Click(merge, Point{(tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2});
            }
            merge.GetList().SendMessage(WM_DROPFILES, platform::ui::MakeDrop(sources, {40, 60}), 0);
            ASSERT_TRUE(PumpUntil([&] {
                return !merge.IsBusy() && merge.GetList().GetItemCount() == static_cast<int>(sources.size()) &&
                       merge.GetButton(IDOK)->IsWindowEnabled();
            }));
            merge.GetOutputEdit().SetText(output);
            synthetic::Click(*merge.GetButton(IDOK), {5, 5});
        });
        if (join) {
            steps_.Then<CJoinVidProgDlg>([](CJoinVidProgDlg& progress) {
                ASSERT_TRUE(PumpUntil([&] { return progress.GetState() == CJoinVidProgDlg::kFinished; }));
                synthetic::Click(progress.GetCancelButton(), {5, 5});  // "Finish"
            });
        } else {
            steps_.Then<CCreateVidProgDlg>([](CCreateVidProgDlg& progress) {
                ASSERT_TRUE(PumpUntil([&] { return progress.GetState() == CCreateVidProgDlg::kEnded; }));
                EXPECT_EQ(progress.GetPercent(), 100);
                synthetic::Click(progress.GetCancelButton(), {5, 5});  // "Finish"
            });
        }
        synthetic::Click(MergeButton(), {5, 5});
        ASSERT_TRUE(PumpUntil([&] { return steps_.Done() && ShellModalDepth() == 0; }));
    }

    shell_test::PrivateUserFolders folders_;
    shell_test::TempFolder private_{"merge_listed_private"};
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    ShellDialogSteps steps_;
    CMainWnd main_;
};

}  // namespace

TEST_F(MergeIntoListedFolder, AnOutputMadeIntoTheFolderShownIsListedWhateverTheSettingsNameNow) {
    struct Case {
        const char* what;
        bool join;
        std::vector<std::string> sources;  // in the folder shown
        std::function<void(const std::string&)> make;
        std::string output;
        int frames;  // of the output, counted by ffprobe; 0: some
    };
    const Case cases[] = {
        {"Join Videos", true, {"clip1.mp4", "clip2.mp4", "clip3.mp4"}, CameraMovieAt, "joined.mp4", 150},
        {"Create Video", false, {"photo1.jpg", "photo2.jpg", "photo3.jpg"}, CameraPhotoAt, "created.mp4", 0},
    };
    StartProgram();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shell_test::TempFolder shownFolder(std::string("merge_shown_") + (c.join ? "join" : "create"));
        shell_test::TempFolder otherFolder(std::string("merge_other_") + (c.join ? "join" : "create"));
        const std::string shown = shownFolder.str() + "/", other = otherFolder.str() + "/";
        std::vector<std::string> sources;
        for (const std::string& name : c.sources) {
            c.make(shown + name);
            sources.push_back(shown + name);
        }
        c.make(other + "lens.mp4");

        // Folder A chosen in the Playback list.
        ASSERT_TRUE(PumpUntil([&] { return ThumbnailsDone(); }));
        ASSERT_TRUE(platform::Profile().SetString(kSettingsKey, "InputPath", shown));
        List().Refresh();
        ASSERT_TRUE(PumpUntil([&] { return ThumbnailsDone(); }));
        ASSERT_EQ(List().GetList().GetCount(), 3);

        BrowseForStitchSource(other + "lens.mp4");
        ASSERT_EQ(InputPath(), other);

        Merge(c.join, sources, shown + c.output);
        Merge(c.join, sources, other + c.output);

        for (const std::string& folder : {shown, other}) {
            SCOPED_TRACE(folder);
            ASSERT_TRUE(std::filesystem::exists(folder + c.output));
            const int frames = std::atoi(test_media::ProbeVideo(folder + c.output)["nb_read_frames"].c_str());
            if (c.frames > 0) EXPECT_EQ(frames, c.frames);
            else EXPECT_GT(frames, 0);
        }
        ASSERT_TRUE(PumpUntil([&] { return ThumbnailsDone(); }));
        CThmListCtrl& list = List().GetList();
        EXPECT_EQ(list.GetCount(), 4);
        EXPECT_LT(list.FindPath(other + c.output), 0) << "a tile for the output made into the other folder";
        const int made = list.FindPath(shown + c.output);
        ASSERT_GE(made, 0) << "no tile for the output made into the folder shown";
        EXPECT_EQ(list.GetElement(made)->state, 1);
        EXPECT_EQ(InputPath(), other);
    }
}
