// The stitch page against the real media engine: a generated pair of lens recordings is opened,
// the start offsets come back, the preview is sought, and a film strip fills from the thumbnail
// cache as the engine announces its thumbnails.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/render/render_thread.h"
#include "app/stitch/stitch_wnd.h"
#include "resources/string_table.h"
#include "tests/app/stitch/render_recorder.h"
#include "common/ipc/queue_wait_end.h"
#include "common/media/camera_meta_items.h"
#include "common/media/udta_item_writer.h"
#include "platform/ui/drop_files.h"
#include "tests/app/stitch/stitch_test_support.h"
#include "tests/app/stitch/test_stitch_wnd.h"
#include "tests/engine/test_media.h"
#include "tests/platform/base/named_pipe_guard.h"
#include "tests/platform/base/stopped_process_watchdog.h"
#include "tests/platform/ui/ui_test_environment.h"

#ifndef ORVIKA_SERVER_PATH
#define ORVIKA_SERVER_PATH ORVIKA_TEST_BINARY_DIR "/bin/OrvikaServer"
#endif
#include "tests/engine/command/engine_session.h"

namespace {

using platform::ui::CreateParams;
using platform::ui::WindowKind;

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

// A copy of a lens recording carrying a known camera's items with the fish-eye layout.
std::string CameraLens(const std::string& name, const std::string& clip) {
    const std::string path = test_media::Dir() + "/" + name;
    if (std::filesystem::exists(path)) return path;
    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    std::filesystem::copy_file(clip, temporary, std::filesystem::copy_options::overwrite_existing);
    qivutil::ImageInfo_t source;
    std::snprintf(source.model, sizeof source.model, "%s", "ORVIKA QV330XR");
    const std::vector<uint8_t> items = qivutil::MakeCameraMetaItems(source, 1, 0, {1, 0, 0, 0});
    if (InsertCameraMetaItems(temporary.c_str(), items.data(), items.size())) std::filesystem::rename(temporary, path);
    return path;
}

class StitchWndEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        resources::SetStringLanguage("en");
        DeleteRenderThread();  // no renderer: the Decode queue's pairs stay with the engine's queue
        lensA_ = test_media::SyncLensEarly(2);
        lensB_ = test_media::SyncLensLate(2);
        ASSERT_FALSE(lensA_.empty());
        session_ = std::make_unique<engine_test::EngineSession>();
        ASSERT_TRUE(session_->connected());
        CreateParams params;
        params.kind = WindowKind::TopLevel;
        params.rect = Rect::FromSize(10, 10, 1200, 800);
        ASSERT_TRUE(strip_.CreateEx(params));
        folder_ = std::filesystem::temp_directory_path().string() + "/stitch_engine_" + std::to_string(getpid()) + "/";
        std::filesystem::create_directories(folder_);
        page_ = std::make_unique<stitch_test::TestStitchWnd>(&strip_);
        page_->folder = folder_;
        ASSERT_TRUE(page_->CreatePage(&strip_, "", 2101));
        page_->MoveWindow(Rect{0, 0, 1200, 800});
        page_->ShowWindow(true);
        page_->Activate(true);
    }
    void TearDown() override {
        if (page_) {
            page_->Close();
            page_->DestroyWindow();
            page_.reset();
        }
        strip_.DestroyWindow();
        orvika_test::Pump();
        session_.reset();
        std::filesystem::remove_all(folder_);
        ResetRenderThreadShutdownForTesting();
    }

    stitch_test::RenderRecorder render_;
    std::string lensA_, lensB_;
    std::unique_ptr<engine_test::EngineSession> session_;
    platform::ui::Window strip_;
    std::unique_ptr<stitch_test::TestStitchWnd> page_;
    std::string folder_;
};

TEST_F(StitchWndEngineTest, OpensAPairAndFillsAFilmStripFromTheCache) {
    ASSERT_NE(page_->GetCache(), nullptr);  // the engine made the cache before the page opened it
    ASSERT_EQ(page_->OpenSources(lensA_, lensB_), 1);
    ASSERT_TRUE(PumpUntil([&] { return page_->IsProjectOpen(); }));
    EXPECT_TRUE(page_->IsVideo());
    EXPECT_TRUE(page_->HasAudioSync());
    EXPECT_TRUE(page_->GetButton(CStitchWnd::kAudioSync).IsWindowVisible());
    EXPECT_EQ(render_.Count(RTM_SET_DUAL_SOURCE), 1);
    // Both start offsets went out (A's first, then both) and came back: 20 s from the first frame.
    ASSERT_TRUE(PumpUntil([&] { return page_->GetOffsetReplies() == 2; }));
    EXPECT_EQ(page_->Source(0).startFrame, 0);
    EXPECT_EQ(page_->Source(0).startTimeText, "00:00:00:000");
    EXPECT_EQ(page_->GetTotalTime(), 20);
    EXPECT_EQ(page_->GetProject().input[0].length.denominator, static_cast<uint32_t>(page_->Source(0).info.timeScale));

    // The strip's seek bar asks for the thumbnails around the start.
    page_->SendMessage(WM_SEEKBAR_POS, CStitchWnd::IDC_STRIP_BAR_A, MAKELPARAM(100, 0));
    CFilmStripCtrl& strip = page_->Source(0).strip;
    ASSERT_TRUE(PumpUntil([&] { return !strip.GetBlocks().empty() && !strip.IsRequestPending(); }));
    const auto& first = strip.GetBlocks().begin()->second;
    EXPECT_EQ(first.first, 0);
    EXPECT_EQ(first.frames[0], 0);
    const CImage& shown = page_->Source(0).stripWnd.Picture();
    ASSERT_FALSE(shown.IsNull());
    int lit = 0;
    for (int x = 0; x < 30 * 5; x += 3) {
        const auto p = shown.GetPixel(x, 15);
        lit += p.r + p.g + p.b > 60;
    }
    EXPECT_GT(lit, 10);  // test-pattern thumbnails, not black
    EXPECT_TRUE(shown.SavePng((stitch_test::ScreenshotFolder() / "stitch_page_engine_strip.png").string()));
    EXPECT_TRUE(page_->Screenshot().SavePng((stitch_test::ScreenshotFolder() / "stitch_page_engine.png").string()));

    // The preview seek reaches the engine and its reply returns the page to idle.
    ASSERT_EQ(page_->SeekPreview(50, 100), 1);
    ASSERT_TRUE(PumpUntil([&] { return page_->GetSeekState() == 0; }));
}

TEST_F(StitchWndEngineTest, OpensThroughTheSourceDialogSyncsSavesAndReopensByDrop) {
    const std::string a = CameraLens("stitch_cam_early.mp4", lensA_);
    const std::string b = CameraLens("stitch_cam_late.mp4", lensB_);
    page_->sourceStep = [&](CStitchOpenVideoDlg& dialog) -> intptr_t {
        dialog.SetSource(0, a);
        dialog.SetSource(1, b);
        int result = -1;
        EXPECT_TRUE(dialog.CheckPair(&result));
        EXPECT_EQ(result, CStitchOpenVideoDlg::kValid);
        EXPECT_TRUE(dialog.GetOkButton().IsWindowEnabled());
        EXPECT_TRUE(dialog.Snapshot().SavePng((stitch_test::ScreenshotFolder() / "stitch_open_files_engine.png").string()));
        return IDOK;
    };
    page_->SendMessage(WM_COMMAND, MAKEWPARAM(CStitchWnd::IDC_OPEN_FILES, 0), 0);
    ASSERT_TRUE(PumpUntil([&] { return page_->IsProjectOpen(); }));
    EXPECT_FALSE(page_->GetButton(CStitchWnd::kOpenFiles).IsWindowVisible());
    ASSERT_TRUE(PumpUntil([&] { return page_->GetOffsetReplies() == 2; }));

    // Audio sync: the indicator shows until the engine answers with the 10-frame offset.
    page_->SendMessage(WM_COMMAND, MAKEWPARAM(CStitchWnd::IDC_AUDIO_SYNC, 0), 0);
    ASSERT_TRUE(page_->IsBusy());
    ASSERT_TRUE(PumpUntil([&] { return !page_->IsBusy(); }));
    const ProjectFileData_t& project = page_->GetProject();
    const int64_t shift = std::max(project.input[0].startOffset.numerator, project.input[1].startOffset.numerator);
    EXPECT_NEAR(static_cast<double>(shift), 10.0, 1.0);

    // Full screen and back.
    page_->SendMessage(WM_COMMAND, MAKEWPARAM(CStitchWnd::IDC_FULL_SCREEN, 0), 0);
    ASSERT_TRUE(page_->IsFullScreen());
    EXPECT_TRUE(page_->Screenshot().SavePng((stitch_test::ScreenshotFolder() / "stitch_page_engine_full_screen.png").string()));
    page_->SendMessage(CStitchWnd::WM_STITCH_TILE, CStitchWnd::kTileRecover, 0);
    EXPECT_FALSE(page_->IsFullScreen());

    // Save, close without a question, and reopen by dropping the project with two videos.
    const std::string path = folder_ + "engine.vrpj";
    page_->saveProjectAnswer = path;
    page_->SaveProject();
    ASSERT_TRUE(std::filesystem::exists(path));
    page_->CloseProject();
    EXPECT_TRUE(page_->warnings.empty());
    EXPECT_FALSE(page_->IsProjectOpen());
    page_->sourceDialogs = 0;
    page_->OnDropFiles(platform::ui::MakeDrop({a, path, b}, Point{50, 50}));
    EXPECT_EQ(page_->sourceDialogs, 0);
    ASSERT_TRUE(PumpUntil([&] { return page_->IsProjectOpen(); }));
    EXPECT_EQ(page_->GetProjectPath(), path);
    EXPECT_NEAR(static_cast<double>(std::max(page_->GetProject().input[0].startOffset.numerator,
                                             page_->GetProject().input[1].startOffset.numerator)),
                10.0, 1.0);
    page_->CloseProject();
    EXPECT_TRUE(page_->warnings.empty());

    // Two dropped videos go through the source dialog, preset.
    page_->sourceStep = [&](CStitchOpenVideoDlg& dialog) -> intptr_t {
        EXPECT_EQ(dialog.GetSource(0).path, b);
        EXPECT_EQ(dialog.GetSource(1).path, a);
        return dialog.CheckPair(nullptr) ? IDOK : IDCANCEL;
    };
    page_->OnDropFiles(platform::ui::MakeDrop({b, a}, Point{50, 50}));
    ASSERT_TRUE(PumpUntil([&] { return page_->IsProjectOpen(); }));
    EXPECT_EQ(page_->Source(0).path, b);
    EXPECT_TRUE(page_->GetProjectPath().empty());
    EXPECT_TRUE(page_->Screenshot().SavePng((stitch_test::ScreenshotFolder() / "stitch_page_engine_dropped.png").string()));
}

TEST_F(StitchWndEngineTest, AProjectWhoseMoviesAreGoneOrDamagedIsToldAndThePageStaysUsable) {
    ASSERT_EQ(page_->OpenSources(lensA_, lensB_), 1);
    ASSERT_TRUE(PumpUntil([&] { return page_->IsProjectOpen() && page_->GetOffsetReplies() == 2; }));
    // Projects of the same recordings under other names: copies that then go, and a cut movie.
    const std::string copyA = folder_ + "copy_early.mp4", copyB = folder_ + "copy_late.mp4";
    const std::string cut = folder_ + "cut_early.mp4";
    std::filesystem::copy_file(lensA_, copyA);
    std::filesystem::copy_file(lensB_, copyB);
    std::filesystem::copy_file(lensA_, cut);
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 3);
    auto writeProject = [&](const std::string& name, const std::string& a, const std::string& b) {
        page_->Project().input[0].path = a;
        page_->Project().input[1].path = b;
        EXPECT_TRUE(page_->WriteProjectFile(folder_ + name));
        page_->Project().input[0].path = lensA_;
        page_->Project().input[1].path = lensB_;
        return folder_ + name;
    };
    const std::string moved = writeProject("moved.vrpj", copyA, copyB);
    const std::string damaged = writeProject("damaged.vrpj", cut, lensB_);
    std::filesystem::remove(copyA);
    std::filesystem::remove(copyB);

    // Moved away: both named; the pair stays open in the page and in the engine.
    EXPECT_FALSE(page_->OpenProject(moved));
    ASSERT_EQ(page_->warnings.size(), 1u);
    EXPECT_NE(page_->warnings[0].message.find("\"copy_early.mp4\""), std::string::npos) << page_->warnings[0].message;
    EXPECT_NE(page_->warnings[0].message.find("\"copy_late.mp4\""), std::string::npos) << page_->warnings[0].message;
    EXPECT_TRUE(page_->IsProjectOpen());
    EXPECT_EQ(page_->Source(0).path, lensA_);
    EXPECT_TRUE(page_->GetButton(CStitchWnd::kFileMenu).IsWindowVisible());
    StitchOffsets_t offsets{};
    offsets.offset0 = {30, 600};
    ASSERT_TRUE(page_->Accessor().StitchSetStartOffset(offsets));
    ASSERT_TRUE(PumpUntil([&] { return page_->GetOffsetReplies() == 3; }));  // the engine still has the pair

    // A cut movie: the engine refuses the pair; the page says so and shows its start buttons.
    page_->warnings.clear();
    ASSERT_TRUE(page_->OpenProject(damaged));
    ASSERT_TRUE(PumpUntil([&] { return !page_->warnings.empty(); }));
    EXPECT_EQ(page_->warnings[0].message, resources::LoadResString(1246));
    EXPECT_FALSE(page_->IsProjectOpen());
    EXPECT_TRUE(page_->GetProjectPath().empty());
    EXPECT_TRUE(page_->GetButton(CStitchWnd::kOpenFiles).IsWindowVisible());
    EXPECT_TRUE(page_->GetButton(CStitchWnd::kOpenProject).IsWindowVisible());
    EXPECT_FALSE(page_->GetButton(CStitchWnd::kFileMenu).IsWindowVisible());
    EXPECT_FALSE(page_->Source(0).stripWnd.IsWindowVisible());
    EXPECT_TRUE(page_->Screenshot().SavePng((stitch_test::ScreenshotFolder() / "stitch_page_engine_refused.png").string()));

    // And the page is usable: the recordings open again.
    page_->warnings.clear();
    ASSERT_EQ(page_->OpenSources(lensA_, lensB_), 1);
    ASSERT_TRUE(PumpUntil([&] { return page_->IsProjectOpen(); }));
    EXPECT_TRUE(page_->warnings.empty());
}

// A named pipe in place of a lens recording or a photo of the pair is refused in words, never
// waited on: the source dialog shows it as a file it cannot recognise, and should the pair be
// taken all the same, neither the page (which copies a photo) nor the engine (which opens a movie)
// reads it. The page goes back to its start buttons and opens a real pair afterwards.
TEST_F(StitchWndEngineTest, APairWithANamedPipeIsRefusedInWordsAndThePageStaysUsable) {
    const std::string movie = folder_ + "pipe.mp4", photo = folder_ + "pipe.jpg";
    ASSERT_TRUE(orvika_test::MakeNamedPipe(movie));
    ASSERT_TRUE(orvika_test::MakeNamedPipe(photo));
    orvika_test::NamedPipeGuard guard({movie, photo});
    const std::string real = test_media::Picture("stitch_pair_photo_64x32.jpg", 64, 32);
    const std::pair<std::string, std::string> pairs[] = {{movie, lensB_}, {lensA_, movie}, {photo, real}, {real, photo}};
    for (const auto& [a, b] : pairs) {
        SCOPED_TRACE(a + " + " + b);
        page_->warnings.clear();
        int pipeStatus = 0;
        page_->sourceStep = [&](CStitchOpenVideoDlg& dialog) {
            dialog.SetSource(0, a);
            dialog.SetSource(1, b);
            pipeStatus = dialog.GetSource(a == movie || a == photo ? 0 : 1).status;
            return static_cast<intptr_t>(IDOK);
        };
        page_->SendMessage(WM_COMMAND, MAKEWPARAM(CStitchWnd::IDC_OPEN_FILES, 0), 0);
        page_->sourceStep = nullptr;
        EXPECT_EQ(pipeStatus, CStitchOpenVideoDlg::kUnusable);
        ASSERT_TRUE(PumpUntil([&] { return !page_->warnings.empty(); }));
        EXPECT_EQ(page_->warnings[0].message, resources::LoadResString(1246));
        orvika_test::Pump();
        EXPECT_FALSE(page_->IsProjectOpen());
        EXPECT_TRUE(page_->GetButton(CStitchWnd::kOpenFiles).IsWindowVisible());
        EXPECT_TRUE(page_->GetButton(CStitchWnd::kOpenProject).IsWindowVisible());
    }
    page_->warnings.clear();
    ASSERT_EQ(page_->OpenSources(lensA_, lensB_), 1);
    ASSERT_TRUE(PumpUntil([&] { return page_->IsProjectOpen(); }));
    EXPECT_TRUE(page_->warnings.empty());
    EXPECT_FALSE(guard.Blocked());
}

// The engine is lost while it opens a pair (it stood still, then was killed): the pipe answers
// the open as failed. The page goes back to its start buttons without a box of its own; the
// program's window tells that the engine stopped working.
TEST_F(StitchWndEngineTest, APairWhoseEngineIsLostGoesBackToTheStartWithoutABox) {
    const pid_t engine = static_cast<pid_t>(session_->enginePid());
    const orvika_test::StoppedProcessWatchdog watchdog(engine);
    struct Reset {
        ~Reset() { ClearFrameQueuePeerLost(); }
    } const reset;
    ASSERT_TRUE(watchdog.Stop());
    ASSERT_EQ(page_->OpenSources(lensA_, lensB_), 1);
    orvika_test::Pump();
    ASSERT_EQ(page_->inputsReplies, 0);  // the engine stands still: no answer yet
    ASSERT_EQ(::kill(engine, SIGKILL), 0);
    ASSERT_TRUE(PumpUntil([&] { return page_->inputsReplies == 1; }));
    EXPECT_TRUE(FrameQueuePeerLost());
    EXPECT_TRUE(page_->warnings.empty());
    EXPECT_FALSE(page_->IsProjectOpen());
    EXPECT_TRUE(page_->GetButton(CStitchWnd::kOpenFiles).IsWindowVisible());
    EXPECT_TRUE(page_->GetButton(CStitchWnd::kOpenProject).IsWindowVisible());
    EXPECT_FALSE(page_->GetButton(CStitchWnd::kFileMenu).IsWindowVisible());
}

}  // namespace
