#pragma once
// Stand-ins the render tests share: a window that keeps the last presented picture, and the
// simplest projection, which draws the source picture over the whole view.
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/render/base_expander.h"
#include "app/render/qiv_expander.h"
#include "app/render/render_thread.h"

namespace render_test {

// Tells the render thread that its frames are tightly packed RGBA pictures of width x height, as a
// still picture or a live view's are.
inline void ShowRgbaSource(int32_t width, int32_t height) {
    SourceDesc_t desc;
    desc.frameKind = FrameKind_RGBA;
    desc.width = width;
    desc.height = height;
    desc.pitch[0] = width * 4;
    CRenderThread::SetSingleGlobalSource(SGExpMode_None, &desc);
}

// A window of a fixed client size; the last picture presented on it, top row first. Written on
// the render thread; read by a test after a sent message has returned.
class PresentedWindow : public CRenderWindow {
public:
    PresentedWindow(int32_t width, int32_t height) : width_(width), height_(height) {}
    bool GetClientSize(int32_t* width, int32_t* height) const override {
        *width = width_;
        *height = height_;
        return true;
    }
    void OnPresent(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride) override {
        ++presents;
        lastWidth = width;
        lastHeight = height;
        last.assign(static_cast<size_t>(width) * height * 4, 0);
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(&last[static_cast<size_t>(y) * width * 4], pixels + static_cast<size_t>(y) * stride,
                        static_cast<size_t>(width) * 4);
    }
    // Bytes blue, green, red of a presented pixel.
    std::array<int, 3> At(int x, int y) const {
        const uint8_t* p = &last[(static_cast<size_t>(y) * lastWidth + x) * 4];
        return {p[0], p[1], p[2]};
    }
    int presents = 0;
    int32_t lastWidth = 0, lastHeight = 0;
    std::vector<uint8_t> last;

private:
    int32_t width_, height_;
};

// The source picture over the whole view, so that every presented pixel is a source pixel. The
// view operations accept everything and change nothing.
class FullViewExpander : public CBaseExpander {
public:
    bool DragView(float, float) override { return true; }
    bool SetViewAngle(float, float) override { return true; }
    bool Zoom(float) override { return true; }
    bool SetZoom(float) override { return true; }
    bool GetViewAngle(float*, float*) override { return true; }
    bool GetZoom(float*) override { return true; }
    bool ResetView() override { return true; }

protected:
    HRESULT initialize(platform::gfx::Device* device) override {
        m_pMainVB = createGlobalVtx(device);
        return m_pMainVB ? S_OK : E_FAIL;
    }
    HRESULT renderMain(RenderContext_t& context, int32_t pass) override {
        return drawRect(context.device, context.effect, pass, m_pMainVB);
    }
    using CBaseExpander::renderMain;
};

}  // namespace render_test
