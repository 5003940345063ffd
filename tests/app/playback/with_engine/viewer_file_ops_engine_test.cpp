// The viewer's file operations on a generated camera clip with the real media engine: a snapshot
// of the shown view, a trimmed copy made by the engine, and the delete request once the media is
// closed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/playback/review_messages.h"
#include "app/playback/single_review_wnd.h"
#include "app/playback/trim_prog_dlg.h"
#include "common/media/camera_meta_items.h"
#include "common/media/udta_item_writer.h"
#include "platform/image/jpeg_decoder.h"
#include "platform/ui/testing/synthetic_input.h"
#include "tests/app/playback/playback_dialog_test_support.h"
#include "tests/app/playback/with_engine/playback_session.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace synthetic = platform::ui::synthetic;

namespace {

using namespace playback_test;

// Runs the message loop on the test's own thread while it waits, polling every 5 ms. Answers that
// reach the windows as posted messages are only handled inside such a loop, so a plain sleep would
// wait in vain. Returns false at the limit and leaves it to the caller to fail the test.
bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so one that is already true returns without
    // handling a message, and one that came true during a slow last pass still counts after the
    // limit.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        platform::ui::UiApplication::ProcessPendingMessages();
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A copy of a generated clip in `folder` that carries a camera's items (an equirectangular
// picture), which the viewer needs to recognise it.
std::string CameraClip(const std::string& folder, const std::string& name = "clip.mp4", const std::string& movie = Movie(2.0, false)) {
    // The name is appended without a separator, so `folder` must already end in one.
    const std::string path = folder + name;
    std::filesystem::copy_file(movie, path, std::filesystem::copy_options::overwrite_existing);
    qivutil::ImageInfo_t source;
    std::snprintf(source.model, sizeof source.model, "%s", "VANTO ORVIKA QV330XR");
    const std::vector<uint8_t> items = qivutil::MakeCameraMetaItems(source, 2, 0, {1, 0, 0, 0});
    // An ASSERT cannot be used in a function that returns a value, so a failed insert is recorded
    // and the path is returned all the same.
    EXPECT_TRUE(InsertCameraMetaItems(path.c_str(), items.data(), items.size()));
    return path;
}

// Parent window of the viewer that records the notices sent up to it. It never acts on them: a
// delete request is only stored, and the clip stays on disk.
class PageStandIn : public OwnerWindow {
public:
    std::vector<std::string> created;
    std::vector<ReviewDelete_t> deletes;
    int backs = 0;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_REVIEW_FILE_CREATED) {
            // The message carries a heap object in wParam and the receiver owns it: the unique_ptr
            // frees it at the end of the branch, after the copy has been stored.
            std::unique_ptr<std::string> path(reinterpret_cast<std::string*>(wParam));
            created.push_back(*path);
        } else if (message == WM_REVIEW_DELETE) {
            std::unique_ptr<ReviewDelete_t> request(reinterpret_cast<ReviewDelete_t*>(wParam));
            deletes.push_back(*request);
        } else if (message == WM_REVIEW_BACK) {
            ++backs;
        }
        return OwnerWindow::WindowProc(message, wParam, lParam);
    }
};

using TrimDlg = Scripted<CTrimProgDlg>;

// The real viewer with its questions to the user answered from fields, so that no test waits for a
// person. What the viewer would have shown is logged instead.
class FileOpsViewer : public CSingleReviewWnd {
public:
    using CSingleReviewWnd::CSingleReviewWnd;
    std::vector<std::string> warnings;
    // Handed back by AskSavePath, so it must be set before the trim command is posted.
    std::string savePath;
    std::vector<std::string> done;
    std::vector<std::pair<int, int64_t>> barPositions;  // percent, seconds
    std::string GetTempStillPath() const override { return ScratchFile("viewer_ops_still.jpg"); }

protected:
    bool UseCameraLink() const override { return false; }
    int ShowWarning(const WarningParam_t& param, bool*) override {
        warnings.push_back(param.message);
        return 0;  // the first button
    }
    std::string AskSavePath(const std::string&, const std::string&, const char*, const char*) override { return savePath; }
    void ShowDoneDialog(const std::string& path) override { done.push_back(path); }
    void setPlayBarPosition(int percent, int64_t seconds) override {
        // Logged first and then passed on, so the bar itself still moves as usual.
        barPositions.emplace_back(percent, seconds);
        CSingleReviewWnd::setPlayBarPosition(percent, seconds);
    }
    // The real progress dialog, closed once the engine has finished.
    std::unique_ptr<CTrimProgDlg> MakeTrimDialog() override {
        auto dialog = std::make_unique<TrimDlg>(this);
        dialog->script = [](TrimDlg& d) {
            // A failed ASSERT leaves only this lambda, in which case the Close button is not
            // clicked. The button becoming enabled is the sign that the engine has finished, so
            // the percentage is read after it.
            ASSERT_TRUE(PumpUntil([&] { return d.GetCloseButton().IsWindowEnabled(); }));
            EXPECT_EQ(d.GetPercent(), 100);
            synthetic::Click(d.GetCloseButton(), {5, 5});
        };
        return dialog;
    }
};

// The stand is made once and shared by the suite's tests, while the page, the viewer and the
// scratch folder are set up for each test.
class ViewerFileOpsEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite() { stand_ = new Stand(); }
    static void TearDownTestSuite() {
        delete stand_;
        stand_ = nullptr;
    }
    void SetUp() override {
        // A fatal failure here skips the test body but not TearDown, which therefore has to cope
        // with a viewer that was not made.
        ASSERT_TRUE(stand_->ready());
        resources::SetStringLanguage("en");
        platform::SetWaveSinkChoice("file:" + ScratchFile("viewer_ops_sound.pcm"));
        folder_ = ScratchFolder("viewer_file_ops");
        ASSERT_TRUE(page_.Make());
        viewer_ = std::make_unique<FileOpsViewer>(&page_);
        platform::ui::CreateParams params;
        params.parent = &page_;
        params.rect = Rect{0, 0, 800, 600};
        params.control_id = 2100;
        ASSERT_TRUE(viewer_->CreateEx(params));
        page_.ShowWindow(true);
        orvika_test::Pump();
    }
    void TearDown() override {
        // The viewer goes before the page, because it holds a pointer to the page and is its child
        // window.
        if (viewer_) viewer_->Close();
        viewer_.reset();
        page_.DestroyWindow();
        orvika_test::Pump();
        platform::SetWaveSinkChoice("");
    }

    static Stand* stand_;
    PageStandIn page_;
    // Plays the open movie from where it stands until the viewer takes the end notice.
    bool PlayToTheEnd() {
        // Emptied so that the last entry afterwards belongs to this run and not to the opening of
        // the file.
        viewer_->barPositions.clear();
        viewer_->PostMessage(WM_VIEWER_PLAY_CTRL, 2);
        // Mode 1 has to be seen first: the command is only posted, so waiting for mode 0 alone
        // could succeed before playback has started.
        return PumpUntil([&] { return viewer_->GetPlayCtrl().GetMode() == 1; }) &&
               PumpUntil([&] { return viewer_->GetPlayCtrl().GetMode() == 0; });
    }

    std::unique_ptr<FileOpsViewer> viewer_;
    std::string folder_;
};
Stand* ViewerFileOpsEngine::stand_ = nullptr;

TEST_F(ViewerFileOpsEngine, SnapshotTrimAndDeleteOfAGeneratedClip) {
    const std::string clip = CameraClip(folder_);
    viewer_->OpenFile(clip);
    // The width stays 0 until the clip's information has arrived, so a positive width marks the
    // file as opened.
    ASSERT_TRUE(PumpUntil([&] { return viewer_->GetInfo().width > 0; }));
    ASSERT_TRUE(viewer_->warnings.empty());
    ASSERT_TRUE(viewer_->IsMovie());
    const int width = viewer_->GetInfo().width;

    // Snapshot: the next free numbered JPEG beside the clip, in the 16:9 size of Magic Flat.
    const std::string shot = folder_ + "clip(1).jpg";
    viewer_->PostMessage(WM_VIEWER_PLAY_CTRL, 8);
    ASSERT_TRUE(PumpUntil([&] { return !viewer_->done.empty(); }));
    ASSERT_TRUE(std::filesystem::exists(shot));
    const std::vector<uint8_t> bytes = ReadFile(shot);
    platform::DecodedImage image;
    ASSERT_TRUE(platform::CJpegDecoder::Decode(bytes, image));
    EXPECT_EQ(image.width, width);
    // A width of 1920, for example, must give a height of 1080.
    EXPECT_EQ(image.height, width * 9 / 16);
    // The clip's colour bars, not an empty target (DecodedImage is 4 bytes a pixel).
    uint8_t low = 255, high = 0;
    // Reads the first byte of every 97th pixel. In a picture 1920 wide, row 0 is sampled at
    // columns 0 to 1843 and row 1 starts at column 20, so the columns shift from row to row
    // instead of forming fixed stripes.
    for (size_t i = 0; i + 3 < image.pixels.size(); i += 4 * 97) {
        low = std::min(low, image.pixels[i]);
        high = std::max(high, image.pixels[i]);
    }
    // The bytes are promoted to int, so a picture without pixels gives 0 - 255 = -255 and fails
    // here too.
    EXPECT_GT(high - low, 60);
    EXPECT_EQ(viewer_->done.back(), "clip(1).jpg");
    ASSERT_FALSE(page_.created.empty());
    // The page is told the full path, while the done dialog above got the bare file name.
    EXPECT_EQ(page_.created.back(), shot);
    std::filesystem::copy_file(shot, OutputDir() + "/viewer_snapshot_engine.jpg", std::filesystem::copy_options::overwrite_existing);

    // A trimmed copy without marks: the engine writes the whole clip.
    const std::string cut = folder_ + "cut.mp4";
    viewer_->savePath = cut;
    viewer_->PostMessage(WM_COMMAND, 2036);
    // The snapshot was the first file reported, so the second entry is the trimmed copy.
    ASSERT_TRUE(PumpUntil([&] { return page_.created.size() >= 2; }));
    EXPECT_EQ(page_.created.back(), cut);
    EXPECT_TRUE(viewer_->warnings.empty());
    const std::string frames = test_media::ProbeVideo(cut)["nb_read_frames"];
    // Equal frame counts show that nothing was cut off at either end.
    EXPECT_EQ(frames, test_media::ProbeVideo(clip)["nb_read_frames"]);

    // Delete: the media is closed and the page is asked to delete the clip.
    viewer_->PostMessage(WM_COMMAND, 2032);
    ASSERT_TRUE(PumpUntil([&] { return !page_.deletes.empty(); }));
    EXPECT_EQ(page_.deletes[0].isLocal, 1);
    EXPECT_EQ(page_.deletes[0].path, clip);
    EXPECT_GE(page_.backs, 1);
}

TEST_F(ViewerFileOpsEngine, AFileNameThatIsNotUtf8OpensPlaysAndTakesASnapshotBesideIt) {
    // Latin-1 "é" and a byte no UTF-8 text holds, as old camera cards and archives have them.
    const std::string name = "clip_\xE9\xFF";
    // The name is handled as raw bytes throughout. Any conversion to text and back on the way
    // could change the two odd bytes, and the clip or its snapshot would then not be found under
    // this name.
    const std::string clip = CameraClip(folder_, name + ".mp4");
    viewer_->OpenFile(clip);
    ASSERT_TRUE(PumpUntil([&] { return viewer_->GetInfo().width > 0; }));
    EXPECT_TRUE(viewer_->warnings.empty());
    ASSERT_TRUE(viewer_->IsMovie());

    ASSERT_TRUE(PlayToTheEnd());
    ASSERT_FALSE(viewer_->barPositions.empty());
    // The generated clip lasts 2.0 seconds, so the bar must finish at 100 percent and second 2.
    // The int64_t matches the pair type of the log.
    EXPECT_EQ(viewer_->barPositions.back(), std::make_pair(100, int64_t{2}));

    viewer_->PostMessage(WM_VIEWER_PLAY_CTRL, 8);
    ASSERT_TRUE(PumpUntil([&] { return !viewer_->done.empty(); }));
    // Built from the same bytes as the clip's name, with the number added before the extension.
    EXPECT_TRUE(std::filesystem::exists(folder_ + name + "(1).jpg")) << "the same bytes in the snapshot's name";
    EXPECT_TRUE(viewer_->warnings.empty());
}

}  // namespace
