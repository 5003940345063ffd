// The stitch page under the user's mouse and keys, handed to its top-level window through the
// toolkit's window-system input so that the toolkit's own hit testing picks the window that gets
// them: dragging and zooming the preview, the full-screen tiles and Escape, and the film strips
// after a full-screen round trip.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/render/render_thread.h"
#include "common/ipc/cache_manager.h"
#include "platform/base/process.h"
#include "platform/ui/testing/window_system_input.h"
#include "resources/string_table.h"
#include "tests/app/stitch/render_recorder.h"
#include "tests/app/stitch/test_stitch_wnd.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace {

namespace fs = std::filesystem;
namespace input = platform::ui::window_system_input;
using platform::ui::CreateParams;
using platform::ui::WindowKind;
using stitch_test::TestStitchWnd;

Point Centre(const Rect& r) { return Point{r.left + r.Width() / 2, r.top + r.Height() / 2}; }

class StitchInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        resources::SetStringLanguage("en");
        CPipeAccessor::SetPendingWaitTurnForTesting(1);
        DeleteRenderThread();
        cache_ = CCacheManager::Create(static_cast<uint32_t>(platform::CurrentProcessId()));
        folder_ = fs::temp_directory_path().string() + "/stitch_input_" + std::to_string(getpid()) + "/";
        fs::create_directories(folder_);
        CreateParams params;
        params.kind = WindowKind::TopLevel;
        params.rect = Rect::FromSize(20, 20, 1201, 800);
        ASSERT_TRUE(strip_.CreateEx(params));
        page_ = std::make_unique<TestStitchWnd>(&strip_);
        page_->folder = folder_;
        ASSERT_TRUE(page_->CreatePage(&strip_, "", 2101));
        page_->MoveWindow(Rect{0, 0, 1201, 800});
        page_->ShowWindow(true);
        page_->Activate(true);
        orvika_test::Pump();
        NewPair();
        ASSERT_TRUE(page_->IsProjectOpen());
    }
    void TearDown() override {
        if (page_->IsWindow()) page_->DestroyWindow();
        page_.reset();
        strip_.DestroyWindow();
        orvika_test::Pump();
        cache_.reset();
        ResetRenderThreadShutdownForTesting();
        CPipeAccessor::SetPendingWaitTurnForTesting(0);
        fs::remove_all(folder_);
    }
    // A video pair, chosen in the source dialog and opened by the engine's answer.
    void NewPair() {
        page_->sourceStep = [](CStitchOpenVideoDlg& dialog) {
            dialog.SetSource(0, "/media/dual/L0001.MP4");
            dialog.SetSource(1, "/media/dual/R0001.MP4");
            return static_cast<intptr_t>(IDOK);
        };
        page_->SendMessage(WM_COMMAND, MAKEWPARAM(CStitchWnd::IDC_OPEN_FILES, 0), 0);
        page_->sourceStep = nullptr;
        auto* reply = static_cast<StitchInputsResult_t*>(std::calloc(1, sizeof(StitchInputsResult_t)));
        reply->ok = 1;
        reply->width = 1920;
        reply->height = 960;
        reply->kind = 1;
        reply->pitch[0] = 1920;
        reply->offset0 = {0, 1};
        reply->offset1 = {0, 1};
        page_->SendMessage(CStitchWnd::WM_STITCH_INPUTS_REPLY, reinterpret_cast<WPARAM>(reply), 0);
        orvika_test::Pump();
    }
    // Where the user clicks a window's middle, on the screen.
    static Point Middle(const platform::ui::Window& window) { return Centre(window.GetWindowRect()); }
    Point TileMiddle(int code) {
        const RECT r = page_->GetTile(code)->GetRect();
        return page_->ClientToScreen(Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
    // The window the pointer is over: the page itself once it is full screen.
    platform::ui::Window& Top() { return page_->IsFullScreen() ? static_cast<platform::ui::Window&>(*page_) : strip_; }

    stitch_test::RenderRecorder render_;
    std::unique_ptr<CCacheManager> cache_;
    std::string folder_;
    platform::ui::Window strip_;
    std::unique_ptr<TestStitchWnd> page_;
};

TEST_F(StitchInputTest, DraggingThePreviewMovesTheViewAndTheWheelZoomsIt) {
    const Point middle = Middle(page_->View(0));
    input::Drag(Top(), middle, Point{middle.x + 40, middle.y + 12}, 4);
    EXPECT_EQ(page_->drags, 4);
    EXPECT_FLOAT_EQ(page_->draggedX, 40.0f);
    EXPECT_FLOAT_EQ(page_->draggedY, 12.0f);
    EXPECT_FALSE(page_->HasCapture()) << "the release ends the drag";

    input::Wheel(Top(), middle, 120);
    input::Wheel(Top(), middle, -120);
    ASSERT_EQ(page_->zooms.size(), 2u);
    EXPECT_FLOAT_EQ(page_->zooms[0], 0.1f);
    EXPECT_FLOAT_EQ(page_->zooms[1], -0.1f);
    // Over a source's view the wheel zooms nothing, and a drag there moves no view.
    input::Wheel(Top(), Middle(page_->View(2)), 120);
    input::Drag(Top(), Middle(page_->View(1)), Point{Middle(page_->View(1)).x + 30, Middle(page_->View(1)).y}, 3);
    EXPECT_EQ(page_->zooms.size(), 2u);
    EXPECT_EQ(page_->drags, 4);
}

TEST_F(StitchInputTest, FullScreenTilesAndEscapeBringTheViewBack) {
    const Rect before = page_->GetWindowRect();
    input::Click(Top(), Middle(page_->GetButton(CStitchWnd::kFullScreen)));
    ASSERT_TRUE(page_->IsFullScreen());
    orvika_test::Pump();
    // In full screen the preview still drags, and the Rotate tile acts as its button.
    const Point middle = Middle(page_->View(0));
    input::Drag(Top(), middle, Point{middle.x - 25, middle.y}, 5);
    EXPECT_FLOAT_EQ(page_->draggedX, -25.0f);
    input::Click(Top(), TileMiddle(CStitchWnd::kTileRotate));
    orvika_test::Pump();
    EXPECT_TRUE(page_->IsRotation());
    EXPECT_FLOAT_EQ(page_->draggedX, -25.0f) << "a press on a tile drags nothing";

    input::Click(Top(), TileMiddle(CStitchWnd::kTileRecover));
    orvika_test::Pump();
    EXPECT_FALSE(page_->IsFullScreen());
    EXPECT_EQ(page_->GetWindowRect(), before);

    // Escape leaves full screen as well: the user is never kept there.
    input::Click(Top(), Middle(page_->GetButton(CStitchWnd::kFullScreen)));
    ASSERT_TRUE(page_->IsFullScreen());
    input::KeyPress(Top(), VK_ESCAPE);
    orvika_test::Pump();
    EXPECT_FALSE(page_->IsFullScreen());
    EXPECT_EQ(page_->GetWindowRect(), before);
    EXPECT_TRUE(page_->Source(0).stripWnd.IsWindowVisible());
}

TEST_F(StitchInputTest, TheFilmStripsAskForTheirThumbnailsAgainAfterFullScreen) {
    for (int row = 0; row < 2; ++row) ASSERT_FALSE(page_->Source(row).strip.IsRequestPending()) << row;
    input::Click(Top(), Middle(page_->GetButton(CStitchWnd::kFullScreen)));
    ASSERT_TRUE(page_->IsFullScreen());
    input::KeyPress(Top(), VK_ESCAPE);
    ASSERT_FALSE(page_->IsFullScreen());
    // Emptied on the way back, each strip has asked the engine for the place it showed.
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(page_->Source(row).strip.GetBlocks().empty());
        EXPECT_TRUE(page_->Source(row).strip.IsRequestPending());
        EXPECT_EQ(page_->Source(row).strip.GetLastSeek(), 1u << 16);  // position 0 of 1
    }
}

}  // namespace
