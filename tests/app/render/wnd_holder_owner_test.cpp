// The window layer's owner of tile holders: a real off-screen window's geometry, the program's
// pictures and strings, text drawn into the holders' pictures, and holders made through it
// showing their tiles on the rendered picture.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "app/render/file_info_dxtl.h"
#include "app/render/hrzn_crct_enbl_dxtl.h"
#include "app/render/thtr_reset_dxtl.h"
#include "app/render/wifi_rec_dxtl.h"
#include "app/render/window/wnd_holder_owner.h"
#include "platform/ui/ui_application.h"
#include "platform/ui/window.h"
#include "tests/app/render/holder_test_fixture.h"
#include "tests/app/render/lazy_ui_application.h"
#include "ui/png_resource.h"
#include "ui/ui_text.h"

namespace {

using namespace holdertest;
using platform::ui::Bgra;
using platform::ui::CreateParams;
using platform::ui::UiApplication;
using platform::ui::Window;
using platform::ui::WindowKind;

using render_test::LazyUiApplication;
using render_test::Pump;

bool CreateWindow(Window& window, WindowKind kind, Window* parent, platform::ui::Rect rect) {
    CreateParams params;
    params.kind = kind;
    params.parent = parent;
    params.rect = rect;
    return window.CreateEx(params);
}

Bgra PixelAt(const HolderPicture_t& picture, int x, int y) {
    const uint8_t* p = &picture.pixels[(static_cast<size_t>(y) * picture.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

bool IsPremultiplied(const HolderPicture_t& picture) {
    for (size_t i = 0; i < picture.pixels.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            if (picture.pixels[i + c] > picture.pixels[i + 3]) return false;
    return true;
}

// Counts the pixels of the picture's rectangle (x0, y0) .. (x1, y1) that equal the pixel.
int Count(const HolderPicture_t& picture, Bgra pixel, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += PixelAt(picture, x, y) == pixel;
    return n;
}

constexpr Bgra kWhite{255, 255, 255, 255};
constexpr Bgra kOutline{0, 0, 0, 255};
constexpr Bgra kClear{0, 0, 0, 0};

class WndHolderOwnerTest : public ::testing::Test {
protected:
    void SetUp() override { LazyUiApplication::Ensure(); }
    void TearDown() override { Pump(); }
};

TEST_F(WndHolderOwnerTest, GeometryIsTheWindowsWhileItExists) {
    CWndHolderOwner none(nullptr);
    EXPECT_FALSE(none.HasWindow());
    EXPECT_TRUE(SameRect(none.GetClientRect(), RECT{}));

    Window top;
    Window child;
    CWndHolderOwner topOwner(&top), childOwner(&child);
    EXPECT_FALSE(topOwner.HasWindow());  // the object exists, its window not yet
    ASSERT_TRUE(CreateWindow(top, WindowKind::TopLevel, nullptr, platform::ui::Rect::FromSize(120, 80, 240, 160)));
    ASSERT_TRUE(CreateWindow(child, WindowKind::Child, &top, platform::ui::Rect::FromSize(30, 20, 100, 50)));
    Pump();
    ASSERT_TRUE(topOwner.HasWindow());
    EXPECT_EQ(topOwner.GetWnd(), &top);
    EXPECT_TRUE(SameRect(topOwner.GetClientRect(), (RECT{0, 0, 240, 160})));
    EXPECT_TRUE(SameRect(topOwner.GetWindowRect(), (RECT{120, 80, 360, 240})));
    EXPECT_EQ(topOwner.ClientOrigin(), (Point{120, 80}));
    EXPECT_TRUE(SameRect(childOwner.GetClientRect(), (RECT{0, 0, 100, 50})));
    EXPECT_TRUE(SameRect(childOwner.GetWindowRect(), (RECT{150, 100, 250, 150})));
    EXPECT_EQ(childOwner.ClientOrigin(), (Point{150, 100}));

    top.MoveWindow(platform::ui::Rect::FromSize(200, 100, 240, 160));
    Pump();
    EXPECT_EQ(childOwner.ClientOrigin(), (Point{230, 120}));

    child.DestroyWindow();
    EXPECT_FALSE(childOwner.HasWindow());
    EXPECT_TRUE(SameRect(childOwner.GetClientRect(), RECT{}));
    EXPECT_EQ(childOwner.ClientOrigin(), (Point{0, 0}));
    EXPECT_TRUE(topOwner.HasWindow());
    top.DestroyWindow();
}

TEST_F(WndHolderOwnerTest, PicturesAreThePremultipliedResources) {
    CWndHolderOwner owner(nullptr);  // pictures need no window
    HolderPicture_t knob;
    ASSERT_TRUE(owner.LoadPicture(537, &knob));
    CImage reference;
    ASSERT_TRUE(LoadPngResource(537, reference, true));
    ASSERT_EQ(knob.width, reference.Width());
    ASSERT_EQ(knob.height, reference.Height());
    ASSERT_EQ(knob.pixels.size(), static_cast<size_t>(knob.width) * knob.height * 4);
    for (int y = 0; y < knob.height; ++y)
        for (int x = 0; x < knob.width; ++x) ASSERT_EQ(PixelAt(knob, x, y), reference.GetPixel(x, y)) << x << "," << y;
    // The knob is a white disc with a soft edge on a transparent corner.
    EXPECT_EQ(PixelAt(knob, 0, 0), kClear);
    EXPECT_EQ(PixelAt(knob, 7, 7), kWhite);
    EXPECT_TRUE(IsPremultiplied(knob));
    int soft = 0;
    for (size_t i = 3; i < knob.pixels.size(); i += 4) soft += knob.pixels[i] > 0 && knob.pixels[i] < 255;
    EXPECT_GT(soft, 0);

    HolderPicture_t missing;
    missing.width = 3;
    EXPECT_FALSE(owner.LoadPicture(1, &missing));
    EXPECT_FALSE(owner.LoadPicture(0, &missing));
    EXPECT_EQ(missing.width, 3);
    EXPECT_FALSE(owner.LoadPicture(537, nullptr));
}

TEST_F(WndHolderOwnerTest, StringsAndTextExtentsComeFromTheTableAndTheFonts) {
    CWndHolderOwner owner(nullptr);
    EXPECT_EQ(owner.LoadString(1072), "Export");
    EXPECT_EQ(owner.LoadString(1198), "Reset");
    EXPECT_EQ(owner.LoadString(1275), "Horizontal Alignment");
    EXPECT_EQ(owner.LoadString(0), "");
    EXPECT_EQ(owner.LoadString(999999), "");

    const std::unique_ptr<CDC> dc = CDC::ForMeasuring();
    const Size export0 = owner.TextExtent("Export", 0);
    EXPECT_EQ(export0, GetUITextExtent(*dc, "Export", 0));
    EXPECT_GT(export0.cx, 0);
    EXPECT_GT(owner.TextExtent("Export Export", 0).cx, export0.cx);
    EXPECT_GT(owner.TextExtent("Export", 5).cy, export0.cy);  // 24 pixels against 14
    const Size own = owner.TextExtent("clip.mp4", -1);
    EXPECT_EQ(own, dc->GetTextExtent("clip.mp4"));
    EXPECT_GT(own.cx, 0);
    EXPECT_EQ(owner.TextExtent("Export", 99), (Size{0, 0}));
}

// Pixels of the picture outside the rectangle (x0, y0) .. (x1, y1) that are not clear.
int InkOutside(const HolderPicture_t& picture, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            n += !(x >= x0 && x < x1 && y >= y0 && y < y1) && !(PixelAt(picture, x, y) == kClear);
    return n;
}

TEST_F(WndHolderOwnerTest, TextIsDrawnInsideItsRectangleInEachLook) {
    CWndHolderOwner owner(nullptr);
    const RECT rect{10, 6, 110, 30};
    constexpr uint32_t kFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    const struct {
        CHolderOwner::TextLook look;
        int32_t style;
        bool outlined;
    } cases[] = {
        {CHolderOwner::AlphaText, 0, false},
        {CHolderOwner::OutlinedText, 0, true},
        {CHolderOwner::FileLabelText, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.look));
        HolderPicture_t picture = holderutil::Blank(120, 36);
        ASSERT_TRUE(owner.DrawText(&picture, "Reset 08", rect, 0xFFFFFF, kFormat, c.style, c.look));
        EXPECT_TRUE(IsPremultiplied(picture));
        // Light, nearly opaque pixels of the text (antialiased edges are grey).
        int light = 0;
        for (int y = 6; y < 30; ++y)
            for (int x = 10; x < 110; ++x) {
                const Bgra p = PixelAt(picture, x, y);
                light += p.a >= 200 && p.b >= 190 && p.g >= 190 && p.r >= 190;
            }
        EXPECT_GT(light, 5);
        EXPECT_EQ(Count(picture, kOutline, 10, 6, 110, 30) > 0, c.outlined);
        // Nothing outside the rectangle, but for the outline's one pixel.
        const int margin = c.outlined ? 1 : 0;
        EXPECT_EQ(InkOutside(picture, 10 - margin, 6 - margin, 110 + margin, 30 + margin), 0);

        // Red in GDI colour order, over what the picture already holds.
        HolderPicture_t red = holderutil::Blank(120, 36);
        for (size_t i = 0; i < red.pixels.size(); i += 4) red.pixels[i] = red.pixels[i + 3] = 200;
        ASSERT_TRUE(owner.DrawText(&red, "Reset 08", rect, 0x0000FF, kFormat, c.style, c.look));
        EXPECT_EQ(PixelAt(red, 2, 2), (Bgra{200, 0, 0, 200}));
        int reddish = 0;
        for (int y = 6; y < 30; ++y)
            for (int x = 10; x < 110; ++x) {
                const Bgra p = PixelAt(red, x, y);
                reddish += p.r > 150 && p.g < 40 && p.r > p.b;
            }
        EXPECT_GT(reddish, 5);
    }

    HolderPicture_t picture = holderutil::Blank(20, 20);
    EXPECT_FALSE(owner.DrawText(&picture, "x", RECT{5, 5, 5, 15}, 0xFFFFFF, kFormat, 0, CHolderOwner::AlphaText));
    EXPECT_FALSE(owner.DrawText(&picture, "x", RECT{0, 0, 20, 20}, 0xFFFFFF, kFormat, 99, CHolderOwner::OutlinedText));
    EXPECT_EQ(Count(picture, kClear, 0, 0, 20, 20), 400);
    picture.pixels.resize(10);  // a size its pixels do not have
    EXPECT_FALSE(owner.DrawText(&picture, "x", RECT{0, 0, 20, 20}, 0xFFFFFF, kFormat, 0, CHolderOwner::AlphaText));
    EXPECT_FALSE(owner.DrawText(nullptr, "x", RECT{0, 0, 20, 20}, 0xFFFFFF, kFormat, 0, CHolderOwner::AlphaText));
}

TEST_F(WndHolderOwnerTest, GlyphStripsHoldElevenOutlinedCharactersInEqualCells) {
    CWndHolderOwner owner(nullptr);
    const std::unique_ptr<CDC> dc = CDC::ForMeasuring();
    const struct {
        int32_t style;
        int32_t extra;
    } cases[] = {{0, 0}, {5, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        Size widest;
        for (const char glyph : std::string("0123456789:")) {
            const Size extent = GetUITextExtent(*dc, std::string(1, glyph), c.style);
            widest.cx = std::max(widest.cx, extent.cx);
            widest.cy = std::max(widest.cy, extent.cy);
        }
        HolderPicture_t strip;
        ASSERT_TRUE(c.style == 0 ? owner.BuildDigitStrip(&strip) : owner.BuildGlyphStrip(c.style, c.extra, &strip));
        const int cell = widest.cx + c.extra;
        EXPECT_EQ(strip.width, cell * 11);
        EXPECT_EQ(strip.height, widest.cy);
        ASSERT_EQ(strip.pixels.size(), static_cast<size_t>(strip.width) * strip.height * 4);
        std::set<std::vector<uint8_t>> glyphs;
        for (int g = 0; g < 11; ++g) {
            SCOPED_TRACE(g);
            EXPECT_GT(Count(strip, kWhite, g * cell, 0, (g + 1) * cell, strip.height), 0);
            EXPECT_GT(Count(strip, kOutline, g * cell, 0, (g + 1) * cell, strip.height), 0);
            std::vector<uint8_t> cellPixels;
            for (int y = 0; y < strip.height; ++y)
                for (int x = g * cell; x < (g + 1) * cell; ++x) {
                    const Bgra p = PixelAt(strip, x, y);
                    cellPixels.insert(cellPixels.end(), {p.b, p.g, p.r, p.a});
                }
            glyphs.insert(cellPixels);
        }
        EXPECT_EQ(glyphs.size(), 11u);  // each cell its own character
    }
    HolderPicture_t strip;
    EXPECT_FALSE(owner.BuildGlyphStrip(99, 0, &strip));
    EXPECT_FALSE(owner.BuildDigitStrip(nullptr));
}

// The render thread on a 200 x 100 view; the owner is a real window of that client size at
// (300, 200) on the screen.
class WndHolderRenderTest : public HolderRenderTest {
protected:
    WndHolderRenderTest() : HolderRenderTest(200, 100), wndOwner(&view) {}
    void SetUp() override {
        LazyUiApplication::Ensure();
        ASSERT_TRUE(CreateWindow(view, WindowKind::TopLevel, nullptr, platform::ui::Rect::FromSize(300, 200, 200, 100)));
        Pump();
        HolderRenderTest::SetUp();
    }
    void TearDown() override {
        HolderRenderTest::TearDown();
        view.DestroyWindow();
        Pump();
    }
    Point Screen(int x, int y) const { return view.ClientToScreen(Point{x, y}); }

    Window view;
    CWndHolderOwner wndOwner;
};

TEST_F(WndHolderRenderTest, HoldersMadeThroughTheWindowShowTheirPicturesAndCaptions) {
    // The reset button: picture 269 (fill #4A4A4A), hover 270 (fill #0091DA), caption "Reset".
    CThtrResetDXTL reset;
    ASSERT_TRUE(reset.Create(&wndOwner));
    EXPECT_EQ(reset.GetOwner(), &wndOwner);
    ASSERT_TRUE(reset.MoveTo(10));
    EXPECT_TRUE(SameRect(reset.GetRect(), (RECT{10, 10, 111, 39})));
    Redraw();
    EXPECT_TRUE(Near(window.At(13, 24), (Bgr{0x4A, 0x4A, 0x4A})));
    EXPECT_TRUE(Near(window.At(5, 5), kGrey));
    int light = 0;
    for (int y = 12; y < 37; ++y)
        for (int x = 40; x < 81; ++x) {
            const Bgr p = window.At(x, y);
            light += p[0] > 200 && p[1] > 200 && p[2] > 200;
        }
    EXPECT_GT(light, 10) << "no caption";
    EXPECT_EQ(window.At(13, 24), window.At(108, 24));  // the caption stays in the middle

    // The pointer in screen coordinates of the real window.
    const Point on = Screen(13, 24), off = Screen(150, 80);
    EXPECT_EQ(on, (Point{313, 224}));
    EXPECT_EQ(reset.OnMouseMove(&on), 1);
    Redraw();
    EXPECT_TRUE(Near(window.At(13, 24), (Bgr{0xDA, 0x91, 0x00})));
    EXPECT_EQ(reset.OnMouseMove(&off), 1);
    Redraw();
    EXPECT_TRUE(Near(window.At(13, 24), (Bgr{0x4A, 0x4A, 0x4A})));

    // A Wi-Fi button at the bottom centre, with the program's own pictures.
    CWiFiRecDXTL rec;
    ASSERT_TRUE(rec.Create(&wndOwner));
    EXPECT_TRUE(SameRect(rec.GetRect(), (RECT{55, 54, 144, 80})));
    HolderPicture_t normal;
    ASSERT_TRUE(wndOwner.LoadPicture(369, &normal));
    Redraw();
    const Bgra expected = PixelAt(normal, 60 - 55, 70 - 54);
    EXPECT_TRUE(Near(window.At(60, 70), (Bgr{expected.b, expected.g, expected.r})));
    const Point onRec = Screen(60, 70);
    int pressed = 0;
    EXPECT_TRUE(rec.OnClick(&onRec, [](void* context) { ++*static_cast<int*>(context); }, &pressed));
    EXPECT_EQ(pressed, 1);

    // The window gone: the holders no longer take the pointer.
    view.DestroyWindow();
    EXPECT_EQ(rec.GetOwner(), nullptr);
    EXPECT_FALSE(rec.OnClick(&onRec, nullptr, nullptr));
    EXPECT_EQ(reset.OnMouseMove(&on), 0);
}

TEST_F(WndHolderRenderTest, CaptionsAreSizedAndDrawnInTheWindowsFonts) {
    // The horizon switch: icon 522, 5 pixels, "Horizontal Alignment" in UI style 0, outlined.
    CHrznCrctEnblDXTL horizon;
    ASSERT_TRUE(horizon.Create(&wndOwner));
    const Size caption = wndOwner.TextExtent("Horizontal Alignment", 0);
    ASSERT_GT(caption.cx, 0);
    EXPECT_TRUE(SameRect(horizon.GetRect(), (RECT{5, 5, 5 + 20 + caption.cx + 5, 25})));
    HolderPicture_t icon;
    ASSERT_TRUE(wndOwner.LoadPicture(522, &icon));
    const Bgra iconPixel = PixelAt(icon, 10, 5);  // the icon's fill, opaque
    ASSERT_EQ(iconPixel.a, 255);
    // Caption pixels: white before the pointer comes, red under it.
    auto countCaption = [&](auto predicate) {
        int n = 0;
        for (int y = 6; y < 24; ++y)
            for (int x = 32; x < 25 + caption.cx; ++x) n += predicate(window.At(x, y));
        return n;
    };
    auto white = [](const Bgr& p) { return p[0] == 255 && p[1] == 255 && p[2] == 255; };
    auto red = [](const Bgr& p) { return p[2] == 255 && p[1] == 0 && p[0] == 0; };
    Redraw();
    EXPECT_TRUE(Near(window.At(15, 10), (Bgr{iconPixel.b, iconPixel.g, iconPixel.r})));
    EXPECT_GT(countCaption(white), 20);
    EXPECT_EQ(countCaption(red), 0);
    const Point on = Screen(40, 15);
    EXPECT_EQ(horizon.OnMouseMove(&on), 1);
    Redraw();
    EXPECT_GT(countCaption(red), 20);
    EXPECT_EQ(countCaption(white), 0);
    ASSERT_TRUE(horizon.Release());

    // The file label: the text's extent in the label's own font, 25 pixels from the right edge.
    CFileInfoDXTL label;
    ASSERT_TRUE(label.Create(&wndOwner, "clip.mp4"));
    const Size text = wndOwner.FileLabelTextExtent("clip.mp4");
    ASSERT_GT(text.cx, 0);
    EXPECT_TRUE(SameRect(label.GetRect(), (RECT{175 - text.cx, 5, 175, 5 + text.cy})));
    Redraw();
    // Light strokes on the grey view; the threshold holds for whichever sans face the system maps
    // the default font to (thin faces give few fully white pixels at this size).
    int light = 0;
    for (int y = 5; y < 5 + text.cy; ++y)
        for (int x = 175 - text.cx; x < 175; ++x) {
            const Bgr p = window.At(x, y);
            light += p[0] > 160 && p[1] > 160 && p[2] > 160;
        }
    EXPECT_GT(light, 5);
}

TEST_F(WndHolderRenderTest, FileLabelShowsTheWholeName) {
    // The text as the label draws it, with room to spare: where its ink ends and its white pixels.
    const std::string name = "Name:equirect.mp4";
    HolderPicture_t whole = holderutil::Blank(400, 40);
    ASSERT_TRUE(wndOwner.DrawText(&whole, name, RECT{1, 1, 399, 39}, 0xFFFFFF, DT_SINGLELINE | DT_VCENTER, -1,
                                  CHolderOwner::FileLabelText));
    int inkEnd = 0, lightEnd = 0;
    for (int y = 0; y < whole.height; ++y)
        for (int x = 0; x < whole.width; ++x) {
            const Bgra p = PixelAt(whole, x, y);
            if (!(p == kClear)) inkEnd = std::max(inkEnd, x + 1);
            if (p.b > 160 && p.g > 160 && p.r > 160) lightEnd = std::max(lightEnd, x + 1);
        }
    ASSERT_GT(inkEnd, 40);
    ASSERT_GT(lightEnd, inkEnd - 4);

    // The label is as wide as that ink, its outline's last column included, and shows the name's
    // last letter where the text drawn with room ends: the name is not cut.
    CFileInfoDXTL label;
    ASSERT_TRUE(label.Create(&wndOwner, name.c_str()));
    const RECT rect = label.GetRect();
    EXPECT_GE(rect.right - rect.left, inkEnd);
    EXPECT_LE(rect.right - rect.left, inkEnd + 4);
    Redraw();
    int shownEnd = 0;
    for (int y = std::max(0, static_cast<int>(rect.top)); y < rect.bottom; ++y)
        for (int x = std::max(0, static_cast<int>(rect.left)); x < rect.right; ++x) {
            const Bgr p = window.At(x, y);
            if (p[0] > 160 && p[1] > 160 && p[2] > 160) shownEnd = std::max(shownEnd, x + 1 - static_cast<int>(rect.left));
        }
    EXPECT_NEAR(shownEnd, lightEnd, 1);
}

}  // namespace
