// CBaseExpander: views made on the CPU from a captured table (see cpu_remap.h).
#include "app/render/base_expander.h"

#include <vector>

#include "common/base/debug_log.h"

using namespace platform::gfx;

namespace {

constexpr float kNothing[4] = {0, 0, 0, 0};

// A pass whose pixels are a plain lookup of the planar source: no filter kernel, no colour effect,
// no blending, the lens stitching's shading left out, opaque.
bool IsPlainPicture(const DrawRecord& draw, const RenderContext_t& context) {
    if (draw.pass != 0 || draw.srcType != 0 || draw.colorPreset != 0 || !draw.neutralAdjust || draw.alpha != 1.0f ||
        draw.blend)
        return false;
    if (!context.target.rtv || draw.target != context.target.rtv->GetResource().get()) return false;
    for (int i = 0; i < 3; ++i)
        if (!context.sourceViews[i] || draw.textures[i] != context.sourceViews[i]->GetResource().get()) return false;
    return true;
}

}  // namespace

bool CBaseExpander::drawByRemap(RenderContext_t& context, int32_t pass) {
    if (!context.cpuRemap || pass != 0 || !isRemappable() || !context.target.swapChain) return false;
    if (context.frameKind < FrameKind_YUV420P || context.frameKind > FrameKind_YUVJ422P) return false;
    Device* device = context.device;
    // The draws the view would make, without making them.
    device->BeginRecording();
    const HRESULT drawn = renderMain(context, pass, false);
    bool faithful = false;
    const std::vector<DrawRecord> draws = device->EndRecording(&faithful);
    if (drawn < 0 || !faithful || draws.empty()) return false;
    uint64_t key = 14695981039346656037ull;
    for (const DrawRecord& draw : draws) {
        if (!IsPlainPicture(draw, context) || draw.yuvType != draws.front().yuvType) return false;
        key = (key ^ draw.state) * 1099511628211ull;
    }
    // A view whose table could not be made stays with the rasteriser until it changes.
    if (key == m_nFailedRemapKey) return false;
    context.cpuRemapEligible = true;
    const CpuFrame_t* frame = context.cpuFrame;
    if (!frame) return false;  // this frame is on the GPU only; the next ones stay in memory
    for (int i = 0; i < 3; ++i)
        if (frame->planes[i].empty()) return false;
    const int32_t width = context.target.swapChain->GetWidth();
    const int32_t height = context.target.swapChain->GetHeight();
    const bool current = m_pRemap && m_pRemap->Key() == key &&
                         m_pRemap->Fits(width, height, frame->size[0], frame->size[1], frame->pitch[0], frame->pitch[1]);
    if (!current && !captureRemap(context, pass, key)) {
        m_nFailedRemapKey = key;
        return false;
    }
    RemapPlanes_t planes;
    for (int i = 0; i < 3; ++i) {
        planes.data[i] = frame->planes[i].data();
        planes.pitch[i] = static_cast<int32_t>(frame->pitch[i]);
    }
    m_pRemap->Draw(planes, draws.front().yuvType, context.target.swapChain->CpuPixels(),
                   static_cast<size_t>(width) * 4);

    return true;
}

bool CBaseExpander::captureRemap(RenderContext_t& context, int32_t pass, uint64_t key) {
    Device* device = context.device;
    const int32_t width = context.target.swapChain->GetWidth();
    const int32_t height = context.target.swapChain->GetHeight();
    if (!device->SupportsFloatTargets()) return false;
    if (!m_pCaptureTexture || m_pCaptureTexture->GetDesc().width != width ||
        m_pCaptureTexture->GetDesc().height != height) {
        m_pCaptureTexture.reset();
        m_pCaptureTarget.reset();
        m_pCaptureDepth.reset();
        std::shared_ptr<Texture2D> texture, depth;
        const TextureDesc colourDesc{width, height, Format::R32G32B32A32_FLOAT, Usage::Default, BIND_RENDER_TARGET};
        const TextureDesc depthDesc{width, height, Format::D24_UNORM_S8_UINT, Usage::Default, BIND_DEPTH_STENCIL};
        HRESULT hr = device->CreateTexture2D(colourDesc, nullptr, &texture);
        if (hr >= 0) hr = device->CreateRenderTargetView(texture, &m_pCaptureTarget);
        if (hr >= 0) hr = device->CreateTexture2D(depthDesc, nullptr, &depth);
        if (hr >= 0) hr = device->CreateDepthStencilView(depth, &m_pCaptureDepth);
        if (hr < 0) {
            LogPrint(1, "CBaseExpander::captureRemap", __LINE__, "no capture target (0x%08X)\n",
                     static_cast<uint32_t>(hr));
            m_pCaptureTarget.reset();
            m_pCaptureDepth.reset();
            return false;
        }
        m_pCaptureTexture = texture;
    }
    HRESULT hr = device->ClearRenderTargetView(m_pCaptureTarget, kNothing);
    if (hr >= 0) hr = device->ClearDepthStencilView(m_pCaptureDepth, CLEAR_DEPTH | CLEAR_STENCIL, 1.0f, 0);
    if (hr < 0) return false;
    device->BeginCoordinateCapture(m_pCaptureTarget, m_pCaptureDepth);
    hr = renderMain(context, pass, false);
    device->EndCoordinateCapture();
    if (hr < 0) return false;
    std::vector<float> coordinates(static_cast<size_t>(width) * height * 4);
    if (device->ReadBackFloats(m_pCaptureTexture, coordinates.data()) < 0) return false;
    if (!m_pRemap) m_pRemap = std::make_unique<CCpuRemap>(SoftwareRenderThreads());
    const CpuFrame_t& frame = *context.cpuFrame;
    if (frame.pitch[1] != frame.pitch[2] || frame.size[1] != frame.size[2]) return false;
    if (!m_pRemap->Build(coordinates.data(), width, height, frame.size[0], frame.size[1], frame.pitch[0], frame.pitch[1]))
        return false;
    m_pRemap->SetKey(key);
    return true;
}
