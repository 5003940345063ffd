// The Playback page's viewer and the thumbnail worker against the real media engine: a generated
// movie and photo open and show in the view, the play bar plays, pauses and seeks, Back returns to
// the browser, and the worker makes thumbnails from the engine's first frames and from JPEGs.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/playback/review_wnd.h"
#include "app/playback/seq_rec_table.h"
#include "app/playback/single_review_wnd.h"
#include "app/playback/thumb_thread.h"
#include "app/projections/projection_factory.h"
#include "common/media/camera_meta_items.h"
#include "common/media/udta_item_writer.h"
#include "platform/image/jpeg_encoder.h"
#include "platform/ui/screen.h"
#include "platform/ui/testing/synthetic_input.h"
#include "platform/ui/testing/window_system_input.h"
#include "tests/app/playback/playback_dialog_test_support.h"
#include "tests/app/playback/seq_rec_fixtures.h"
#include "tests/app/playback/with_engine/playback_session.h"
#include "tests/app/playback/with_engine/viewer_notices.h"
#include "tests/platform/base/named_pipe_guard.h"
#include "tests/platform/ui/save_dialog_driver.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace synthetic = platform::ui::synthetic;
namespace input = platform::ui::window_system_input;

namespace {

using namespace playback_test;

// Waits for the event itself; the bound only ends a test that would otherwise hang, and is generous
// for a machine busy with other tests.
bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = 120s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        platform::ui::UiApplication::ProcessPendingMessages();
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

constexpr const char* kModel = "VANTO ORVIKA QV330XR";

// A copy of a generated clip that carries a camera's items (its model and the equirectangular
// layout), which the viewer needs to recognise the file.
std::string CameraMovie(const std::string& clip) {
    const std::string path = test_media::Dir() + "/review_camera_" + std::filesystem::path(clip).filename().string();
    if (std::filesystem::exists(path)) return path;
    const std::string temporary = test_media::Dir() + "/tmp" + std::to_string(getpid()) + "_review_camera.mp4";
    std::filesystem::copy_file(clip, temporary, std::filesystem::copy_options::overwrite_existing);
    qivutil::ImageInfo_t source;
    std::snprintf(source.model, sizeof source.model, "%s", kModel);
    const std::vector<uint8_t> items = qivutil::MakeCameraMetaItems(source, 2, 0, {1, 0, 0, 0});
    EXPECT_TRUE(InsertCameraMetaItems(temporary.c_str(), items.data(), items.size()));
    std::filesystem::rename(temporary, path);
    return path;
}

// A 2:1 JPEG of one colour (0x20C040), or with `bars` of colours that change across it and down
// it (a picture that shows every turn and zoom), with an EXIF Model tag of a known camera and,
// when given, an EXIF date ("YYYY:MM:DD hh:mm:ss").
std::string CameraPhoto(const std::string& date = {}, bool bars = false) {
    const std::string path =
        test_media::Dir() + "/review_camera_photo_128x64" + (date.empty() ? "" : "_dated") + (bars ? "_bars" : "") + ".jpg";
    if (std::filesystem::exists(path)) return path;
    const int width = 128, height = 64;
    std::vector<uint8_t> pixels;
    for (int i = 0; i < width * height; ++i) {
        const int x = i % width, y = i / width;
        if (bars)
            pixels.insert(pixels.end(), {static_cast<uint8_t>((x / 8) % 2 ? 0xE0 : 0x20), static_cast<uint8_t>(x * 2),
                                         static_cast<uint8_t>(y * 4), 0xFF});
        else
            pixels.insert(pixels.end(), {0x40, 0xC0, 0x20, 0xFF});
    }
    // "Exif\0\0", a little-endian TIFF header and IFD0 with the Model entry (and the DateTime
    // entry), their texts after the directory.
    std::vector<std::pair<uint16_t, std::string>> entries = {{0x0110, std::string(kModel) + '\0'}};
    if (!date.empty()) entries.push_back({0x0132, date + '\0'});
    std::vector<uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto put = [&exif](uint32_t v, int bytes) {
        for (int b = 0; b < bytes; ++b) exif.push_back(static_cast<uint8_t>(v >> (8 * b)));
    };
    put(static_cast<uint32_t>(entries.size()), 2);
    uint32_t offset = 8 + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
    for (const auto& [tag, text] : entries) {
        put(tag, 2);
        put(2, 2);  // ASCII
        put(static_cast<uint32_t>(text.size()), 4);
        put(offset, 4);
        offset += static_cast<uint32_t>(text.size());
    }
    put(0, 4);
    for (const auto& entry : entries) exif.insert(exif.end(), entry.second.begin(), entry.second.end());
    std::vector<uint8_t> jpeg;
    const platform::JpegSegment segment{0xE1, exif};
    EXPECT_TRUE(platform::CJpegEncoder::Encode(pixels.data(), width, height, static_cast<size_t>(width) * 4, 90, {&segment, 1}, jpeg));
    const std::string temporary = test_media::Dir() + "/tmp" + std::to_string(getpid()) + "_review_photo.jpg";
    std::ofstream(temporary, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    std::filesystem::rename(temporary, path);
    return path;
}

class EngineViewer : public CSingleReviewWnd {
public:
    using CSingleReviewWnd::CSingleReviewWnd;
    std::vector<std::string> warnings;
    // Who held the mouse when the last warning came up.
    platform::ui::Window* captureAtWarning = nullptr;
    // The play bar's clock as the viewer last set it.
    int64_t clockSeconds = -1;
    int clockSets = 0;
    ViewerNotices notices;
    std::string GetTempStillPath() const override { return ScratchFile("viewer_temp_still.jpg"); }
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        notices.Take(message, wParam);
        return CSingleReviewWnd::WindowProc(message, wParam, lParam);
    }

protected:
    bool UseCameraLink() const override { return false; }
    int ShowWarning(const WarningParam_t& param, bool*) override {
        warnings.push_back(param.message);
        captureAtWarning = platform::ui::Window::GetCapture();
        return 0;
    }
    void setPlayBarPosition(int percent, int64_t seconds) override {
        clockSeconds = seconds;
        ++clockSets;
        CSingleReviewWnd::setPlayBarPosition(percent, seconds);
    }
};

// A browser that lists one file, so the page has something to go back to.
class OneFileBrowser : public CReviewBrowserPane {};

class ReviewViewerEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite() { stand_ = new Stand(); }
    static void TearDownTestSuite() {
        delete stand_;
        stand_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(stand_->ready());
        resources::SetStringLanguage("en");
        platform::SetWaveSinkChoice("file:" + ScratchFile("review_sound.pcm"));
        ASSERT_TRUE(owner_.Make());
        page_ = std::make_unique<CReviewWnd>(std::make_unique<OneFileBrowser>(), [this](CReviewWnd* page) {
            auto viewer = std::make_unique<EngineViewer>(page);
            viewer_ = viewer.get();
            return viewer;
        });
        ASSERT_TRUE(page_->CreatePage(&owner_, "Playback", 2099));
        page_->MoveWindow(Rect{0, 0, 800, 600});
        owner_.ShowWindow(true);
        page_->ShowWindow(true);
        page_->Activate(true);
        orvika_test::Pump();
    }
    void TearDown() override {
        page_->Close();
        page_.reset();
        owner_.DestroyWindow();
        orvika_test::Pump();
        platform::SetWaveSinkChoice("");
    }
    // Opens through the page as the browser's double-click does, and waits for the first picture.
    void OpenAndShow(const std::string& path) {
        record_.name = record_.path = path;
        const int before = viewer_->GetViewWnd().Presents();
        page_->PostMessage(WM_REVIEW_OPEN, 0, reinterpret_cast<LPARAM>(&record_));
        ASSERT_TRUE(PumpUntil([&] { return viewer_->GetInfo().width > 0 && viewer_->GetViewWnd().IsWindowVisible(); }));
        ASSERT_TRUE(PumpUntil([&] { return viewer_->GetViewWnd().Presents() > before; }));
        EXPECT_TRUE(viewer_->warnings.empty());
    }
    void ClickPlayButton(int index) {
        CPlayButtonBase* button = viewer_->GetPlayCtrl().GetButton(index);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->IsVisible()) << index;
        const RECT r = button->GetRect();
        synthetic::Click(viewer_->GetViewWnd(), Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        orvika_test::Pump();
    }
    std::pair<int64_t, int64_t> Frames() {
        int64_t frames[2] = {0, 0};
        viewer_->GetMediaCtrl().GetPosition(nullptr, nullptr, frames, nullptr);
        return {frames[0], frames[1]};
    }
    // The mean difference of two pictures of one size per colour byte (255 for pictures of
    // different sizes).
    static double Difference(const CImage& a, const CImage& b) {
        if (a.IsNull() || b.IsNull() || a.Width() != b.Width() || a.Height() != b.Height()) return 255.0;
        double sum = 0.0;
        for (int y = 0; y < a.Height(); ++y)
            for (int x = 0; x < a.Width(); ++x) {
                const auto p = a.GetPixel(x, y), q = b.GetPixel(x, y);
                sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
            }
        return sum / (3.0 * a.Width() * a.Height());
    }
    // The picture once the view has drawn all that opening asked for: no present for a while.
    CImage SettledPicture() {
        int presents = -1;
        EXPECT_TRUE(PumpUntil([&] {
            const int now = viewer_->GetViewWnd().Presents();
            if (now == presents) return true;
            presents = now;
            std::this_thread::sleep_for(300ms);
            return false;
        }));
        return viewer_->GetViewWnd().LastPicture();
    }
    static bool HasColour(const CImage& picture) {
        for (int y = 0; y < picture.Height(); y += 7)
            for (int x = 0; x < picture.Width(); x += 7) {
                const auto p = picture.GetPixel(x, y);
                if (p.r > 40 || p.g > 40 || p.b > 40) return true;
            }
        return false;
    }

    static Stand* stand_;
    OwnerWindow owner_;
    std::unique_ptr<CReviewWnd> page_;
    EngineViewer* viewer_ = nullptr;
    reviewfileinfo::FileInfo_t record_;
};

Stand* ReviewViewerEngine::stand_ = nullptr;

// Play bar buttons in CPlayCtrlDXTL's order.
constexpr int kPlay = 0, kPause = 1, kBegin = 3, kEnd = 4, kRecord = 8, kTrim = 10;

TEST_F(ReviewViewerEngine, AMovieShowsPlaysPausesAndSeeksFromThePlayBar) {
    // Long enough that the pause comes before the end however slowly this process is served;
    // the movie is never played through.
    OpenAndShow(CameraMovie(Movie(20.0, true)));
    EXPECT_TRUE(viewer_->IsMovie());
    EXPECT_TRUE(page_->IsShowingViewer());
    EXPECT_EQ(viewer_->GetPlayCtrl().GetMode(), 0);
    EXPECT_TRUE(HasColour(viewer_->GetViewWnd().LastPicture()));
    EXPECT_NE(viewer_->GetFileInfoText().find("Name:review_camera_playback_tone_2000.mp4"), std::string::npos);
    page_->Snapshot().SavePng(OutputDir() + "/review_page_viewer.png");
    viewer_->GetViewWnd().LastPicture().SavePng(OutputDir() + "/viewer_movie.png");

    ClickPlayButton(kPlay);
    EXPECT_EQ(viewer_->GetPlayCtrl().GetMode(), 1);
    ASSERT_TRUE(PumpUntil([&] { return Frames().first >= 10; })) << "playing moves on";

    const int pauses = viewer_->notices.paused;
    ClickPlayButton(kPause);
    EXPECT_EQ(viewer_->GetPlayCtrl().GetMode(), 0);
    ASSERT_TRUE(PumpUntil([&] { return viewer_->notices.paused > pauses; })) << "the pause is answered";
    const auto paused = Frames();
    EXPECT_LT(paused.first, paused.second - 1) << "paused before the end";

    // A click in the middle of the seek bar, then its ends through End and Begin: each is answered
    // with its own frame, and the position follows.
    const auto seekTo = [&](const std::function<void()>& click) {
        const int answered = viewer_->notices.sought;
        click();
        EXPECT_TRUE(PumpUntil([&] { return viewer_->notices.sought > answered && viewer_->GetSeekState() == 0; }));
        EXPECT_EQ(Frames().first, viewer_->notices.soughtFrame);
        return viewer_->notices.soughtFrame;
    };
    CSeekBarDXTL* bar = viewer_->GetPlayCtrl().GetSeekBar();
    ASSERT_NE(bar, nullptr);
    const RECT seek = bar->GetRect();
    const int64_t middle = seekTo([&] {
        synthetic::Click(viewer_->GetViewWnd(), Point{(seek.left + seek.right) / 2, (seek.top + seek.bottom) / 2});
    });
    EXPECT_GT(middle, Frames().second / 4);
    EXPECT_LT(middle, Frames().second * 3 / 4);
    EXPECT_GE(seekTo([&] { ClickPlayButton(kEnd); }), Frames().second - 1);
    EXPECT_EQ(seekTo([&] { ClickPlayButton(kBegin); }), 0);
    EXPECT_EQ(viewer_->GetPlayCtrl().GetMode(), 0) << "still paused";
    viewer_->GetViewWnd().LastPicture().SavePng(OutputDir() + "/viewer_movie_begin.png");
}

// The user clicks where a movie's seek bar would be while a photo shows (the bar is hidden), goes
// back and opens a movie: the movie's clock runs and its seek bar seeks, as in a fresh session.
// The clicks go to the main window as a user's do.
TEST_F(ReviewViewerEngine, AClickOnAPhotosHiddenSeekBarLeavesTheNextMovieSeekable) {
    const auto seekBarMiddle = [&] {
        const RECT seek = viewer_->GetPlayCtrl().GetSeekBar()->GetRect();
        return viewer_->GetViewWnd().ClientToScreen(Point{(seek.left + seek.right) / 2, (seek.top + seek.bottom) / 2});
    };
    const auto middleOf = [](const platform::ui::Window& window) {
        const Rect r = window.GetWindowRect();
        return Point{r.left + r.Width() / 2, r.top + r.Height() / 2};
    };
    OpenAndShow(CameraPhoto());
    ASSERT_EQ(viewer_->GetPlayCtrl().GetMode(), 2);
    input::Click(owner_, seekBarMiddle());
    orvika_test::Pump();
    EXPECT_EQ(viewer_->GetSeekState(), 0) << "a hidden seek bar takes no click";

    input::Click(owner_, middleOf(viewer_->GetButton(CSingleReviewWnd::kBack)));
    ASSERT_TRUE(PumpUntil([&] { return !page_->IsShowingViewer(); }));
    EXPECT_EQ(viewer_->GetSeekState(), 0);

    OpenAndShow(CameraMovie(Movie(20.0, true)));
    const CPlayButtonBase* play = viewer_->GetPlayCtrl().GetButton(kPlay);
    const RECT r = play->GetRect();
    input::Click(owner_, viewer_->GetViewWnd().ClientToScreen(Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2}));
    ASSERT_TRUE(PumpUntil([&] { return Frames().first >= 5; }));
    // The clock follows the frames.
    ASSERT_TRUE(PumpUntil([&] { return viewer_->clockSets > 0 && Frames().first >= 40; }));
    ASSERT_TRUE(PumpUntil([&] { return viewer_->clockSeconds >= 1; })) << "the clock runs with the movie";
    const int answered = viewer_->notices.sought;
    input::Click(owner_, seekBarMiddle());
    ASSERT_TRUE(PumpUntil([&] { return viewer_->notices.sought > answered && viewer_->GetSeekState() == 0; }))
        << "the click seeks";
    EXPECT_GT(viewer_->notices.soughtFrame, Frames().second / 4) << "to the middle";
    EXPECT_LT(viewer_->notices.soughtFrame, Frames().second * 3 / 4) << "to the middle";
    ClickPlayButton(1);  // pause
}

// Another tab is chosen while a movie plays: the movie pauses (its sound stops with it) instead of
// playing on behind the browser.
TEST_F(ReviewViewerEngine, LeavingThePageWhileAMoviePlaysPausesIt) {
    // Long enough that the pause comes before the end however slowly this process is served.
    OpenAndShow(CameraMovie(Movie(20.0, true)));
    ClickPlayButton(kPlay);
    ASSERT_TRUE(PumpUntil([&] { return Frames().first >= 5; }));
    const int pauses = viewer_->notices.paused;
    page_->ShowWindow(false);
    page_->Activate(false);
    ASSERT_TRUE(PumpUntil([&] { return viewer_->notices.paused > pauses; })) << "the movie pauses";
    EXPECT_LT(Frames().first, Frames().second - 1) << "paused, not played to the end";
    EXPECT_EQ(viewer_->GetPlayCtrl().GetMode(), 0);
}

TEST_F(ReviewViewerEngine, AShortMovieEndsWithThePlayBarAtRest) {
    OpenAndShow(CameraMovie(Movie(1.0, false)));
    ClickPlayButton(kPlay);
    ASSERT_TRUE(PumpUntil([&] { return viewer_->GetPlayCtrl().GetMode() == 0; })) << "the end notice puts the bar to rest";
    EXPECT_GE(Frames().first, Frames().second - 2);
}

TEST_F(ReviewViewerEngine, APhotoShowsFromItsTemporaryCopyAndBackReturnsToTheBrowser) {
    OpenAndShow(CameraPhoto());
    EXPECT_FALSE(viewer_->IsMovie());
    EXPECT_EQ(viewer_->GetPlayCtrl().GetMode(), 2);
    EXPECT_TRUE(std::filesystem::exists(viewer_->GetTempStillPath()));
    // The copy is the user's alone, whatever the photo's own mode.
    EXPECT_EQ(std::filesystem::status(viewer_->GetTempStillPath()).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const CImage shown = viewer_->GetViewWnd().LastPicture();
    ASSERT_FALSE(shown.IsNull());
    const auto p = shown.GetPixel(shown.Width() / 2, shown.Height() / 2);
    EXPECT_NEAR(p.g, 0xC0, 24);
    EXPECT_NEAR(p.r, 0x20, 24);
    viewer_->Snapshot().SavePng(OutputDir() + "/viewer_photo.png");

    CBmpButton& back = viewer_->GetButton(CSingleReviewWnd::kBack);
    ASSERT_TRUE(back.IsWindowVisible());
    synthetic::Click(back, Point{5, 5});
    ASSERT_TRUE(PumpUntil([&] { return !page_->IsShowingViewer(); }));
    EXPECT_TRUE(page_->GetBrowser().IsWindowVisible());
    EXPECT_FALSE(viewer_->GetMediaCtrl().IsOpen());
    page_->Close();
    EXPECT_FALSE(std::filesystem::exists(viewer_->GetTempStillPath())) << "closing deletes the temporary still";
}

// A photo is shown with its EXIF date, and without one with its file's time; never with the time
// of the temporary copy the engine reads.
TEST_F(ReviewViewerEngine, APhotoShowsItsExifDateOrElseItsFilesTime) {
    const std::string photo = ScratchFile("dated_photo.jpg");
    const std::string exif_dated = ScratchFile("exif_dated_photo.jpg");
    std::filesystem::copy_file(CameraPhoto(), photo, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(CameraPhoto("2019:07:08 09:10:11"), exif_dated, std::filesystem::copy_options::overwrite_existing);
    struct tm local {};
    local.tm_year = 2021 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 4;
    local.tm_hour = 5;
    local.tm_min = 6;
    local.tm_sec = 7;
    local.tm_isdst = -1;
    const time_t when = mktime(&local);
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, photo.c_str(), times, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, exif_dated.c_str(), times, 0), 0);
    OpenAndShow(photo);
    EXPECT_EQ(viewer_->GetFileInfoText(), "2021/03/04 05:06:07 Name:dated_photo.jpg");
    synthetic::Click(viewer_->GetButton(CSingleReviewWnd::kBack), Point{5, 5});
    ASSERT_TRUE(PumpUntil([&] { return !page_->IsShowingViewer(); }));
    OpenAndShow(exif_dated);
    EXPECT_EQ(viewer_->GetFileInfoText(), "2019/07/08 09:10:11 Name:exif_dated_photo.jpg");
}

TEST_F(ReviewViewerEngine, AFileTheEngineCannotReadWarnsAndGoesBack) {
    const std::string bogus = ScratchFile("not_a_movie.mp4");
    std::ofstream(bogus) << "no movie here";
    record_.name = record_.path = bogus;
    page_->PostMessage(WM_REVIEW_OPEN, 0, reinterpret_cast<LPARAM>(&record_));
    ASSERT_TRUE(PumpUntil([&] { return !viewer_->warnings.empty(); }));
    EXPECT_EQ(viewer_->warnings[0], "Unable to recognize files!");
    ASSERT_TRUE(PumpUntil([&] { return !page_->IsShowingViewer(); }));
}

// A named pipe with a movie's or a photo's name is refused in words and the page goes back: it is
// never opened (an open would wait for a writer, and the window with it, for ever), neither by the
// viewer, which reads a photo's information and copies it, nor by the engine, which opens a movie.
TEST_F(ReviewViewerEngine, ANamedPipeIsRefusedInWordsAndThePageGoesBack) {
    struct Case {
        const char* name;
        const char* warning;
    };
    const Case cases[] = {{"viewer_pipe.mp4", "Unable to recognize files!"}, {"viewer_pipe.jpg", "Operation Failed!"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pipe = ScratchFile(c.name);
        ASSERT_TRUE(orvika_test::MakeNamedPipe(pipe));
        orvika_test::NamedPipeGuard guard({pipe});
        viewer_->warnings.clear();
        record_.name = record_.path = pipe;
        page_->PostMessage(WM_REVIEW_OPEN, 0, reinterpret_cast<LPARAM>(&record_));
        ASSERT_TRUE(PumpUntil([&] { return !viewer_->warnings.empty(); }));
        EXPECT_EQ(viewer_->warnings[0], c.warning);
        ASSERT_TRUE(PumpUntil([&] { return !page_->IsShowingViewer(); }));
        EXPECT_FALSE(guard.Blocked());
        std::filesystem::remove(pipe);
    }
}

TEST_F(ReviewViewerEngine, TheViewKeepsItsTilesOnlyWhileItHasTheRenderer) {
    OpenAndShow(CameraMovie(Movie(1.0, false)));
    ASSERT_TRUE(PumpUntil([&] { return viewer_->GetPlayCtrl().GetTile() != 0; }));
    EXPECT_NE(viewer_->GetTile("FilePrev")->GetTile(), 0u);

    // Another window takes the renderer: every tile goes.
    CRenderThread::SetWindow(&stand_->window(), nullptr, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return viewer_->GetPlayCtrl().GetTile() == 0; }));
    EXPECT_EQ(viewer_->GetTile("FilePrev")->GetTile(), 0u);
    EXPECT_EQ(viewer_->GetTile("HrznCrctEnbl")->GetTile(), 0u);

    // The tab is shown again: the view takes the renderer back and makes its tiles anew.
    page_->Activate(true);
    ASSERT_TRUE(PumpUntil([&] { return viewer_->GetPlayCtrl().GetTile() != 0; }));
    EXPECT_NE(viewer_->GetTile("FileNext")->GetTile(), 0u);
    const int before = viewer_->GetViewWnd().Presents();
    CRenderThread::Render(nullptr);
    ASSERT_TRUE(PumpUntil([&] { return viewer_->GetViewWnd().Presents() > before; }));
}

TEST_F(ReviewViewerEngine, ShowingThePageAgainWithAFileOpenKeepsTheTilesItsWindowHolds) {
    OpenAndShow(CameraMovie(Movie(1.0, false)));
    ASSERT_TRUE(PumpUntil([&] { return viewer_->GetPlayCtrl().GetTile() != 0; }));

    // The view claims the renderer it holds already: its tiles stay tied to its window.
    page_->Activate(true);
    orvika_test::Pump();
    for (const char* name : {"FilePrev", "FileNext", "ThtrModeEnbl"}) {
        CDxTileHolder* tile = viewer_->GetTile(name);
        ASSERT_NE(tile, nullptr) << name;
        EXPECT_NE(tile->GetTile(), 0u) << name;
        EXPECT_NE(tile->GetOwner(), nullptr) << name;
    }
}

// REC while a viewing sequence exists only warns. The warning comes up while the button is still
// held: the pane must not hold the mouse then, or the (modal) warning could never be dismissed.
TEST_F(ReviewViewerEngine, ATileWhoseCommandOpensADialogLeavesTheMouseFree) {
    OpenAndShow(CameraMovie(Movie(1.0, false)));
    ASSERT_TRUE(PumpUntil([&] { return viewer_->GetPlayCtrl().GetTile() != 0; }));
    ASSERT_TRUE(CSeqRecTable::Add(CSeqRec::Global(), seq_test::Move(0, 10.0f, 0.0f, 50.0f)));
    CPlayButtonBase* record = viewer_->GetPlayCtrl().GetButton(kRecord);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(record->IsVisible());
    const RECT r = record->GetRect();
    const Point centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    viewer_->captureAtWarning = viewer_;
    synthetic::MouseDown(viewer_->GetViewWnd(), centre);
    ASSERT_TRUE(PumpUntil([&] { return !viewer_->warnings.empty(); }));
    EXPECT_EQ(viewer_->warnings.back(), "When AutoMove or TargetTracking is enabled, REC functions is disabled.");
    EXPECT_EQ(viewer_->captureAtWarning, nullptr);
    synthetic::MouseUp(viewer_->GetViewWnd(), centre);
    CSeqRecTable::Clear(CSeqRec::Global());

    // A press beside the tiles drags the view and holds the mouse until the release.
    synthetic::MouseDown(viewer_->GetViewWnd(), Point{20, 20});
    EXPECT_EQ(platform::ui::Window::GetCapture(), viewer_);
    synthetic::MouseUp(viewer_->GetViewWnd(), Point{20, 20});
    EXPECT_EQ(platform::ui::Window::GetCapture(), nullptr);
}

// The user trims the movie shown and types the movie's own name in the save dialog: the dialog
// refuses it there, never asking whether to replace the file being trimmed, and stays open.
TEST_F(ReviewViewerEngine, TrimRefusesTheMovieItselfInsideTheSaveDialog) {
    const std::string movie = ScratchFile("trimmed_movie.mp4");
    std::filesystem::copy_file(CameraMovie(Movie(3.0, false)), movie, std::filesystem::copy_options::overwrite_existing);
    const auto size = std::filesystem::file_size(movie);
    OpenAndShow(movie);
    ASSERT_TRUE(PumpUntil([&] { return viewer_->GetPlayCtrl().GetButton(kTrim)->IsVisible(); }));
    const RECT r = viewer_->GetPlayCtrl().GetButton(kTrim)->GetRect();
    const Point trim = viewer_->GetViewWnd().ClientToScreen(Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    const orvika_test::SaveDialogOutcome outcome =
        orvika_test::TypeIntoSaveDialog("trimmed_movie.mp4", [&] {
            input::Click(owner_, trim);
            orvika_test::Pump();  // the tile's command runs the dialog
        });
    EXPECT_TRUE(outcome.chooser_shown);
    EXPECT_EQ(outcome.box_text, "You can't overwrite the source file.");
    EXPECT_TRUE(outcome.chooser_stayed);
    orvika_test::Pump();
    EXPECT_TRUE(viewer_->warnings.empty()) << "no second refusal after the dialog";
    EXPECT_EQ(std::filesystem::file_size(movie), size);
}

// The same viewer with the program's own projections, which turn and zoom the view.
class ReviewViewerProjections : public ReviewViewerEngine {
protected:
    static void SetUpTestSuite() { stand_ = new Stand(&CreateProjection); }
    // What shows still in the view, by name: a photo with bars and a paused movie.
    static std::vector<std::pair<std::string, std::string>> StillPictures() {
        return {{"photo", CameraPhoto({}, true)}, {"paused movie", CameraMovie(Movie(3.0, false))}};
    }
    // The user clicks a button of the pane's strip.
    void ClickButton(CSingleReviewWnd::Button which) {
        const Rect r = viewer_->GetButton(which).GetWindowRect();
        ASSERT_TRUE(viewer_->GetButton(which).IsWindowVisible());
        input::Click(owner_, Point{r.left + r.Width() / 2, r.top + r.Height() / 2});
    }
    void GoBack() {
        ClickButton(CSingleReviewWnd::kBack);
        ASSERT_TRUE(PumpUntil([&] { return !page_->IsShowingViewer(); }));
    }
    // A point of the view's upper middle, clear of its tiles.
    Point InView() const {
        const Rect view = viewer_->GetViewWnd().GetWindowRect();
        return Point{view.left + view.Width() / 2, view.top + view.Height() / 3};
    }
};

// A wheel turn over the view at the top-level window zooms what it shows.
TEST_F(ReviewViewerProjections, AWheelTurnOverTheViewZoomsAPhotoAndAPausedMovie) {
    for (const auto& [name, path] : StillPictures()) {
        SCOPED_TRACE(name);
        OpenAndShow(path);
        const CImage first = SettledPicture();
        input::Wheel(owner_, InView(), 2 * WHEEL_DELTA);
        EXPECT_TRUE(PumpUntil([&] { return Difference(viewer_->GetViewWnd().LastPicture(), first) > 1.0; }, 30s)) << "the wheel zooms";
        GoBack();
    }
}

// The user drags the view of a still picture, then presses Reset: the first view comes back at
// once, with no further input (nothing else would draw the picture again).
TEST_F(ReviewViewerProjections, ResetAfterADragShowsTheFirstViewAtOnce) {
    for (const auto& [name, path] : StillPictures()) {
        SCOPED_TRACE(name);
        OpenAndShow(path);
        const CImage first = SettledPicture();
        const Point from = InView();
        input::Drag(owner_, from, Point{from.x + 90, from.y + 30}, 6);
        ASSERT_TRUE(PumpUntil([&] { return Difference(viewer_->GetViewWnd().LastPicture(), first) > 8.0; })) << "the drag turns the view";
        ClickButton(CSingleReviewWnd::kReset);
        EXPECT_TRUE(PumpUntil([&] { return Difference(viewer_->GetViewWnd().LastPicture(), first) < 1.0; }, 30s))
            << "still " << Difference(viewer_->GetViewWnd().LastPicture(), first) << " from the first view";
        GoBack();
    }
}

// Theater mode: the pane leaves the page for a window of its own over the whole screen, the view
// and the rendered picture take the screen's size, and leaving puts everything back in its place.
TEST_F(ReviewViewerEngine, TheaterModeFillsTheScreenAndReturnsToThePage) {
    OpenAndShow(CameraMovie(Movie(1.0, false)));
    ASSERT_TRUE(PumpUntil([&] { return viewer_->GetPlayCtrl().GetTile() != 0; }));
    const Rect before = viewer_->GetWindowRect();
    const Rect viewBefore = viewer_->GetViewWnd().GetWindowRect();
    const Rect screen = platform::ui::GetMonitorRect(Point{before.left + 1, before.top + 1});
    ASSERT_GT(screen.Width(), 0);
    auto clickTile = [&](const char* name) {
        CDxTileHolder* tile = viewer_->GetTile(name);
        ASSERT_NE(tile, nullptr);
        ASSERT_TRUE(tile->IsVisible()) << name;
        const RECT r = tile->GetRect();
        synthetic::Click(viewer_->GetViewWnd(), Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    };

    clickTile("ThtrModeEnbl");
    ASSERT_TRUE(PumpUntil([&] { return viewer_->IsTheater(); }));
    orvika_test::Pump();
    EXPECT_EQ(viewer_->GetKind(), platform::ui::WindowKind::TopLevel);
    EXPECT_EQ(viewer_->GetWindowRect(), screen);
    EXPECT_EQ(viewer_->GetViewWnd().GetWindowRect(), screen) << "the view fills the screen";
    EXPECT_TRUE(viewer_->IsWindowVisible());
    EXPECT_FALSE(owner_.IsWindowVisible()) << "the main window makes way";
    EXPECT_FALSE(viewer_->GetButton(CSingleReviewWnd::kBack).IsWindowVisible());
    // The renderer draws at the screen's size.
    ASSERT_TRUE(PumpUntil([&] {
        const CImage shown = viewer_->GetViewWnd().LastPicture();
        return shown.Width() == screen.Width() && shown.Height() == screen.Height();
    }));
    EXPECT_TRUE(HasColour(viewer_->GetViewWnd().LastPicture()));
    viewer_->Snapshot().SavePng(OutputDir() + "/viewer_theater.png");

    clickTile("ThtrModeDsbl");
    ASSERT_TRUE(PumpUntil([&] { return !viewer_->IsTheater(); }));
    orvika_test::Pump();
    EXPECT_EQ(viewer_->GetKind(), platform::ui::WindowKind::Child);
    EXPECT_EQ(viewer_->GetParent(), page_.get());
    EXPECT_EQ(viewer_->GetWindowRect(), before);
    EXPECT_EQ(viewer_->GetViewWnd().GetWindowRect(), viewBefore);
    EXPECT_TRUE(owner_.IsWindowVisible());
    EXPECT_TRUE(viewer_->GetButton(CSingleReviewWnd::kBack).IsWindowVisible());
}

TEST_F(ReviewViewerEngine, AnAttachBeforeTheViewExistsBindsOnceTheViewIsCreated) {
    OwnerWindow owner;
    ASSERT_TRUE(owner.Make());
    EngineViewer viewer(&owner);
    viewer.AttachView();  // no window yet: remembered
    platform::ui::CreateParams params;
    params.parent = &owner;
    params.rect = Rect{0, 0, 640, 480};
    ASSERT_TRUE(viewer.CreateEx(params));
    ASSERT_TRUE(PumpUntil([&] { return viewer.GetPlayCtrl().GetTile() != 0; })) << "the view took the renderer";
    EXPECT_EQ(viewer_->GetPlayCtrl().GetTile(), 0u) << "and the page's viewer lost it";
    viewer.Close();
    orvika_test::Pump();
}

// ---- thumbnail worker ----

struct Answer {
    std::unique_ptr<reviewfileinfo::FileInfo_t> record;
    std::unique_ptr<CImage> thumbnail;
};

class Answers {
public:
    static void Callback(reviewfileinfo::FileInfo_t* record, CImage* thumbnail, void* context) {
        auto* self = static_cast<Answers*>(context);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->all_.push_back(Answer{std::unique_ptr<reviewfileinfo::FileInfo_t>(record), std::unique_ptr<CImage>(thumbnail)});
        self->changed_.notify_all();
    }
    std::optional<Answer> Take() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, 60s, [&] { return !all_.empty(); })) return std::nullopt;
        Answer answer = std::move(all_.front());
        all_.erase(all_.begin());
        return answer;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Answer> all_;
};

class ThumbWorkerEngine : public ReviewViewerEngine {};

bool IsBlack(platform::ui::Bgra p) { return p.r < 16 && p.g < 16 && p.b < 16; }

TEST_F(ThumbWorkerEngine, ThumbnailsComeFromFirstFramesAndJpegsAndEveryRequestIsAnswered) {
    CThumbThread worker;
    ASSERT_TRUE(worker.Start(nullptr));
    Answers answers;
    const Size size{256, 128};
    const std::string wide = test_media::Clip("thumb_wide_1920x1080.mp4",
                                              "-f lavfi -i testsrc2=s=1920x1080:r=25:d=0.2 -c:v libx264 -pix_fmt yuv420p");
    const std::string png = ScratchFile("thumb_picture.png");
    std::ofstream(png) << "png";
    const std::string broken = ScratchFile("thumb_broken.jpg");
    std::ofstream(broken) << "not a jpeg";
    const std::string noExtension = ScratchFile("thumb_plain");
    std::ofstream(noExtension) << "x";

    EXPECT_FALSE(worker.RequestThumbnail(wide, 0, &size, nullptr, &answers));
    const std::vector<std::string> paths = {wide, Still(), Movie(1.0, false), png, broken, noExtension};
    for (size_t i = 0; i < paths.size(); ++i)
        ASSERT_TRUE(worker.RequestThumbnail(paths[i], static_cast<int>(i), &size, &Answers::Callback, &answers));

    std::vector<Answer> got;
    for (size_t i = 0; i < paths.size(); ++i) {
        auto answer = answers.Take();
        ASSERT_TRUE(answer) << i;
        got.push_back(std::move(*answer));
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(got[i].record->index, static_cast<int>(i)) << "served in the order posted";
        EXPECT_EQ(got[i].record->dcfIndex, static_cast<int>(i));
        EXPECT_EQ(got[i].record->path, paths[i]);
        EXPECT_EQ(got[i].record->name, paths[i]);
        EXPECT_EQ(got[i].record->width, 256);
        EXPECT_EQ(got[i].record->height, 128);
    }
    // 16:9 in 2:1: the picture is centred with black columns at both sides.
    ASSERT_TRUE(got[0].thumbnail);
    const CImage& w = *got[0].thumbnail;
    EXPECT_EQ(w.Width(), 256);
    EXPECT_EQ(w.Height(), 128);
    EXPECT_TRUE(IsBlack(w.GetPixel(5, 64)));
    EXPECT_TRUE(IsBlack(w.GetPixel(250, 64)));
    EXPECT_FALSE(IsBlack(w.GetPixel(128, 64)));
    w.SavePng(OutputDir() + "/thumbnail_movie.png");
    // The 2:1 photo fills the thumbnail edge to edge with its colour.
    ASSERT_TRUE(got[1].thumbnail);
    for (Point at : {Point{1, 1}, Point{128, 64}, Point{254, 126}}) {
        const auto p = got[1].thumbnail->GetPixel(at.x, at.y);
        EXPECT_NEAR(p.g, 0xC0, 24);
        EXPECT_NEAR(p.r, 0x20, 24);
    }
    // 4:3 movie: narrower, centred.
    ASSERT_TRUE(got[2].thumbnail);
    EXPECT_TRUE(IsBlack(got[2].thumbnail->GetPixel(10, 64)));
    EXPECT_FALSE(IsBlack(got[2].thumbnail->GetPixel(128, 64)));
    for (size_t i = 3; i < paths.size(); ++i) EXPECT_EQ(got[i].thumbnail, nullptr) << paths[i];
    worker.Stop();
}

}  // namespace
