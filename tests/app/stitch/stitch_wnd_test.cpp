// The stitch page without an engine: layout geometry, the replies it would get (posted as the
// reply callback posts them), the preview seek with one request in flight, time labels, film-strip
// feeding from the thumbnail cache, hover rules, and closing.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/render/render_thread.h"
#include "app/stitch/stch_calib_dlg.h"
#include "app/stitch/stitch_wnd.h"
#include "common/ipc/cache_manager.h"
#include "platform/base/known_folders.h"
#include "platform/base/process.h"
#include "platform/ui/testing/synthetic_input.h"
#include "resources/string_table.h"
#include "tests/app/stitch/render_recorder.h"
#include "tests/app/stitch/stitch_test_support.h"
#include "tests/app/stitch/test_stitch_wnd.h"
#include "tests/platform/base/folder_watch.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace {

namespace synthetic = platform::ui::synthetic;
using platform::ui::CreateParams;
using platform::ui::WindowKind;
using stitch_test::RenderRecorder;

// Pumps the UI until the condition holds or 30 s passed.
bool PumpUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        orvika_test::Pump(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A click with the pointer in the middle of a window.
void ClickMiddleOf(platform::ui::Window& window) {
    const Rect r = window.GetClientRect();
    synthetic::Click(window, {r.Width() / 2, r.Height() / 2});
}

template <typename T>
T* HeapReply() {
    return static_cast<T*>(std::calloc(1, sizeof(T)));  // the accessor's replies are malloc'ed
}

class StitchWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        resources::SetStringLanguage("en");
        CPipeAccessor::SetPendingWaitTurnForTesting(1);
        DeleteRenderThread();  // no renderer: its messages go to the recorder, frames are skipped
        cache_ = CCacheManager::Create(static_cast<uint32_t>(platform::CurrentProcessId()));
        ASSERT_TRUE(cache_->HasView());
        CreateParams params;
        params.kind = WindowKind::TopLevel;
        params.rect = Rect::FromSize(20, 20, 1201, 800);
        ASSERT_TRUE(strip_.CreateEx(params));
        page_ = std::make_unique<stitch_test::TestStitchWnd>(&strip_);
        ASSERT_TRUE(page_->CreatePage(&strip_, "", 2101));
        page_->MoveWindow(Rect{0, 0, 1201, 800});
        page_->ShowWindow(true);
        page_->Activate(true);
        orvika_test::Pump();
    }
    void TearDown() override {
        if (page_->IsWindow()) page_->DestroyWindow();
        page_.reset();
        strip_.DestroyWindow();
        orvika_test::Pump();
        cache_.reset();
        ResetRenderThreadShutdownForTesting();
        CPipeAccessor::SetPendingWaitTurnForTesting(0);
    }
    // Opens a video pair as the engine would answer it.
    void OpenVideoPair(int hasAudio = 1) {
        page_->OpenSources("/media/dual/L0001.MP4", "/media/dual/R0001.MP4");
        auto* reply = HeapReply<StitchInputsResult_t>();
        reply->ok = 1;
        reply->hasAudio = hasAudio;
        reply->width = 1920;
        reply->height = 960;
        reply->kind = 1;
        reply->pitch[0] = 1920;
        reply->offset0 = {0, 1};
        reply->offset1 = {0, 1};
        page_->SendMessage(CStitchWnd::WM_STITCH_INPUTS_REPLY, reinterpret_cast<WPARAM>(reply), 0);
        orvika_test::Pump();
    }

    RenderRecorder render_;
    std::unique_ptr<CCacheManager> cache_;
    platform::ui::Window strip_;
    std::unique_ptr<stitch_test::TestStitchWnd> page_;
};

TEST(StitchWndText, SecondsAndStillPaths) {
    struct Case { int64_t seconds; const char* text; };
    for (const Case& c : {Case{0, "00:00:00"}, Case{45, "00:00:45"}, Case{3723, "01:02:03"}, Case{23 * 3600 + 3599, "23:59:59"},
                          Case{24 * 3600, "--:--:--"}}) {
        EXPECT_EQ(CStitchWnd::FormatSeconds(c.seconds), c.text) << c.seconds;
    }
    // The stills are the user's own: never in a shared folder, whatever "systemroot" says.
    setenv("systemroot", "/srv/winroot", 1);
    std::string first, second;
    CStitchWnd page(nullptr);
    page.GetTempStillPaths(&first, &second);
    EXPECT_EQ(first, platform::RuntimeFolder() + "/orvika_1st.jpg");
    EXPECT_EQ(second, platform::RuntimeFolder() + "/orvika_2nd.jpg");
    unsetenv("systemroot");
}

TEST_F(StitchWndTest, TheEmptyPageShowsOnlyTheStartButtons) {
    EXPECT_FALSE(page_->IsProjectOpen());
    EXPECT_TRUE(page_->IsLocked());
    EXPECT_TRUE(page_->GetButton(CStitchWnd::kOpenFiles).IsWindowVisible());
    EXPECT_TRUE(page_->GetButton(CStitchWnd::kOpenProject).IsWindowVisible());
    for (auto b : {CStitchWnd::kExport, CStitchWnd::kEffect, CStitchWnd::kCalibration, CStitchWnd::kLock, CStitchWnd::kAudioSync})
        EXPECT_FALSE(page_->GetButton(b).IsWindowVisible()) << b;
    EXPECT_FALSE(page_->View(0).IsWindowVisible());
    EXPECT_FALSE(page_->Source(0).stripWnd.IsWindowVisible());
    // Strips that never drew hold no graphics device.
    EXPECT_EQ(page_->Source(0).strip.GetDevice(), nullptr);
    EXPECT_EQ(page_->Source(1).strip.GetDevice(), nullptr);
    // Start buttons: 101 x 29, centred 55 pixels left and right of the middle.
    EXPECT_EQ(page_->GetButton(CStitchWnd::kOpenFiles).GetWindowRect(),
              page_->ClientToScreen(Rect::FromSize((1201 - 101) / 2 - 55, (800 - 29) / 2, 101, 29)));
    EXPECT_NE(page_->GetCache(), nullptr);
    EXPECT_TRUE(page_->Screenshot().SavePng((stitch_test::ScreenshotFolder() / "stitch_page_empty.png").string()));
}

// Photo sources are copied for the engine into files only this user can reach: never into the
// shared temporary folder, never through a link planted at a still's name, and gone at closing.
// A thumbnail cache that another user owns or that is open to others is never used: the film
// strips cannot show a picture, and the user is told so once, naming the object.
TEST_F(StitchWndTest, ARefusedThumbnailCacheIsToldOnce) {
    EXPECT_NE(page_->GetCache(), nullptr);  // the page of the fixture: its own cache, nothing said
    EXPECT_TRUE(page_->warnings.empty());
    const std::string name = CCacheManager::MappingName(static_cast<uint32_t>(platform::CurrentProcessId()));
    const std::string object = "/orvika-" + std::to_string(getuid()) + "-" + name;
    const std::string path = "/dev/shm" + object;
    struct Planting {
        const char* what;
        uid_t owner;  // 0: left to this user
        mode_t mode;
    };
    for (const Planting& planting : {Planting{"open to others", 0, 0666}, Planting{"another user's", 65534, 0600}}) {
        if (planting.owner != 0 && geteuid() != 0) continue;  // giving an object away needs root
        SCOPED_TRACE(planting.what);
        if (planting.owner != 0) ASSERT_EQ(chown(path.c_str(), planting.owner, planting.owner), 0);
        ASSERT_EQ(chmod(path.c_str(), planting.mode), 0);
        stitch_test::TestStitchWnd page(&strip_);
        ASSERT_TRUE(page.CreatePage(&strip_, "", 2102));
        EXPECT_EQ(page.GetCache(), nullptr);
        ASSERT_TRUE(PumpUntil([&] { return !page.warnings.empty(); }));
        orvika_test::Pump();
        ASSERT_EQ(page.warnings.size(), 1u);
        EXPECT_NE(page.warnings[0].message.find("\"" + object + "\""), std::string::npos) << page.warnings[0].message;
        EXPECT_NE(page.warnings[0].message.find("Film strips stay empty"), std::string::npos);
        EXPECT_EQ(page.warnings[0].caption, "Error");
        page.DestroyWindow();
        ASSERT_EQ(chown(path.c_str(), getuid(), getgid()), 0);
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    }
}

TEST_F(StitchWndTest, PhotoStillsArePrivateCopiesRemovedAtClosing) {
    char pattern[] = "/tmp/orvika_stills_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string base = pattern;
    const std::string saved_runtime = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
    const std::string saved_tmp = getenv("TMPDIR") ? getenv("TMPDIR") : "";
    std::filesystem::create_directories(base + "/run");
    std::filesystem::create_directories(base + "/tmp");
    setenv("XDG_RUNTIME_DIR", (base + "/run").c_str(), 1);
    setenv("TMPDIR", (base + "/tmp").c_str(), 1);
    orvika_test::FolderWatch temp(base + "/tmp");
    ASSERT_TRUE(temp.IsWatching());

    const std::string lensA = base + "/IMG_0001_A.jpg", lensB = base + "/IMG_0001_B.jpg", victim = base + "/victim.txt";
    std::ofstream(lensA, std::ios::binary) << std::string("\xFF\xD8 lens A", 9);
    std::ofstream(lensB, std::ios::binary) << std::string("\xFF\xD8 lens B", 9);
    std::ofstream(victim) << "precious";
    std::filesystem::permissions(lensA, std::filesystem::perms(0644));
    std::string first, second;
    page_->GetTempStillPaths(&first, &second);
    ASSERT_EQ(first, base + "/run/orvika/orvika_1st.jpg");
    std::filesystem::create_symlink(victim, first);

    page_->OpenSources(lensA, lensB);
    EXPECT_FALSE(page_->IsVideo());
    for (const auto& [copy, source] : {std::pair{first, lensA}, std::pair{second, lensB}}) {
        SCOPED_TRACE(copy);
        struct stat info{};
        ASSERT_EQ(lstat(copy.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        std::ifstream in(copy, std::ios::binary), original(source, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(std::istreambuf_iterator<char>(original), {}));
    }
    std::ifstream kept(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "precious");
    EXPECT_TRUE(page_->Close());
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_FALSE(std::filesystem::exists(second));
    EXPECT_TRUE(temp.Names().empty());

    saved_runtime.empty() ? unsetenv("XDG_RUNTIME_DIR") : setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
    saved_tmp.empty() ? unsetenv("TMPDIR") : setenv("TMPDIR", saved_tmp.c_str(), 1);
    std::filesystem::remove_all(base);
}

TEST_F(StitchWndTest, ColumnsFollowTheIntegerGeometry) {
    page_->MoveWindow(Rect{0, 0, 801, 600});
    OpenVideoPair();
    EXPECT_EQ(page_->GetPreviewRect(), (Rect{206, 40, 791, 600 - 145}));
    EXPECT_EQ(page_->GetSourceRect(), (Rect{10, 40, 195, 600 - 145}));
    EXPECT_EQ(page_->GetStripRect(), (Rect{10, 465, 791, 590}));
    // A band lower than the column's 16:9 height: the view as high as the band.
    const Rect p = page_->GetPreviewRect();
    const Rect low = page_->ScreenToClient(page_->View(0).GetWindowRect());
    EXPECT_EQ(low.Height(), p.bottom - 60 - (p.top + 80));
    EXPECT_EQ(low.Width(), low.Height() * 16 / 9);
    EXPECT_EQ(low.left, p.left + (p.Width() - low.Width()) / 2);
    // The source column (10, 40)-(195, 455), B = 405: the caption strip is also A's name line; A's
    // view is the largest square from 70 down to 405 - 335 / 2 = 238; from m = 40 + 365 / 2 = 222
    // the 30 pixels are B's name line and B's view the largest square from 252 down to 405.
    EXPECT_EQ(page_->Source(0).nameLine, (Rect{10, 40, 195, 70}));
    EXPECT_EQ(page_->ScreenToClient(page_->View(1).GetWindowRect()), (Rect{18, 70, 186, 238}));
    EXPECT_EQ(page_->Source(1).nameLine, (Rect{10, 222, 195, 252}));
    EXPECT_EQ(page_->ScreenToClient(page_->View(2).GetWindowRect()), (Rect{26, 252, 179, 405}));
    // A taller page: a 16:9 view as wide as the column.
    page_->MoveWindow(Rect{0, 0, 801, 1000});
    const Rect wide = page_->ScreenToClient(page_->View(0).GetWindowRect());
    EXPECT_EQ(wide.Width(), 585);
    EXPECT_EQ(wide.Height(), 585 * 9 / 16);
    EXPECT_EQ(page_->ScreenToClient(page_->Source(0).stripWnd.GetWindowRect()).Height(), 30);

    render_.msgs.clear();
    page_->MoveWindow(Rect{0, 0, 10, 400});  // 10 pixels: not laid out
    EXPECT_EQ(render_.Count(RTM_SET_RENDER_SIZE), 0);
}

TEST_F(StitchWndTest, AVideoPairShowsItsControlsAndSetsUpTheRenderer) {
    render_.msgs.clear();
    OpenVideoPair(0);
    EXPECT_TRUE(page_->IsProjectOpen());
    EXPECT_TRUE(page_->IsVideo());
    EXPECT_TRUE(page_->GetButton(CStitchWnd::kLock).IsWindowVisible());
    EXPECT_TRUE(page_->GetPreviewBar().IsWindowVisible());
    EXPECT_TRUE(page_->Source(1).stripWnd.IsWindowVisible());
    EXPECT_FALSE(page_->GetButton(CStitchWnd::kAudioSync).IsWindowVisible());  // no sound to sync by
    EXPECT_TRUE(page_->GetRadio(CStitchWnd::kFrontBack).GetCheck());
    EXPECT_EQ(render_.Count(RTM_SET_DUAL_SOURCE), 1);
    EXPECT_EQ(render_.Last(RTM_SET_VIEW_DIR)->wParam, 2u);  // LCDUp
    // The page's lens calibration goes to both lenses, A first.
    const auto rotations = render_.Of(RTM_SET_LENS_ROTATION);
    ASSERT_EQ(rotations.size(), 2u);
    EXPECT_EQ(rotations[0].lens, 0);
    EXPECT_EQ(rotations[0].a[1], 10);
    EXPECT_EQ(render_.Last(RTM_SET_LENS_RADIUS, 1)->a[0], 100);
    const stitch_test::RenderMsg* sub = render_.Last(RTM_INIT_SUB_VIEWS);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->views.entries[0].hwnd, static_cast<CRenderWindow*>(&page_->View(1)));
    EXPECT_TRUE(page_->Screenshot().SavePng((stitch_test::ScreenshotFolder() / "stitch_page_video.png").string()));

    // A failed open keeps the page closed.
    page_->CloseProject();
    page_->OpenSources("/media/dual/L0002.MP4", "/media/dual/R0002.MP4");
    auto* failed = HeapReply<StitchInputsResult_t>();
    page_->SendMessage(CStitchWnd::WM_STITCH_INPUTS_REPLY, reinterpret_cast<WPARAM>(failed), 0);
    EXPECT_FALSE(page_->IsProjectOpen());
    EXPECT_FALSE(page_->GetButton(CStitchWnd::kExport).IsWindowVisible());
}

TEST_F(StitchWndTest, OnlyTheNewestWaitingSeekFollowsTheOneInFlight) {
    OpenVideoPair();
    page_->Source(0).info.duration = 90 * 1000;
    page_->Source(0).info.timeScale = 1000;
    page_->Source(1).info.duration = 95 * 1000;
    page_->Source(1).info.timeScale = 1000;
    const int64_t start[2] = {0, 1};
    page_->UpdateTotalTime(start, start);
    EXPECT_EQ(page_->GetTotalTime(), 90);

    ASSERT_EQ(page_->SeekPreview(10, 100), 1);
    EXPECT_EQ(page_->GetSeekState(), 1);
    EXPECT_EQ(page_->SeekPreview(30, 100), 1);
    EXPECT_EQ(page_->SeekPreview(50, 100), 1);
    EXPECT_EQ(page_->GetSeekState(), 2);
    page_->SendMessage(CStitchWnd::WM_STITCH_SEEK_REPLY, reinterpret_cast<WPARAM>(std::calloc(1, 96)), 0);
    EXPECT_EQ(page_->GetSeekState(), 1);  // the waiting seek went out
    page_->GetPreviewBar().SetPos(50);
    page_->SendMessage(CStitchWnd::WM_STITCH_SEEK_REPLY, reinterpret_cast<WPARAM>(std::calloc(1, 96)), 0);
    EXPECT_EQ(page_->GetSeekState(), 0);
    EXPECT_EQ(page_->GetCurrentTime(), 45);
    EXPECT_EQ(page_->SeekPreview(5, 0), 0);  // refused: range 0
    EXPECT_EQ(page_->GetSeekState(), 0);
}

TEST_F(StitchWndTest, StartOffsetRepliesSetLabelsProjectAndTotal) {
    OpenVideoPair();
    page_->Source(0).info.duration = 100 * 900;
    page_->Source(0).info.timeScale = 900;
    page_->Source(1).info.duration = 100 * 900;
    page_->Source(1).info.timeScale = 900;
    auto* reply = HeapReply<StitchOffsetsResult_t>();
    reply->ok = 1;
    reply->input[0].time = {3723500, 1000};  // 01:02:03.500
    reply->input[0].frames = {30, 3000};
    reply->input[1].time = {7, 0};           // no time known
    reply->input[1].frames = {12, 3000};
    page_->SendMessage(CStitchWnd::WM_STITCH_OFFSETS_REPLY, reinterpret_cast<WPARAM>(reply), 0);
    EXPECT_EQ(page_->Source(0).startTimeText, "01:02:03:500");
    EXPECT_EQ(page_->Source(0).startFrame, 30);
    EXPECT_EQ(page_->GetProject().input[0].startOffset.numerator, 30u);
    EXPECT_EQ(page_->GetProject().input[0].startOffset.denominator, 3000u);
    EXPECT_EQ(page_->Source(1).startTimeText, "");
    EXPECT_EQ(page_->Source(1).startFrame, 12);  // the frame label still shows frame 13
    EXPECT_EQ(page_->GetProject().input[1].startOffset.numerator, 0u);
    EXPECT_EQ(page_->GetProject().input[1].startOffset.denominator, 1u);
    EXPECT_EQ(page_->GetTotalTime(), 99);  // 100 s minus 1 % of A
    EXPECT_EQ(page_->GetSeekState(), 1);    // the preview is sought again

    // A failed reply changes nothing.
    auto* failed = HeapReply<StitchOffsetsResult_t>();
    failed->input[0].frames = {99, 100};
    page_->SendMessage(CStitchWnd::WM_STITCH_OFFSETS_REPLY, reinterpret_cast<WPARAM>(failed), 0);
    EXPECT_EQ(page_->Source(0).startFrame, 30);
}

TEST_F(StitchWndTest, ThumbnailNoticesFeedTheirRowFromTheCache) {
    OpenVideoPair();
    const std::vector<uint8_t> thumb = stitch_test::Thumb(10, 20, 30);
    ASSERT_TRUE(cache_->AddEntry(0, 7, thumb.data(), 77));
    ASSERT_TRUE(cache_->AddEntry(0, 8, thumb.data(), 78));
    CFilmStripCtrl& strip = page_->Source(0).strip;
    strip.SeekTo(0, 1);
    for (int count : {0, 1}) {
        auto* notice = HeapReply<FsFrameNotify_t>();
        notice->row = 0;
        notice->count = count;
        page_->SendMessage(CStitchWnd::WM_STITCH_FS_FRAME, reinterpret_cast<WPARAM>(notice), 0);
    }
    ASSERT_EQ(strip.GetBlocks().size(), 1u);
    EXPECT_EQ(strip.GetBlocks().at(0).frames[7], 7);
    EXPECT_EQ(strip.GetBlocks().at(0).values[8], 78);
    auto* other = HeapReply<FsFrameNotify_t>();  // row 2 does not exist
    other->row = 2;
    page_->SendMessage(CStitchWnd::WM_STITCH_FS_FRAME, reinterpret_cast<WPARAM>(other), 0);
    auto* missing = HeapReply<FsFrameNotify_t>();  // nothing at entry 5
    missing->row = 0;
    missing->count = 5;
    page_->SendMessage(CStitchWnd::WM_STITCH_FS_FRAME, reinterpret_cast<WPARAM>(missing), 0);
    EXPECT_EQ(strip.GetBlocks().at(0).last, 8);
    auto* done = HeapReply<FsFrameNotify_t>();
    done->finished = 1;
    done->endOfFile = 1;
    page_->SendMessage(CStitchWnd::WM_STITCH_FS_FRAME, reinterpret_cast<WPARAM>(done), 0);
    EXPECT_EQ(strip.GetBlocks().at(0).endOfFile, 1);
    EXPECT_TRUE(strip.IsRequestPending());  // the page took on the strip's request for frames before 7
    // A short file whose first frame is not held sits against the right edge: frame 8 last.
    const CImage& shown = page_->Source(0).stripWnd.Picture();
    EXPECT_EQ(shown.GetPixel(shown.Width() - 45, 15).r, 10);
    EXPECT_EQ(shown.GetPixel(shown.Width() - 75, 15).r, 0);
    orvika_test::Pump();
    EXPECT_TRUE(page_->Screenshot().SavePng((stitch_test::ScreenshotFolder() / "stitch_page_strip.png").string()));
    EXPECT_TRUE(page_->Source(0).stripWnd.Picture().SavePng((stitch_test::ScreenshotFolder() / "stitch_page_strip_a.png").string()));
}

TEST_F(StitchWndTest, HoverHidesTheOtherPreviewAndShowsItsOwnOnlyWhenUnlocked) {
    OpenVideoPair();
    const std::vector<uint8_t> thumb = stitch_test::Thumb(10, 20, 30);
    for (int row = 0; row < 2; ++row) {
        CFilmStripCtrl& strip = page_->Source(row).strip;
        strip.SeekTo(0, 1);
        for (int f = 0; f < 5; ++f) strip.SetImage(0, 0, thumb.data(), f, f);
    }
    auto hover = [&](int row, int x) {
        auto* record = new CStitchWnd::StripHover_t{x, 5, row};
        page_->SendMessage(CStitchWnd::WM_STITCH_STRIP_HOVER, 0, reinterpret_cast<LPARAM>(record));
    };
    page_->Source(1).strip.OnHover({40, 0});
    ASSERT_NE(page_->Source(1).strip.GetHoveredFrame(), -1);
    hover(0, 40);  // locked: B's preview goes, A's does not come
    EXPECT_EQ(page_->Source(1).strip.GetHoveredFrame(), -1);
    EXPECT_EQ(page_->Source(0).strip.GetHoveredFrame(), -1);
    page_->SendMessage(WM_COMMAND, MAKEWPARAM(CStitchWnd::IDC_LOCK, 0), 1);
    EXPECT_FALSE(page_->IsLocked());
    hover(0, 40);
    EXPECT_EQ(page_->Source(0).strip.GetHoveredFrame(), 1);
}

TEST_F(StitchWndTest, StripClicksAndAudioSyncMoveTheStartOffsets) {
    OpenVideoPair();
    page_->Source(0).info.frameCount = 600;
    page_->Source(1).info.frameCount = 600;
    // A frame picked on strip B: the page's callback puts the row into the record and posts it.
    FilmStripSelection_t picked;
    picked.frame = 42;
    picked.value = 4200;
    CStitchWnd::StripContext_t context{1, page_.get()};
    CStitchWnd::FilmStripCallbackProc(3, &picked, nullptr, &context);
    orvika_test::Pump();
    EXPECT_EQ(page_->GetProject().input[1].startOffset.numerator, 42u);
    EXPECT_EQ(page_->GetProject().input[1].startOffset.denominator, 600u);
    EXPECT_EQ(page_->GetProject().input[0].startOffset.numerator, 0u);

    // Sound says B starts 12 frames early: strip B selects frame 12, strip A keeps its frame.
    page_->Source(0).strip.SetSelection(3, 0.3f);
    auto* sync = HeapReply<AudioSyncResult_t>();
    sync->ok = 1;
    sync->d = -12;
    sync->offset0 = {0, 1};
    sync->offset1 = {12, 30};
    page_->SendMessage(CStitchWnd::WM_STITCH_AUDIO_SYNC_REPLY, reinterpret_cast<WPARAM>(sync), 0);
    EXPECT_EQ(page_->Source(1).strip.GetSelectedFrame(), 12);
    EXPECT_EQ(page_->Source(0).strip.GetSelectedFrame(), 3);
    EXPECT_EQ(page_->GetProject().input[1].startOffset.numerator, 12u);
    EXPECT_EQ(page_->GetProject().input[1].startOffset.denominator, 30u);
    const float t = 2.0f * 30 / page_->Source(1).stripWnd.GetClientRect().Width();
    EXPECT_FLOAT_EQ(page_->Source(1).strip.GetSelectionPos(), 12 * t);

    // The preview bar's markers bound the export range.
    page_->SendMessage(WM_SEEKBAR_TRIM_START, CStitchWnd::IDC_PREVIEW_BAR, MAKELPARAM(100, 20));
    page_->SendMessage(WM_SEEKBAR_TRIM_END, CStitchWnd::IDC_PREVIEW_BAR, MAKELPARAM(100, 80));
    EXPECT_EQ(page_->GetProject().output.rangeStart.numerator, 20u);
    EXPECT_EQ(page_->GetProject().output.rangeEnd.numerator, 80u);
    EXPECT_EQ(page_->GetProject().output.rangeEnd.denominator, 100u);
}

TEST_F(StitchWndTest, StripWindowsHandTheMouseToThePage) {
    OpenVideoPair();
    CStitchWnd::CFSWnd& stripB = page_->Source(1).stripWnd;
    stripB.SendMessage(WM_MOUSEHOVER, 0, MAKELPARAM(40, 7));
    page_->SendMessage(WM_COMMAND, MAKEWPARAM(CStitchWnd::IDC_LOCK, 0), 1);  // unlock
    const std::vector<uint8_t> thumb = stitch_test::Thumb(10, 20, 30);
    CFilmStripCtrl& strip = page_->Source(1).strip;
    strip.SeekTo(0, 1);
    for (int f = 0; f < 5; ++f) strip.SetImage(0, 0, thumb.data(), f, f);
    stripB.SendMessage(WM_MOUSEHOVER, 0, MAKELPARAM(40, 7));
    orvika_test::Pump();
    EXPECT_EQ(strip.GetHoveredFrame(), 1);
    // A leave posts wParam 1: the preview's delayed hide starts (it stays only when the pointer
    // went onto it).
    stripB.SendMessage(WM_MOUSELEAVE, 0, 0);
    orvika_test::Pump();
    EXPECT_EQ(strip.GetHoveredFrame(), -1);
}

TEST_F(StitchWndTest, AHoverPreviewIsHiddenOnceThePointerHasLeftIt) {
    OpenVideoPair();
    page_->SendMessage(WM_COMMAND, MAKEWPARAM(CStitchWnd::IDC_LOCK, 0), 1);  // unlock
    const std::vector<uint8_t> thumb = stitch_test::Thumb(10, 20, 30);
    CFilmStripCtrl& strip = page_->Source(1).strip;
    strip.SeekTo(0, 1);
    for (int f = 0; f < 5; ++f) strip.SetImage(0, 0, thumb.data(), f, f);
    CStitchWnd::CFSWnd& stripB = page_->Source(1).stripWnd;
    CPopUpWnd& preview = strip.GetPopUp();

    // The pointer rests on strip B, goes onto the preview and then onto the preview column.
    synthetic::MouseMove(stripB, {40, 7});
    ASSERT_TRUE(PumpUntil([&] { return preview.IsWindowVisible(); }));
    const Rect bubble = preview.GetClientRect();
    synthetic::MouseMove(preview, {bubble.Width() / 2, 60});
    const Rect column = page_->GetPreviewRect();
    const Point away{column.left + column.Width() / 2, column.top + 20};
    synthetic::MouseMove(*page_, away);
    ASSERT_TRUE(PumpUntil([&] { return !preview.IsWindowVisible(); }));

    // A pointer that leaves the strip without touching the preview does not leave it standing.
    synthetic::MouseMove(stripB, {200, 7});
    ASSERT_TRUE(PumpUntil([&] { return preview.IsWindowVisible(); }));
    synthetic::MouseMove(*page_, away);
    ASSERT_TRUE(PumpUntil([&] { return !preview.IsWindowVisible(); }));
}

TEST_F(StitchWndTest, CalibrationOpensWhileAPreviewShowsAndTakesItsClicks) {
    OpenVideoPair();
    page_->SendMessage(WM_COMMAND, MAKEWPARAM(CStitchWnd::IDC_LOCK, 0), 1);  // unlock
    const std::vector<uint8_t> thumb = stitch_test::Thumb(10, 20, 30);
    CFilmStripCtrl& strip = page_->Source(0).strip;
    strip.SeekTo(0, 1);
    for (int f = 0; f < 5; ++f) strip.SetImage(0, 0, thumb.data(), f, f);
    strip.OnHover({40, 0});
    ASSERT_TRUE(strip.GetPopUp().IsWindowVisible());

    render_.msgs.clear();
    ClickMiddleOf(page_->GetButton(CStitchWnd::kCalibration));
    CStchCalibDlg* dialog = page_->GetCalibDlg();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->IsWindowVisible());
    // The lens views go to the renderer, which is asked to draw them at once.
    const stitch_test::RenderMsg* views = render_.Last(RTM_INIT_CALIB_VIEWS);
    ASSERT_NE(views, nullptr);
    EXPECT_TRUE(views->hasRecord);
    EXPECT_EQ(render_.msgs.back().message, static_cast<uint32_t>(RTM_RENDER));

    // Clicks in the dialog act on it and leave it open.
    ClickMiddleOf(*dialog->GetDlgItem(CStchCalibDlg::IDC_PAN_UP));
    EXPECT_EQ(dialog->GetValue(CStchCalibDlg::kPanA)[0], 1);
    synthetic::Click(dialog->GetView(1), {70, 70});
    EXPECT_EQ(dialog->GetSelectedLens(), 1);
    ClickMiddleOf(*dialog->GetDlgItem(CStchCalibDlg::IDC_PAN_UP));
    EXPECT_EQ(dialog->GetValue(CStchCalibDlg::kPanB)[0], 1);
    orvika_test::Pump();
    ASSERT_TRUE(page_->IsCalibDlgOpen());
    EXPECT_TRUE(dialog->IsWindow());

    // OK ends it and hands the values to the page's project.
    ClickMiddleOf(*dialog->GetDlgItem(IDOK));
    orvika_test::Pump();
    EXPECT_FALSE(page_->IsCalibDlgOpen());
    EXPECT_EQ(page_->GetProject().input[1].centerOffsetX.numerator, 1);
    EXPECT_EQ(page_->GetProject().input[1].centerOffsetX.denominator, 1000);
}

TEST_F(StitchWndTest, LeavingTheTabClosesThePair) {
    OpenVideoPair();
    ASSERT_TRUE(page_->IsProjectOpen());
    page_->Activate(false);
    // A pair that was never saved asks first; "No" closes it all the same.
    ASSERT_EQ(page_->warnings.size(), 1u);
    EXPECT_EQ(page_->warnings[0].message, "New or modified project file, not been saved.Do you want to save?");
    EXPECT_FALSE(page_->IsProjectOpen());
    EXPECT_FALSE(page_->GetButton(CStitchWnd::kExport).IsWindowVisible());
    EXPECT_TRUE(page_->GetButton(CStitchWnd::kOpenFiles).IsWindowVisible());
}

TEST_F(StitchWndTest, CloseDeletesTheTemporaryStills) {
    const std::string folder = std::filesystem::temp_directory_path() / ("stitch_wnd_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder + "/Temp");
    setenv("systemroot", folder.c_str(), 1);
    std::string first, second;
    page_->GetTempStillPaths(&first, &second);
    std::ofstream(first) << "x";
    std::ofstream(second) << "y";
    EXPECT_TRUE(page_->Close());
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_FALSE(std::filesystem::exists(second));
    unsetenv("systemroot");
    std::filesystem::remove_all(folder);
}

TEST_F(StitchWndTest, DialogsOpenOneAtATimeAndHandTheirResultsBack) {
    OpenVideoPair();
    page_->SendMessage(WM_COMMAND, MAKEWPARAM(CStitchWnd::IDC_EFFECT, 0), 1);
    page_->SendMessage(WM_COMMAND, MAKEWPARAM(CStitchWnd::IDC_CALIBRATION, 0), 1);  // refused: one is open
    orvika_test::Pump();
    // The dialog's end, as its callback posts it.
    auto* result = new StitchEffectParam_t;
    result->contrast.level = 5;
    result->position[0] = 12;
    page_->SendMessage(CStitchWnd::WM_STITCH_EFFECT_CLOSED, reinterpret_cast<WPARAM>(result), 1);
    EXPECT_EQ(page_->GetEffect().contrast.level, 5);
    EXPECT_EQ(page_->GetProject().effect.contrast.level, 5);
    EXPECT_EQ(page_->GetProject().effect.stitchPosition.numerator, 12);
    auto* calib = new StchLensCalib_t[2];
    calib[1].radius[0] = 1100;
    calib[1].radius[1] = 1000;
    page_->SendMessage(CStitchWnd::WM_STITCH_CALIB_CLOSED, reinterpret_cast<WPARAM>(calib), 0);
    // The page's own calibration waits for the next pair or project.
    EXPECT_EQ(page_->GetLensCalib()[1].radius[0], 100);
    EXPECT_EQ(page_->GetProject().input[1].radiusCoefficient.numerator, 1100u);
}

}  // namespace
