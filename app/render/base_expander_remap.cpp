// CBaseExpander: views made on the CPU from a captured table (see cpu_remap.h).
#include "app/render/base_expander.h"

#include <algorithm>
#include <vector>

#include "common/base/debug_log.h"

using namespace platform::gfx;

namespace {

constexpr float kNothing[4] = {0, 0, 0, 0};

// A pass whose pixels are a lookup of the planar source (with the 3 x 3 filter or without) followed
// by a colour effect: no blending, the lens stitching's shading left out, opaque.
bool IsPlainPicture(const DrawRecord& draw, const RenderContext_t& context) {
    if ((draw.pass != 0 && draw.pass != 1) || draw.srcType != 0 || draw.alpha != 1.0f || draw.blend) return false;
    if (!context.target.rtv || draw.target != context.target.rtv->GetResource().get()) return false;
    for (int i = 0; i < 3; ++i)
        if (!context.sourceViews[i] || draw.textures[i] != context.sourceViews[i]->GetResource().get()) return false;
    return true;
}

ColourEffect_t ColourOfDraw(const DrawRecord& draw) {
    return ColourEffectOf(draw.contrast, draw.brightness, draw.saturation, draw.colorPreset, draw.colorCoeff);
}

bool SameColour(const DrawRecord& a, const DrawRecord& b) {
    return a.contrast == b.contrast && a.brightness == b.brightness && a.saturation == b.saturation &&
           a.colorPreset == b.colorPreset && std::equal(a.colorCoeff, a.colorCoeff + 3, b.colorCoeff) &&
           a.pass == b.pass && (a.pass == 0 || (std::equal(a.filter, a.filter + 9, b.filter) &&
                                                a.texWidth == b.texWidth && a.texHeight == b.texHeight));
}

// The filter of the draws' pass (none for pass 0) on the table; false when the table cannot make it.
bool SetFilterOfDraw(CCpuRemap& remap, const DrawRecord& draw) {
    if (draw.pass == 0) {
        remap.ClearFilter();
        return true;
    }
    return remap.SetFilter(draw.filter, {draw.texWidth, draw.texHeight});
}

}  // namespace

ColourEffect_t CBaseExpander::viewColourEffect() {
    // As setColorAdjust and RenderAll hand them to the effect.
    if (!g_bColorAdjust) return ColourEffectOf(1.0f, 1.0f, 1.0f, g_nColorPreset, g_fColorCoeff);
    return ColourEffectOf(g_fContrast, g_fBrightness, g_fSaturation, g_nColorPreset, g_fColorCoeff);
}

bool CBaseExpander::recordDraws(Device* device, Effect* effect, const std::function<HRESULT()>& draws,
                                std::vector<DrawRecord>* records, uint64_t* key) {
    // The draws set the effect's values as they go (a pose pass binds its target as "tex0" for
    // the view): whatever is drawn next must find them as they were.
    const Effect::SavedVariables saved = effect->SaveVariables();
    device->BeginRecording();
    const HRESULT drawn = draws();
    bool faithful = false;
    *records = device->EndRecording(&faithful);
    effect->RestoreVariables(saved);
    if (drawn < 0 || !faithful || records->empty()) return false;
    *key = 14695981039346656037ull;
    for (const DrawRecord& draw : *records) *key = (*key ^ draw.state) * 1099511628211ull;
    return true;
}

const CpuFrame_t* CBaseExpander::frameInMemory(const RenderContext_t& context) {
    const CpuFrame_t* frame = context.cpuFrame;
    if (!frame || context.frameKind < FrameKind_YUV420P || context.frameKind > FrameKind_YUVJ422P) return nullptr;
    for (const std::vector<uint8_t>& plane : frame->planes)
        if (plane.empty()) return nullptr;
    return frame;
}

bool CBaseExpander::drawInMemory(RenderContext_t& context, int32_t pass) {
    if (!context.cpuRemap || (pass != 0 && pass != 1) || !isRemappable() || !context.target.swapChain) return false;
    if (context.frameKind < FrameKind_YUV420P || context.frameKind > FrameKind_YUVJ422P) return false;
    // The draws the view would make, without making them.
    std::vector<DrawRecord> draws;
    uint64_t key = 0;
    if (!recordDraws(context.device, context.effect, [&] { return renderMain(context, pass, false); }, &draws, &key)) {
        // Drawing made something first (a mesh, a target): the next frame will tell; keep it in memory.
        context.cpuRemapEligible = true;
        return false;
    }
    for (const DrawRecord& draw : draws)
        if (!IsPlainPicture(draw, context) || draw.yuvType != draws.front().yuvType ||
            !SameColour(draw, draws.front()))
            return false;
    // A view whose table could not be made stays with the rasteriser until it changes.
    if (key == m_nFailedRemapKey) return false;
    context.cpuRemapEligible = true;
    const CpuFrame_t* frame = frameInMemory(context);
    if (!frame) return false;  // this frame is on the GPU only; the next ones stay in memory
    CCpuRemap* remap = remapFor(context, *frame);
    if (!remap) return false;
    if (remap->Key() != key) {
        std::vector<float> coordinates;
        if (!captureCoordinates(context, [&] { return renderMain(context, pass, false); }, true, coordinates) ||
            !remap->Build(coordinates.data(), context.target.swapChain->GetWidth(),
                          context.target.swapChain->GetHeight(), frame->size[0], frame->size[1], frame->pitch[0],
                          frame->pitch[1])) {
            m_nFailedRemapKey = key;
            return false;
        }
        remap->SetKey(key);
    }
    // An effect beyond what the CPU's arithmetic holds is the rasteriser's.
    if (!remap->SetColourEffect(ColourOfDraw(draws.front())) || !SetFilterOfDraw(*remap, draws.front())) return false;
    drawRemapped(context, *frame);
    return true;
}

CCpuRemap* CBaseExpander::remapFor(const RenderContext_t& context, const CpuFrame_t& frame) {
    if (frame.pitch[1] != frame.pitch[2] || !(frame.size[1] == frame.size[2])) return nullptr;
    if (!m_pRemap) m_pRemap = std::make_unique<CCpuRemap>();
    // A table for another window or frame size is made again.
    if (!m_pRemap->Fits(context.target.swapChain->GetWidth(), context.target.swapChain->GetHeight(), frame.size[0],
                        frame.size[1], frame.pitch[0], frame.pitch[1]))
        m_pRemap->SetKey(0);
    return m_pRemap.get();
}

void CBaseExpander::drawRemapped(RenderContext_t& context, const CpuFrame_t& frame) {
    RemapPlanes_t planes;
    for (int i = 0; i < 3; ++i) {
        planes.data[i] = frame.planes[i].data();
        planes.pitch[i] = static_cast<int32_t>(frame.pitch[i]);
    }
    // The frame kind is the effect's "yuvType".
    m_pRemap->Draw(planes, context.frameKind, context.target.swapChain->CpuPixels(),
                   static_cast<size_t>(context.target.swapChain->GetWidth()) * 4);
}

bool CBaseExpander::captureCoordinates(RenderContext_t& context, const std::function<HRESULT()>& draws, bool depth,
                                       std::vector<float>& coordinates, Size_t size) {
    Device* device = context.device;
    const int32_t width = size.width > 0 ? size.width : context.target.swapChain->GetWidth();
    const int32_t height = size.height > 0 ? size.height : context.target.swapChain->GetHeight();
    if (!device->SupportsFloatTargets()) return false;
    // Captures are rare (a view that changed): their targets (16 bytes a pixel) are not kept.
    std::shared_ptr<Texture2D> texture, depthTexture;
    std::shared_ptr<RenderTargetView> target;
    std::shared_ptr<DepthStencilView> depthView;
    const TextureDesc colourDesc{width, height, Format::R32G32B32A32_FLOAT, Usage::Default, BIND_RENDER_TARGET};
    const TextureDesc depthDesc{width, height, Format::D24_UNORM_S8_UINT, Usage::Default, BIND_DEPTH_STENCIL};
    HRESULT hr = device->CreateTexture2D(colourDesc, nullptr, &texture);
    if (hr >= 0) hr = device->CreateRenderTargetView(texture, &target);
    if (hr >= 0 && depth) hr = device->CreateTexture2D(depthDesc, nullptr, &depthTexture);
    if (hr >= 0 && depth) hr = device->CreateDepthStencilView(depthTexture, &depthView);
    if (hr < 0) {
        LogPrint(1, "CBaseExpander::captureCoordinates", __LINE__, "no capture target (0x%08X)\n",
                 static_cast<uint32_t>(hr));
        return false;
    }
    hr = device->ClearRenderTargetView(target, kNothing);
    if (hr >= 0 && depth) hr = device->ClearDepthStencilView(depthView, CLEAR_DEPTH | CLEAR_STENCIL, 1.0f, 0);
    if (hr < 0) return false;
    device->BeginCoordinateCapture(target, depthView);
    hr = draws();
    device->EndCoordinateCapture();
    if (hr < 0) return false;
    coordinates.resize(static_cast<size_t>(width) * height * 4);
    return device->ReadBackFloats(texture, coordinates.data()) >= 0;
}
