#pragma once
// The render thread on a stand-in window with a grey picture, and a stand-in owner window for the
// tile holders: a client area placed somewhere on the screen and solid-colour pictures for its
// resources, so that every holder's tile can be told apart on the presented picture.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <string>
#include <memory>
#include <vector>

#include "app/render/base_expander.h"
#include "app/render/expander_factory.h"
#include "app/render/qiv_expander.h"
#include "app/render/render_thread.h"
#include "app/render/tile_holder.h"
#include "tests/app/render/render_test_stand_ins.h"

namespace holdertest {

using Bgr = std::array<int, 3>;
using platform::ui::Point;

using ViewWindow = render_test::PresentedWindow;

using FlatExpander = render_test::FullViewExpander;

inline std::unique_ptr<CBaseExpander> FlatFactory(int32_t, int32_t) { return std::make_unique<FlatExpander>(); }

inline bool Near(const Bgr& got, const Bgr& want, int tolerance = 3) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > tolerance) return false;
    return true;
}

constexpr Bgr kGrey{50, 50, 50};

// The colour of a resource's stand-in picture (opaque).
inline Bgr PictureColour(int id) { return {(id * 53) & 0xFF, (id * 101) & 0xFF, 0x80 | (id & 0x7F)}; }

// A window of the given client size whose client area starts at origin on the screen.
class FakeOwner : public CHolderOwner {
public:
    FakeOwner(int width, int height, Point origin) : width_(width), height_(height), origin_(origin) {}
    bool HasWindow() const override { return hasWindow; }
    RECT GetClientRect() const override { return RECT{0, 0, width_, height_}; }
    RECT GetWindowRect() const override {
        return RECT{origin_.x, origin_.y, origin_.x + width_, origin_.y + height_};
    }
    Point ClientOrigin() const override { return origin_; }
    bool LoadPicture(int32_t pngId, HolderPicture_t* out) override {
        const auto size = sizes.find(pngId);
        if (size == sizes.end()) return false;
        const Bgr colour = PictureColour(pngId);
        out->width = size->second[0];
        out->height = size->second[1];
        out->pixels.resize(static_cast<size_t>(out->width) * out->height * 4);
        for (size_t i = 0; i < out->pixels.size(); i += 4) {
            out->pixels[i] = static_cast<uint8_t>(colour[0]);
            out->pixels[i + 1] = static_cast<uint8_t>(colour[1]);
            out->pixels[i + 2] = static_cast<uint8_t>(colour[2]);
            out->pixels[i + 3] = 255;
        }
        return true;
    }
    // 11 cells of 6 x 10, cell g with green 20 g + 30.
    bool BuildDigitStrip(HolderPicture_t* out) override {
        if (!digits) return false;
        out->width = 66;
        out->height = 10;
        out->pixels.assign(66 * 10 * 4, 0);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 66; ++x) {
                uint8_t* p = &out->pixels[(static_cast<size_t>(y) * 66 + x) * 4];
                p[1] = static_cast<uint8_t>(20 * (x / 6) + 30);
                p[2] = 200;
                p[3] = 255;
            }
        return true;
    }
    std::string LoadString(int32_t id) override {
        const auto text = strings.find(id);
        return text == strings.end() ? std::string() : text->second;
    }
    // 7 x 14 pixels a character in the UI fonts, 8 x 16 in the window's own font.
    platform::ui::Size TextExtent(const std::string& text, int32_t style) override {
        const int n = static_cast<int>(text.size());
        return style < 0 ? platform::ui::Size{8 * n, 16} : platform::ui::Size{7 * n, 14};
    }
    // The window's own font's box, one pixel more on each side for the outline.
    platform::ui::Size FileLabelTextExtent(const std::string& text) override {
        const platform::ui::Size own = TextExtent(text, -1);
        return {own.cx + 2, own.cy + 2};
    }
    // Paints the text's extent as a solid box of its colour where the format puts it, clipped to rect.
    struct TextCall {
        std::string text;
        RECT rect;
        COLORREF colour;
        uint32_t format;
        TextLook look;
    };
    bool DrawText(HolderPicture_t* picture, const std::string& text, const RECT& rect, COLORREF colour, uint32_t format,
                  int32_t style, TextLook look) override {
        texts.push_back({text, rect, colour, format, look});
        const platform::ui::Size size = TextExtent(text, style);
        const int left = (format & DT_CENTER) ? rect.left + (rect.right - rect.left - size.cx) / 2 : rect.left;
        const int top = (format & DT_VCENTER) ? rect.top + (rect.bottom - rect.top - size.cy) / 2 : rect.top;
        for (int y = std::max(top, static_cast<int>(rect.top)); y < std::min(top + size.cy, static_cast<int>(rect.bottom)); ++y)
            for (int x = std::max(left, static_cast<int>(rect.left)); x < std::min(left + size.cx, static_cast<int>(rect.right)); ++x) {
                if (x < 0 || y < 0 || x >= picture->width || y >= picture->height) continue;
                uint8_t* p = &picture->pixels[(static_cast<size_t>(y) * picture->width + x) * 4];
                p[0] = GetBValue(colour);
                p[1] = GetGValue(colour);
                p[2] = GetRValue(colour);
                p[3] = 255;
            }
        return true;
    }

    // A client point on the screen.
    Point Screen(int x, int y) const { return {origin_.x + x, origin_.y + y}; }

    bool hasWindow = true;
    std::vector<TextCall> texts;
    std::map<int, std::string> strings = {{1072, "Export"},   {1198, "Reset"},      {1026, "Effect"},
                                          {1208, "Calibration"}, {1275, "Horizontal Alignment"},
                                          {1097, "Front-Back"}, {1096, "Up-Down"}, {1205, "Rotation"},
                                          {4000, "clip.mp4"}};
    bool digits = true;
    // Resource sizes as the product's pictures have them.
    std::map<int, std::array<int, 2>> sizes = {
        {301, {36, 50}}, {302, {36, 50}}, {297, {36, 50}}, {298, {36, 50}}, {619, {64, 64}},
        {295, {20, 20}}, {296, {20, 20}}, {308, {20, 20}}, {309, {20, 20}}, {282, {38, 38}},
        {283, {38, 38}}, {266, {38, 29}}, {267, {38, 29}}, {563, {38, 38}}, {564, {38, 38}},
        {288, {38, 38}}, {289, {38, 38}}, {287, {38, 38}}, {279, {84, 26}}, {280, {84, 26}},
        {278, {84, 26}}, {269, {101, 29}}, {270, {101, 29}}, {268, {101, 29}}, {525, {16, 16}},
        {526, {16, 16}}, {522, {20, 20}}, {524, {20, 20}}, {305, {51, 46}}, {306, {51, 46}},
        // The playback bar.
        {224, {478, 42}}, {348, {39, 26}}, {349, {39, 26}}, {363, {39, 26}}, {364, {39, 26}},
        {360, {39, 26}}, {361, {39, 26}}, {357, {39, 26}}, {358, {39, 26}}, {354, {39, 26}},
        {355, {39, 26}}, {351, {39, 26}}, {352, {39, 26}}, {369, {89, 26}}, {370, {89, 26}},
        {368, {89, 26}}, {372, {89, 26}}, {373, {89, 26}}, {371, {89, 26}}, {366, {39, 26}},
        {367, {39, 26}}, {581, {59, 36}}, {583, {59, 36}}, {579, {39, 26}}, {580, {39, 26}},
        // The progress bar.
        {537, {14, 14}}, {559, {8, 18}}, {558, {8, 18}}, {620, {14, 14}}, {621, {2, 15}}, {622, {2, 15}},
    };

private:
    int width_, height_;
    Point origin_;
};

// The render thread showing a grey picture on a view of the owner's client size.
class HolderRenderTest : public ::testing::Test {
protected:
    HolderRenderTest(int width, int height) : window(width, height), owner(width, height, Point{300, 200}) {}

    void SetUp() override {
        ResetRenderParameters();
        savedFactory_ = GetDefaultExpanderFactory();
        SetDefaultExpanderFactory(&FlatFactory);
        SetDecodeQueueFactory({});
        ResetRenderThreadShutdownForTesting();
        thread = GetRenderThread();
        ASSERT_NE(thread, nullptr);
        ASSERT_TRUE(thread->Start(nullptr));
        CRenderThread::SetWindow(&window, nullptr, nullptr);
        SourceDesc_t desc;
        desc.lensType = 2;
        desc.frameKind = FrameKind_RGBA;
        desc.width = desc.height = 16;
        desc.pitch[0] = 16 * 4;
        CRenderThread::SetSingleGlobalSource(SGExpMode_None, &desc);
        Sync();
        std::vector<uint8_t> grey(16 * 16 * 4, 50);
        ASSERT_EQ(thread->GetExpander()->EnqueRGBAFrame(grey.data(), 16 * 4, qivexputil::FrameInfo_t{}), S_OK);
        ASSERT_TRUE(CRenderThread::Send(RTM_RENDER_NEXT_FRAME, nullptr));
    }
    void TearDown() override {
        DeleteRenderThread();
        SetDefaultExpanderFactory(savedFactory_);
        ResetRenderThreadShutdownForTesting();
        ResetRenderParameters();
    }
    // Every message posted so far has been handled once this returns.
    static void Sync() {
        int32_t unused = 0;
        CRenderThread::Send(RTM_GET_VIEW_DIR, &unused);
    }
    void Redraw() {
        CRenderThread::Render(nullptr);
        Sync();
    }
    CDxTile* Tile(uintptr_t id) {
        Sync();
        return thread->GetExpander()->findTile(id);
    }
    // Ends the render thread for good: from now on the holders find none.
    void StopRenderThread() {
        DeleteRenderThread();
        thread = nullptr;
    }

    ViewWindow window;
    FakeOwner owner;
    CRenderThread* thread = nullptr;

private:
    ExpanderFactory savedFactory_;
};

inline bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace holdertest
