// The Playback browser with the real media engine: a generated movie in the input folder gets its
// first frame as thumbnail, a photo its picture.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/playback/multi_review_wnd.h"
#include "common/base/debug_log_setting.h"
#include "platform/image/jpeg_encoder.h"
#include "platform/profile/profile.h"
#include "tests/app/playback/playback_dialog_test_support.h"
#include "tests/app/playback/with_engine/playback_session.h"
#include "tests/platform/base/named_pipe_guard.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace {

// The browser pane without a camera manager: the hook that would make one hands back null, so the
// lists the tests check come from the input folder alone.
class NoCameraPane : public CMultiReviewWnd {
protected:
    std::unique_ptr<CWiFiManager> createWiFiManager() override { return nullptr; }
};

// The media stand is shared by the whole suite, while each test gets its own input folder,
// settings directory and owner window. TearDown puts the environment variable back and deletes the
// folder, so no test sees another's files.
class BrowserEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite() { stand_ = new playback_test::Stand(); }
    static void TearDownTestSuite() {
        delete stand_;
        stand_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(stand_->ready());
        // The process id keeps test processes running at the same time apart. The slash at the end
        // matters: the tests append file names to folder_ directly.
        folder_ = playback_test::ScratchFile("browser_engine_" + std::to_string(getpid())) + "/";
        std::filesystem::remove_all(folder_);
        // Creates folder_ itself as well, being the parent. The settings directory therefore lies
        // inside the browsed folder, and the exact list checks below also show that it is not
        // listed.
        std::filesystem::create_directories(folder_ + "config");
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // Copied before setenv, which may invalidate the pointer getenv returned. An unset
        // variable is kept as nullopt, apart from one set to an empty text, so that TearDown can
        // unset it again.
        savedConfig_ = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_CONFIG_HOME", (folder_ + "config").c_str(), 1);
        ASSERT_TRUE(owner_.Make());
        owner_.ShowWindow(true);
    }
    void TearDown() override {
        owner_.DestroyWindow();
        if (savedConfig_) ::setenv("XDG_CONFIG_HOME", savedConfig_->c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove_all(folder_);
    }

    static playback_test::Stand* stand_;
    std::string folder_;
    std::optional<std::string> savedConfig_;
    playback_test::OwnerWindow owner_;
};

playback_test::Stand* BrowserEngine::stand_ = nullptr;

// Waits until every element of the pane's list has its thumbnail or is known to get none.
bool WaitForThumbnails(NoCameraPane& pane) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Both conditions are needed: no element still in state 0, and the pane's own thumbnail state
    // back at 0. An empty list meets the first at once, so the tests check the list's contents
    // before they wait.
    auto done = [&] {
        for (int i = 0; i < pane.GetList().GetCount(); ++i)
            if (pane.GetList().GetElement(i)->state == 0) return false;
        return pane.GetThumbState() == 0;
    };
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        // The wait runs on the test's own thread, so it has to pump messages between checks;
        // sleeping alone would leave the pane's messages unhandled.
        orvika_test::Pump(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Asked once more after the loop, so that thumbnails finished during the last turn count even
    // when the deadline has passed.
    return done();
}

}  // namespace

TEST_F(BrowserEngine, MoviesGetTheirFirstFrameAndPhotosTheirPicture) {
    std::filesystem::copy_file(playback_test::Movie(1.0, false), folder_ + "clip.mp4");
    // One even grey: 64 x 32 pixels of 4 bytes make 8192 bytes, with 64 * 4 = 256 bytes to a row.
    std::vector<uint8_t> pixels(64 * 32 * 4, 0xC0), jpeg;
    ASSERT_TRUE(platform::CJpegEncoder::Encode(pixels.data(), 64, 32, 64 * 4, 80, {}, jpeg));
    std::ofstream(folder_ + "photo.jpg", std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    {
        // The folder has to be in the settings before the pane is created below. The inner block
        // ends the profile object's life before that.
        platform::Profile profile;
        profile.SetString(kSettingsKey, "InputPath", folder_);
    }
    NoCameraPane pane;
    platform::ui::CreateParams params;
    params.parent = &owner_;
    params.rect = Rect::FromSize(0, 0, 780, 560);
    params.visible = true;
    ASSERT_TRUE(pane.CreateEx(params));
    ASSERT_EQ(pane.GetList().GetCount(), 2);
    ASSERT_TRUE(WaitForThumbnails(pane));
    for (int i = 0; i < 2; ++i) {
        const CThmListCtrl::Element_t* element = pane.GetList().GetElement(i);
        SCOPED_TRACE(element->name);
        // The wait accepts any state other than 0; only state 1 comes with a picture here.
        EXPECT_EQ(element->state, 1);
        ASSERT_NE(element->thumbnail, nullptr);
        EXPECT_LE(element->thumbnail->Width(), CMultiReviewWnd::kThumbWidth);
        EXPECT_LE(element->thumbnail->Height(), CMultiReviewWnd::kThumbHeight);
    }
    pane.Snapshot().SavePng(playback_test::OutputDir() + "/browser_engine_thumbnails.png");
    // Callbacks are stopped while the window still exists, and only then is it destroyed. The
    // owner window, its parent, goes later in TearDown.
    pane.StopCallbacks();
    pane.DestroyWindow();
}

// Named pipes with a photo's and a movie's name beside real files: the list leaves them out (an
// open of one waits for a writer, and would hold the window, the thumbnail worker and the
// program's close for ever), the real files get their thumbnails, and the pane closes.
TEST_F(BrowserEngine, NamedPipesAreLeftOutAndTheRealFilesGetTheirThumbnails) {
    std::filesystem::copy_file(playback_test::Movie(1.0, false), folder_ + "clip.mp4");
    std::vector<uint8_t> pixels(64 * 32 * 4, 0xC0), jpeg;
    ASSERT_TRUE(platform::CJpegEncoder::Encode(pixels.data(), 64, 32, 64 * 4, 80, {}, jpeg));
    std::ofstream(folder_ + "photo.jpg", std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    for (const char* name : {"pipe.jpg", "pipe.mp4"}) ASSERT_TRUE(orvika_test::MakeNamedPipe(folder_ + name));
    // Declared before the pane, so on an early return from a failed assertion the pane is
    // destroyed first, with the guard still in place.
    orvika_test::NamedPipeGuard guard({folder_ + "pipe.jpg", folder_ + "pipe.mp4"});
    {
        platform::Profile profile;
        profile.SetString(kSettingsKey, "InputPath", folder_);
    }
    // Held by pointer so that the test can destroy the pane itself, before it asks the guard
    // whether anything blocked.
    auto pane = std::make_unique<NoCameraPane>();
    platform::ui::CreateParams params;
    params.parent = &owner_;
    params.rect = Rect::FromSize(0, 0, 780, 560);
    params.visible = true;
    ASSERT_TRUE(pane->CreateEx(params));
    std::vector<std::string> listed;
    for (int i = 0; i < pane->GetList().GetCount(); ++i)
        listed.push_back(pane->GetList().GetElement(i)->name + "." + pane->GetList().GetElement(i)->extension);
    // Compares names and order exactly, so a pipe that got into the list fails here, before the
    // wait for thumbnails.
    EXPECT_EQ(listed, (std::vector<std::string>{"clip.mp4", "photo.jpg"}));
    ASSERT_TRUE(WaitForThumbnails(*pane));
    for (int i = 0; i < pane->GetList().GetCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pane->GetList().GetElement(i)->state, 1);
    }
    pane->StopCallbacks();
    pane->DestroyWindow();
    pane.reset();
    // Asked only after the pane is gone, so that its closing is covered too.
    EXPECT_FALSE(guard.Blocked());
}

// Names that are not UTF-8 and files cut short: each gets the thumbnail of what can be decoded.
TEST_F(BrowserEngine, OddNamesAndFilesCutShortGetThumbnails) {
    // In UTF-8, E9 must be followed by continuation bytes and FF never occurs, so this name cannot
    // be decoded.
    std::filesystem::copy_file(playback_test::Movie(1.0, false), folder_ + "clip_\xE9\xFF.mp4");
    // A JPEG cut at 60 %: its top part decodes.
    std::vector<uint8_t> pixels(640 * 480 * 4), jpeg;
    // A changing pattern (0, 2, 4, 7, 9 and so on, wrapping at 256) instead of one colour, so the
    // picture has content all the way down.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 / 3);
    ASSERT_TRUE(platform::CJpegEncoder::Encode(pixels.data(), 640, 480, 640 * 4, 90, {}, jpeg));
    // Only the first 60 % of the encoded bytes are written: of 1000 bytes, 600.
    std::ofstream(folder_ + "photo_cut.jpg", std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size() * 60 / 100));
    // A movie with its index in front and its data cut at half.
    const std::string movie = test_media::Clip("browser_front_index_2s.mp4", "-f lavfi -i testsrc2=s=160x120:r=25:d=2 -c:v libx264 "
                                               "-g 10 -bf 0 -pix_fmt yuv420p -movflags +faststart");
    std::filesystem::copy_file(movie, folder_ + "movie_cut.mp4");
    // Cuts the copy and leaves the shared clip whole. With the index in front, the lost half comes
    // off the end of the frame data, and the first frames remain.
    std::filesystem::resize_file(folder_ + "movie_cut.mp4", std::filesystem::file_size(movie) / 2);
    {
        platform::Profile profile;
        profile.SetString(kSettingsKey, "InputPath", folder_);
    }
    NoCameraPane pane;
    platform::ui::CreateParams params;
    params.parent = &owner_;
    params.rect = Rect::FromSize(0, 0, 780, 560);
    params.visible = true;
    ASSERT_TRUE(pane.CreateEx(params));
    ASSERT_EQ(pane.GetList().GetCount(), 3);
    ASSERT_TRUE(WaitForThumbnails(pane));
    for (int i = 0; i < 3; ++i) {
        const CThmListCtrl::Element_t* element = pane.GetList().GetElement(i);
        SCOPED_TRACE(element->name);
        EXPECT_EQ(element->state, 1);
        EXPECT_NE(element->thumbnail, nullptr);
    }
    pane.Snapshot().SavePng(playback_test::OutputDir() + "/browser_engine_odd_files.png");
    pane.StopCallbacks();
    pane.DestroyWindow();
}
