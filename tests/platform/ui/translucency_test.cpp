// Translucent windows over their owner, as the screen shows them, with no compositing manager
// (the window layer blends them itself) and with one (the window system blends them).
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/compositing.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/ui_test_environment.h"

using namespace platform::ui;
using orvika_test::Pump;

namespace {

// A window filled with one colour, changeable.
class Solid : public Window {
public:
    explicit Solid(COLORREF colour) : colour_(colour) {}
    void SetColour(COLORREF colour) {
        colour_ = colour;
        Invalidate(false);
    }
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_ERASEBKGND) return 1;
        if (message == WM_PAINT) {
            if (auto dc = BeginPaint()) dc->FillSolidRect(GetClientRect(), colour_);
            return 0;
        }
        return DefWindowProc(message, wParam, lParam);
    }

private:
    COLORREF colour_;
};

// A window that paints through a 32-bit memory picture, as double-buffered windows do: drawing
// into such a picture leaves its alpha bytes at 0, as the classic 2-D interface does.
class Buffered : public Window {
public:
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_ERASEBKGND) return 1;
        if (message == WM_PAINT) {
            if (auto dc = BeginPaint()) {
                const Rect client = GetClientRect();
                Bitmap picture;
                if (picture.Create(client.Width(), client.Height(), 32)) {
                    DC memory(picture);
                    memory.FillSolidRect(client, RGB(0, 0, 0));
                    memory.FillSolidRect(Rect::FromSize(0, 0, 10, client.Height()), RGB(0xFF, 0xFF, 0xFF));
                    dc->BitBlt(0, 0, client.Width(), client.Height(), picture, 0, 0);
                }
            }
            return 0;
        }
        return DefWindowProc(message, wParam, lParam);
    }
};

// A channel of `over` at `alpha` (0..255) over `under`.
int Blend(int over, int under, int alpha) { return (over * alpha + under * (255 - alpha) + 127) / 255; }

void ExpectNear(Bgra shown, int r, int g, int b, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_NEAR(shown.r, r, 2);
    EXPECT_NEAR(shown.g, g, 2);
    EXPECT_NEAR(shown.b, b, 2);
}

// The pixel the screen shows at a screen point.
Bgra ScreenAt(Point at) { return GrabScreen(Rect::FromSize(at.x, at.y, 1, 1)).GetPixel(0, 0); }

// An owner whose left half is red and right half blue (a child window), with a cover owned by the
// child over part of both halves.
class TranslucencyTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetCompositingForTesting(CompositingOverride::Inactive);
        CreateParams top;
        top.kind = WindowKind::TopLevel;
        top.rect = Rect::FromSize(40, 40, 200, 100);
        ASSERT_TRUE(owner_.CreateEx(top));
        CreateParams child;
        child.parent = &owner_;
        child.rect = Rect::FromSize(100, 0, 100, 100);
        ASSERT_TRUE(right_half_.CreateEx(child));
        Pump();
    }
    void TearDown() override {
        cover_.DestroyWindow();
        owner_.DestroyWindow();
        Pump();
        SetCompositingForTesting(CompositingOverride::Detect);
    }
    // The cover over screen (90, 60)-(190, 110): 50 pixels over each half.
    void MakeCover(bool layered) {
        CreateParams params;
        params.kind = WindowKind::Popup;
        params.parent = &right_half_;
        params.rect = Rect::FromSize(90, 60, 100, 50);
        params.layered = layered;
        ASSERT_TRUE(cover_.CreateEx(params));
    }

    Solid owner_{RGB(0xFF, 0, 0)};
    Solid right_half_{RGB(0, 0, 0xFF)};
    Solid cover_{RGB(0, 0, 0)};
};

TEST_F(TranslucencyTest, AConstantAlphaCoverDimsWhatItCoversAndFollowsIt) {
    MakeCover(false);
    ASSERT_TRUE(cover_.SetLayeredWindowAttributes(192));  // the busy overlay's dimming
    Pump();
    const int dimmed = Blend(0, 0xFF, 192);
    ExpectNear(ScreenAt({100, 80}), dimmed, 0, 0, "over the red half");
    ExpectNear(ScreenAt({180, 80}), 0, 0, dimmed, "over the blue child");
    ExpectNear(ScreenAt({60, 80}), 0xFF, 0, 0, "beside the cover");
    ExpectNear(cover_.ScreenSnapshot().GetPixel(10, 20), dimmed, 0, 0, "its own picture of the screen");

    // What lies beneath repaints: the cover shows the new picture.
    owner_.SetColour(RGB(0, 0xFF, 0));
    Pump();
    ExpectNear(ScreenAt({100, 80}), 0, dimmed, 0, "after the owner repainted");
    // Moved over the blue child only.
    cover_.SetWindowPos({150, 60});
    Pump();
    ExpectNear(ScreenAt({160, 80}), 0, 0, dimmed, "moved");

    // The mouse blocker's alpha of 1 leaves the owner as it is.
    cover_.SetLayeredWindowAttributes(1);
    Pump();
    ExpectNear(ScreenAt({160, 80}), 0, 0, Blend(0, 0xFF, 1), "practically invisible");
}

// The busy overlay paints through a memory picture: what it drew there dims what it covers as a
// directly painted cover does, and its light parts show too.
TEST_F(TranslucencyTest, AConstantAlphaCoverPaintedThroughAMemoryPictureDimsToo) {
    Buffered cover;
    CreateParams params;
    params.kind = WindowKind::Popup;
    params.parent = &right_half_;
    params.rect = Rect::FromSize(90, 60, 100, 50);
    ASSERT_TRUE(cover.CreateEx(params));
    ASSERT_TRUE(cover.SetLayeredWindowAttributes(192));
    Pump();
    const int dimmed = Blend(0, 0xFF, 192);
    ExpectNear(ScreenAt({100, 80}), dimmed, 0, 0, "black over the red half");
    ExpectNear(ScreenAt({180, 80}), 0, 0, dimmed, "black over the blue child");
    ExpectNear(ScreenAt({95, 80}), 0xFF, Blend(0xFF, 0, 192), Blend(0xFF, 0, 192), "white over the red half");
    cover.DestroyWindow();
    Pump();
}

TEST_F(TranslucencyTest, ALayeredSurfaceIsBlendedPixelByPixelAndFades) {
    MakeCover(true);
    Bitmap surface;
    ASSERT_TRUE(surface.Create(100, 50, 32));
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) surface.SetPixel(x, y, x < 20 ? Bgra{0, 0, 0, 0} : Bgra{0x40, 0x40, 0x40, 0x80});
    ASSERT_TRUE(cover_.UpdateLayeredWindow(surface, {90, 60}));
    Pump();
    ExpectNear(ScreenAt({95, 80}), 0xFF, 0, 0, "transparent pixels show the owner");
    // Premultiplied grey 0x40 at alpha 0x80 over red.
    ExpectNear(ScreenAt({120, 80}), 0x40 + Blend(0, 0xFF, 0x80), 0x40, 0x40, "half transparent pixels");

    // A fade step: the window alpha scales the surface's.
    cover_.SetLayeredWindowAttributes(0);
    Pump();
    ExpectNear(ScreenAt({120, 80}), 0xFF, 0, 0, "faded out");
    ExpectNear(ScreenAt({180, 80}), 0, 0, 0xFF, "faded out over the child");
}

TEST_F(TranslucencyTest, WithACompositingManagerTheWindowSystemBlends) {
    SetCompositingForTesting(CompositingOverride::Active);
    MakeCover(false);
    ASSERT_TRUE(cover_.SetLayeredWindowAttributes(192));
    Pump();
    // The window draws only itself; its opacity is the window system's business (the off-screen
    // platform has none, so the cover shows opaque here).
    ExpectNear(ScreenAt({100, 80}), 0, 0, 0, "not blended twice");
    // Its picture of the screen is the same either way.
    ExpectNear(cover_.ScreenSnapshot().GetPixel(10, 20), Blend(0, 0xFF, 192), 0, 0, "its own picture of the screen");
}

}  // namespace
