/*
 * Checks the busy overlay: its spinner animation, its cover over the owner, and its end. The
 * fixture switches timers to a manual clock, so frames advance only when a test moves the clock,
 * and loads the same spinner picture the overlay uses as the reference for pixel comparisons. The
 * owner is a window that records mouse messages, which shows whether input gets past the overlay.
 * The overlay is held by pointer so that a test can delete and replace it midway.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/ui/testing/synthetic_input.h"
#include "platform/ui/timer_clock.h"
#include "tests/platform/ui/ui_test_environment.h"
#include "ui/png_resource.h"
#include "ui/processing.h"

namespace synthetic = platform::ui::synthetic;
using orvika_test::Pump;
using platform::ui::Bgra;
using platform::ui::CreateParams;
using platform::ui::Window;
using platform::ui::WindowKind;

namespace {

// A window that records the mouse messages it gets.
class Host : public Window {
public:
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        // The range runs from the move message to the wheel and takes in the button and
        // double-click messages between them. Messages are recorded and still handled as usual.
        if (message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL) mouse.push_back(message);
        return DefWindowProc(message, wParam, lParam);
    }
    std::vector<uint32_t> mouse;
};

class ProcessingTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::UseManualTimerClock(true);
        CreateParams params;
        params.kind = WindowKind::TopLevel;
        params.rect = Rect::FromSize(100, 100, 400, 300);
        ASSERT_TRUE(owner_.CreateEx(params));
        ASSERT_TRUE(LoadPngResource(CProcessing::kSpinnerPng, spinner_, true));
        // The picture is a column of eight 61 x 61 frames: 8 * 61 = 488.
        ASSERT_EQ(spinner_.GetSize(), (Size{61, 488}));
    }
    void TearDown() override {
        // The overlay goes before its owner and while the manual clock is still in use.
        busy_.reset();
        owner_.DestroyWindow();
        platform::ui::UseManualTimerClock(false);
        Pump();
    }
    // Whether the centred square on screen shows spinner frame `frame` (colour bytes as copied).
    bool ShowsFrame(int frame) {
        const platform::ui::Bitmap shot = busy_->Snapshot();
        // For the 400 x 300 overlay this gives left 169 and top 119, with integer division
        // rounding down.
        const int left = (shot.Width() - 61) / 2, top = (shot.Height() - 61) / 2;
        for (int y = 0; y < 61; y += 3)
            for (int x = 0; x < 61; x += 3) {
                // Frame 2 starts at row 122 of the picture. Every third pixel in both directions
                // is compared, 21 x 21 points, and alpha is ignored.
                const Bgra want = spinner_.GetPixel(x, 61 * frame + y), got = shot.GetPixel(left + x, top + y);
                if (want.b != got.b || want.g != got.g || want.r != got.r) return false;
            }
        return true;
    }
    Host owner_;
    CImage spinner_;
    std::unique_ptr<CProcessing> busy_ = std::make_unique<CProcessing>();
};

}  // namespace

TEST_F(ProcessingTest, SpinsThroughEightFramesEvery100Ms) {
    ASSERT_TRUE(busy_->Show(owner_.GetWindowRect(), &owner_));
    EXPECT_TRUE(busy_->IsWindowVisible());
    EXPECT_EQ(busy_->GetFrameIndex(), 0);
    EXPECT_TRUE(ShowsFrame(0));
    ASSERT_FALSE(ShowsFrame(1));  // the frames differ
    // Nine steps go once round and one further: step 8 is back at frame 0 and step 9 shows frame
    // 1. Stopping 1 ms short of each change proves that the frame does not turn early.
    for (int step = 1; step <= 9; ++step) {
        platform::ui::AdvanceManualTimerClock(99);
        EXPECT_EQ(busy_->GetFrameIndex(), (step - 1) % 8);
        platform::ui::AdvanceManualTimerClock(1);
        EXPECT_EQ(busy_->GetFrameIndex(), step % 8);
        EXPECT_TRUE(ShowsFrame(step % 8)) << step;
    }
    // Around the spinner the overlay is black (the constant alpha darkens what lies beneath).
    const platform::ui::Bitmap shot = busy_->Snapshot();
    EXPECT_EQ(shot.GetPixel(5, 5), (Bgra{0, 0, 0, 0xFF}));
    EXPECT_EQ(shot.GetPixel(395, 295), (Bgra{0, 0, 0, 0xFF}));

    const std::filesystem::path folder = std::filesystem::path(ORVIKA_TEST_BINARY_DIR) / "tests" / "output" / "ui";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(shot.SavePng((folder / "processing.png").string()));
}

TEST_F(ProcessingTest, CoversItsOwnerAndTakesItsInput) {
    ASSERT_TRUE(busy_->Show(owner_.GetWindowRect(), &owner_));
    EXPECT_EQ(busy_->GetWindowRect(), owner_.GetWindowRect());
    EXPECT_EQ(busy_->GetParent(), &owner_);
    synthetic::MouseMove(*busy_, {50, 50});
    synthetic::Click(*busy_, {50, 50});
    synthetic::DoubleClick(*busy_, {200, 150});
    Pump();
    EXPECT_TRUE(owner_.mouse.empty());
    // Clicks do not dismiss the overlay either.
    EXPECT_TRUE(busy_->IsWindow());
}

TEST_F(ProcessingTest, EndsCleanlyWhenDestroyedAndDeleted) {
    ASSERT_TRUE(busy_->Show(owner_.GetWindowRect(), &owner_));
    // Two ticks have passed and the third is half due, so the timer is still running when the
    // window is destroyed.
    platform::ui::AdvanceManualTimerClock(250);
    busy_->DestroyWindow();
    busy_.reset();
    platform::ui::AdvanceManualTimerClock(1000);  // no timer reaches the deleted object
    Pump();

    // Showing twice fails the second time; a fresh object works again.
    busy_ = std::make_unique<CProcessing>();
    // At 120 x 90 the spinner starts at 29, 14, so it still fits whole.
    ASSERT_TRUE(busy_->Show(Rect::FromSize(0, 0, 120, 90), &owner_));
    EXPECT_FALSE(busy_->Show(Rect::FromSize(0, 0, 120, 90), &owner_));
    // A small overlay still centres its spinner.
    EXPECT_TRUE(ShowsFrame(0));
}
