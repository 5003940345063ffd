#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/render/render_window.h"
#include "app/render/source_desc.h"
#include "platform/gfx/device.h"

class CDxTile;
class CDxProgressBar;
class CDxTimeLabel;

// Where one frame is drawn: a window's back buffer (presented after drawing) or an off-screen
// texture (never presented). Built and owned by the renderer; the expanders only use it.
struct RenderTarget_t {
    CRenderWindow* hwnd = nullptr;  // window whose client area the target covers; null off screen
    std::shared_ptr<platform::gfx::RenderTargetView> rtv;
    std::shared_ptr<platform::gfx::SwapChain> swapChain;
    std::shared_ptr<platform::gfx::DepthStencilView> dsv;  // D24_UNORM_S8_UINT of the target's size
    int32_t offscreen = 0;  // non-zero: the target is `texture`
    std::shared_ptr<platform::gfx::Texture2D> texture;

    // Size of what is drawn into: the texture of an off-screen target, else the swap chain's buffer.
    // 0 x 0 when neither exists.
    void GetSize(int32_t* width, int32_t* height) const;
};

// The current frame's planes in memory, for views made on the CPU (see CCpuRemap): the renderer
// takes them from its texture ring instead of uploading them, when the view was made that way.
struct CpuFrame_t {
    std::vector<uint8_t> planes[3];  // Y, U, V
    uint32_t pitch[3] = {0, 0, 0};
    Size_t size[3];
};

// One frame as the renderer hands it to CBaseExpander::RenderAll; built on the stack per frame and
// never kept by the expander.
struct RenderContext_t {
    platform::gfx::Device* device = nullptr;
    platform::gfx::Effect* effect = nullptr;
    int32_t frameKind = 0;  // FrameKind
    RenderTarget_t target;
    // FrameKind 0: the packed texture in [0]; 1 to 3: the Y, U and V planes.
    std::shared_ptr<platform::gfx::ShaderResourceView> sourceViews[3];
    const std::vector<CDxTile*>* tiles = nullptr;  // null when overlays are off; entries may be null
    CDxProgressBar* progressBar = nullptr;
    CDxTimeLabel* timeLabel = nullptr;
    RenderTarget_t subViews[4];  // entries without a swap chain are empty

    // Views made on the CPU (software rasteriser only; off when false). cpuFrame: the frame in
    // memory, null when the renderer has only uploaded it. syncSourceTextures: called before the
    // source textures are drawn from, since they may be older than cpuFrame.
    bool cpuRemap = false;
    const CpuFrame_t* cpuFrame = nullptr;
    std::function<HRESULT()> syncSourceTextures;
    // Set by RenderAll: the view can be made on the CPU, so the next frames are best kept in memory.
    bool cpuRemapEligible = false;
    bool cpuRemapDrawn = false;  // and it was
};

// An off-screen R8G8B8A8 render target with depth and stencil; filled by CBaseExpander::createTexRes,
// owned by whoever holds it.
struct TexRes_t {
    std::shared_ptr<platform::gfx::Texture2D> texture;  // render target and shader resource
    std::shared_ptr<platform::gfx::DepthStencilView> dsv;
    std::shared_ptr<platform::gfx::RenderTargetView> rtv;
    std::shared_ptr<platform::gfx::ShaderResourceView> srv;
    uint16_t width = 0;
    uint16_t height = 0;

    void Release();
};
