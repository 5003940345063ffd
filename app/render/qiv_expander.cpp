// CQivExpander: device and window, texture format, sources and projection, frames and drawing.
#include "app/render/qiv_expander.h"

#include <algorithm>
#include <cstring>

#include "app/render/dual_lens_stitch_hooks.h"
#include "app/render/dx_progress_bar.h"
#include "app/render/dx_tile.h"
#include "app/render/dx_time_label.h"
#include "common/base/debug_log.h"
#include "common/base/parallel_copy.h"
#include "common/base/qiv_exception.h"

using namespace platform::gfx;

namespace {

// Takes decoded video frames through a texture queue into source textures or CPU memory, then has
// an exchangeable projection object draw them into a window. A window brings a device, swap chain
// and targets; a source call then fixes the frame format, builds textures and queue, and picks the
// projection through a factory. After that, enqueue calls fill the queue, and RenderNextFrame
// takes one item, hands its metadata to the projection and draws. The source description outlives
// the device, which lets a lost device be rebuilt from it. Most failures inside are thrown as
// CQivException, logged, and returned as an HRESULT.
constexpr float kBackground[4] = {40.0f / 255.0f, 40.0f / 255.0f, 40.0f / 255.0f, 1.0f};

// The range check guards the table, since a mode reaches this as a plain cast from a caller's
// integer. The bound 13 belongs to the 14 names: a new name needs a new bound, and -1, the value
// for no projection, gives "Unknown".
const char* SGModeName(int32_t mode) {
    static const char* const names[] = {"None", "Adjust", "Dome", "Extract", "Front43", "Front169", "MagicFlat",
                                        "Panorama", "Quad", "Ring", "Seg", "ThrowOut", "Mirror", "SGEqRect"};
    return mode >= 0 && mode <= 13 ? names[mode] : "Unknown";
}

// Bound 3 goes with the four names here, in the same way as the table above; both have to change
// together.
const char* VRModeName(int32_t mode) {
    static const char* const names[] = {"EqRect", "MagicFlat", "FishEye", "LittlePlanet"};
    return mode >= 0 && mode <= 3 ? names[mode] : "Unknown";
}

// Decides whether checkDevice tears everything down. Any other code, S_OK included, counts as a
// device that still works.
bool IsLost(HRESULT hr) {
    return hr == DXGI_ERROR_INVALID_CALL || hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_HUNG ||
           hr == DXGI_ERROR_DEVICE_RESET || hr == DXGI_ERROR_DRIVER_INTERNAL_ERROR;
}

}  // namespace

void SourceTexture_t::Release() {
    view.reset();
    texture.reset();
    size = {};
}

CQivExpander::CQivExpander(ExpanderFactory factory)
    : m_factory(std::move(factory)), m_pQue(std::make_unique<CTextureQue>()) {}

// releaseDevice still talks to the queue to take the device pointer out of it, which is why the
// queue is destroyed last.
CQivExpander::~CQivExpander() {
    releaseDevice();
    for (RenderTarget_t& sub : m_subViews) sub = RenderTarget_t{};
    m_pQue.reset();
}

// ---- device and window ----

HRESULT CQivExpander::SetWindow(CRenderWindow* hwnd) {
    // Setting the same window again keeps the device, swap chain and textures and drops only the
    // projection. Both mode fields go back to -1 with it, so the next source call builds a
    // projection even for the mode used before.
    if (hwnd == m_windowTarget.hwnd) {
        releaseExpander();
        return S_OK;
    }
    // The old swap chain presents into the old window, so everything tied to it goes before the
    // new handle is stored.
    releaseDevice();
    m_windowTarget.hwnd = hwnd;
    if (!hwnd) {
        m_szRender = {};
        return S_OK;
    }
    return createDevice(hwnd);
}

void CQivExpander::ReleaseWindow(CRenderWindow* hwnd) {
    if (!hwnd) return;
    // The qualified name calls this class's own SetWindow without virtual dispatch. Passing null
    // releases the device and sets the render size to zero.
    if (m_windowTarget.hwnd == hwnd) CQivExpander::SetWindow(nullptr);
    // Each sub view's swap chain presents into its window.
    for (int32_t i = 0; i < 4; ++i)
        if (m_subViews[i].hwnd == hwnd) releaseSubView(i);
}

// Builds device, swap chain, targets and effect in that order, each needing the one before. A
// failed swap chain drops the device again, while a failure in the later steps goes through
// checkDevice, which rebuilds only if the device reports itself lost. The caller gets the error
// code of the failed step in either case.
HRESULT CQivExpander::createDevice(CRenderWindow* hwnd) {
    int32_t width = 0;
    int32_t height = 0;
    if (!hwnd->GetClientSize(&width, &height)) width = height = 0;
    // Keeps the true client size, which may be 0 x 0, although the swap chain below is made at
    // least 1 x 1. The first SetRenderSize with a real size therefore differs from this value and
    // resizes the buffer.
    m_szRender = {width, height};
    HRESULT hr = E_FAIL;
    m_pDevice = Device::Create(&hr);
    if (!m_pDevice) {
        LogPrint(1, "CQivExpander::createDevice", __LINE__, "failed to CreateDevice & SwapChain(0x%08X)\n",
                 static_cast<uint32_t>(hr));
        // One second attempt is made before giving up. The return value below is forced to a
        // failure code, because a missing device must not be reported with a non-negative hr.
        m_pDevice = Device::Create(&hr);
        if (!m_pDevice) return hr < 0 ? hr : E_FAIL;
    }
    // A window without a client area still gets a device; SetRenderSize gives the buffer its size.
    hr = m_pDevice->CreateSwapChain(std::max(width, 1), std::max(height, 1), hwnd, &m_windowTarget.swapChain);
    if (hr < 0) {
        LogPrint(1, "CQivExpander::createDevice", __LINE__, "failed to CreateDevice & SwapChain(0x%08X)\n",
                 static_cast<uint32_t>(hr));
        m_pDevice.reset();
        return hr;
    }
    // releaseDevice took the device away from the queue, so the new one is handed over here, and
    // again by createTextures before it initializes the queue.
    m_pQue->SetDevice(m_pDevice.get());
    try {
        HRESULT step = createTarget();
        if (step < 0) throw SetException("CQivExpander::createDevice", __LINE__, step);
        step = CBaseExpander::CreateEffect(m_pDevice.get(), &m_pEffect);
        if (step < 0) throw SetException("CQivExpander::createDevice", __LINE__, step);
        return S_OK;
    } catch (const CQivException& e) {
        LogException(e);
        checkDevice();
        return static_cast<HRESULT>(e.value);
    }
}

// Makes the depth buffer and the view on the back buffer from the swap chain's own size, not from
// m_szRender, so that both match even where the window reported 0 x 0. On failure both views are
// dropped, so no half-made target stays behind.
HRESULT CQivExpander::createTarget() {
    if (!m_pDevice || !m_windowTarget.swapChain) return E_FAIL;
    try {
        const int32_t width = m_windowTarget.swapChain->GetWidth();
        const int32_t height = m_windowTarget.swapChain->GetHeight();
        std::shared_ptr<Texture2D> depth;
        TextureDesc depthDesc{width, height, Format::D24_UNORM_S8_UINT, Usage::Default, BIND_DEPTH_STENCIL};
        HRESULT hr = m_pDevice->CreateTexture2D(depthDesc, nullptr, &depth);
        if (hr >= 0) hr = m_pDevice->CreateDepthStencilView(depth, &m_windowTarget.dsv);
        std::shared_ptr<Texture2D> buffer;
        if (hr >= 0) hr = m_windowTarget.swapChain->GetBuffer(0, &buffer);
        if (hr >= 0) hr = m_pDevice->CreateRenderTargetView(buffer, &m_windowTarget.rtv);
        if (hr < 0) throw SetException("CQivExpander::createTarget", __LINE__, hr);
        return S_OK;
    } catch (const CQivException& e) {
        LogException(e);
        m_windowTarget.rtv.reset();
        m_windowTarget.dsv.reset();
        return static_cast<HRESULT>(e.value);
    }
}

// Resizes the swap chain and its targets when the size really changes, tells the projection, and
// then draws once whatever happened, so the window is repainted after a call with an unchanged
// size as well. The result is that of the resize; the outcome of the drawing is not passed on.
HRESULT CQivExpander::SetRenderSize(const Size_t& size) {
    HRESULT hr = S_OK;
    try {
        if (!m_pDevice) throw SetException("CQivExpander::SetRenderSize", __LINE__, D3DERR_INVALIDCALL);
        if (size.width < 1 || size.height < 1) throw SetException("CQivExpander::SetRenderSize", __LINE__, E_INVALIDARG);
        if (m_windowTarget.swapChain && !(size == m_szRender)) {
            m_szRender = size;
            // The back buffer can't be resized while something still refers to it. Unbinding the
            // targets and releasing both views has to come before ResizeBuffers; createTarget then
            // makes them again at the new size.
            m_pDevice->OMSetRenderTargets(nullptr, nullptr);
            m_windowTarget.rtv.reset();
            m_windowTarget.dsv.reset();
            hr = m_windowTarget.swapChain->ResizeBuffers(size.width, size.height);
            if (hr < 0) throw SetException("CQivExpander::SetRenderSize", __LINE__, hr);
            hr = createTarget();
            if (hr < 0) throw SetException("CQivExpander::SetRenderSize", __LINE__, hr);
            if (m_pExpander) m_pExpander->SetRenderSize(m_pDevice.get(), size);
        }
    } catch (const CQivException& e) {
        LogException(e);
        hr = static_cast<HRESULT>(e.value);
    }
    Rendering(nullptr, nullptr);
    return hr;
}

void CQivExpander::releaseTiles() {
    m_tiles.clear();
    m_tileMap.clear();
    // The progress bar and the time label keep what they show (times, position, marks, bookmarks,
    // rectangles, visibility); only their device objects go, and the owner makes their images again
    // on the next device.
    if (m_pProgressBar) m_pProgressBar->releaseResources();
    if (m_pTimeLabel) m_pTimeLabel->releaseResources();
}

// The modes go to -1 together with the object. SetExpMode compares against them, and a stale value
// would make it answer "same mode" and leave the source without a projection.
void CQivExpander::releaseExpander() {
    m_pExpander.reset();
    m_nSGExpMode = -1;
    m_nVRExpMode = -1;
}

// Clearing m_bHasFrame makes Rendering paint the background until a new frame arrives, instead of
// drawing from textures that are gone. The two flags for the in-memory frame are cleared too,
// since that frame belonged to the old format.
void CQivExpander::releaseTextures() {
    m_bHasFrame = false;
    m_bCpuFrameCurrent = false;
    m_bSourceTexturesBehind = false;
    m_aTexViewRGB.Release();
    for (SourceTexture_t& plane : m_aTexViewYUV) plane.Release();
}

// Objects made from the device are released before the device itself. The window handle, source
// kind and source description stay, and checkDevice builds on them.
void CQivExpander::releaseDevice() {
    releaseTiles();
    releaseExpander();
    releaseTextures();
    // The ring must not keep a pointer to a device that is about to go; the next device is handed
    // over when it exists.
    if (m_pQue) m_pQue->SetDevice(nullptr);
    m_pEffect.reset();
    m_windowTarget.rtv.reset();
    m_windowTarget.dsv.reset();
    m_windowTarget.swapChain.reset();
    m_pDevice.reset();
    // -1 means not asked yet, so cpuViewsOn queries the next device afresh. Keeping frames in
    // memory starts out as true again, until the first drawn view reports whether it can use them.
    m_nCpuViewsSupported = -1;
    m_bKeepFramesInMemory = true;
}

// Does nothing while the device is healthy. When it is lost, the method rebuilds device and window
// targets, then replays the last source call with the saved description and mode. Textures, queue
// and projection come back that way, but queued frames and view state held by the old projection
// do not, which the reset callback gives its owner a chance to handle.
HRESULT CQivExpander::checkDevice() {
    if (!m_pDevice) return S_OK;
    const HRESULT reason = m_pDevice->GetDeviceRemovedReason();
    if (!IsLost(reason)) return S_OK;
    LogPrint(1, "CQivExpander::checkDevice", __LINE__, "device lost(0x%08X), rebuilding\n", static_cast<uint32_t>(reason));
    // Copies are needed because releaseDevice sets both modes to -1 and m_source is emptied before
    // the setters below read the description. If no projection existed, the saved mode is -1,
    // SetExpMode finds it unchanged, and none is made.
    const SourceDesc_t source = m_source;
    const int32_t sgMode = m_nSGExpMode;
    const int32_t vrMode = m_nVRExpMode;
    CRenderWindow* window = m_windowTarget.hwnd;
    releaseDevice();
    if (!window) return S_OK;
    HRESULT hr = createDevice(window);
    if (hr < 0) return hr;
    // Reset so that the sources below rebuild the textures and the projection.
    m_source = SourceDesc_t{};
    switch (m_nSourceKind) {
    case SourceKind_SingleGlobal: hr = SetSingleGlobalSource(sgMode, source); break;
    case SourceKind_DualGlobal: hr = SetDualGlobalSource(vrMode, source, m_opticalAxis); break;
    case SourceKind_Equirectangular: hr = SetEquirectangularSource(vrMode, source); break;
    case SourceKind_Front: hr = SetFrontSource(source); break;
    default: break;
    }
    if (m_pDeviceResetCallback) return m_pDeviceResetCallback(m_pDeviceResetContext);
    return S_OK;
}

void CQivExpander::SetDeviceResetCallback(DeviceResetCallback callback, void* context) {
    m_pDeviceResetCallback = callback;
    m_pDeviceResetContext = context;
}

// ---- texture format ----

HRESULT CQivExpander::SetTextureFormat(int32_t kind, const Size_t& size, const int32_t pitch[3]) {
    // Textures and queue come first; the projection learns the new size only if they could be
    // built.
    HRESULT hr = setTexFormat(kind, size, pitch);
    if (hr >= 0 && m_pExpander) hr = m_pExpander->SetFrameSize(m_pDevice.get(), size);
    return hr;
}

void CQivExpander::GetTextureFormat(int32_t* kind, Size_t* size) {
    if (kind) *kind = m_source.frameKind;
    if (size) *size = sourceSize();
}

// Rebuilds textures and queue only when kind, size or a pitch differs from the stored description.
// A null pitch counts as three zeros, so passing null after real pitches is a change. Because
// createTextures releases the old textures first, a change of pitch alone also discards the frame
// on screen.
HRESULT CQivExpander::setTexFormat(int32_t kind, const Size_t& size, const int32_t pitch[3]) {
    if (kind == -1 || size.width < 1 || size.height < 1) return E_INVALIDARG;
    const int32_t zero[3] = {0, 0, 0};
    const int32_t* p = pitch ? pitch : zero;
    const bool same = kind == m_source.frameKind && size.width == m_source.width && size.height == m_source.height &&
                      p[0] == m_source.pitch[0] && p[1] == m_source.pitch[1] && p[2] == m_source.pitch[2];
    if (!same) {
        // The description is stored before the textures are made. If making them fails, the same
        // call later finds no difference, but the texture checks below notice the missing texture
        // and try again.
        m_source.frameKind = kind;
        m_source.width = size.width;
        m_source.height = size.height;
        for (int i = 0; i < 3; ++i) m_source.pitch[i] = p[i];
        return createTextures();
    }
    if (kind >= FrameKind_YUV420P && kind <= FrameKind_YUVJ422P && m_aTexViewYUV[0].texture) return S_OK;
    if (kind == FrameKind_RGBA && m_aTexViewRGB.texture) return S_OK;
    if (kind < FrameKind_RGBA || kind > FrameKind_YUVJ422P) return S_OK;
    return createTextures();
}

// Builds one RGBA texture, or three single-channel planes, for the stored format, then sets up the
// queue with the same kind and size. The two must agree, since RenderNextFrame copies whole
// textures from one to the other. On any failure the textures made so far are released, so a
// partial set of planes is never left.
HRESULT CQivExpander::createTextures() {
    try {
        if (!m_pDevice || m_source.width < 1 || m_source.height < 1)
            throw SetException("CQivExpander::createTextures", __LINE__, D3DERR_INVALIDCALL);
        releaseTextures();
        auto make = [this](SourceTexture_t& entry, int32_t width, int32_t height, Format format) {
            TextureDesc desc{width, height, format, Usage::Default, BIND_SHADER_RESOURCE};
            HRESULT hr = m_pDevice->CreateTexture2D(desc, nullptr, &entry.texture);
            if (hr >= 0) hr = m_pDevice->CreateShaderResourceView(entry.texture, &entry.view);
            if (hr < 0) throw SetException("CQivExpander::createTextures", __LINE__, hr);
            entry.size = {width, height};
        };
        const int32_t w = m_source.width;
        const int32_t h = m_source.height;
        switch (m_source.frameKind) {
        case FrameKind_RGBA: make(m_aTexViewRGB, w, h, Format::R8G8B8A8_UNORM); break;
        case FrameKind_YUV420P:
        case FrameKind_YUVJ420P:
        case FrameKind_YUVJ422P: {
            // Both chroma planes have half the width; only the 4:2:0 kinds halve the height too. A
            // 1920 x 1080 picture gives 960 x 540 chroma in 4:2:0 and 960 x 1080 in 4:2:2.
            const int32_t chromaHeight = m_source.frameKind == FrameKind_YUVJ422P ? h : h / 2;
            make(m_aTexViewYUV[0], w, h, Format::R8_UNORM);
            make(m_aTexViewYUV[1], w / 2, chromaHeight, Format::R8_UNORM);
            make(m_aTexViewYUV[2], w / 2, chromaHeight, Format::R8_UNORM);
            break;
        }
        default: throw SetException("CQivExpander::createTextures", __LINE__, D3DERR_INVALIDCALL);
        }
        m_pQue->SetDevice(m_pDevice.get());
        const HRESULT hr = m_pQue->Initialize(m_source.frameKind, sourceSize());
        if (hr < 0) throw SetException("CQivExpander::createTextures", __LINE__, hr);
        return S_OK;
    } catch (const CQivException& e) {
        LogException(e);
        releaseTextures();
        return static_cast<HRESULT>(e.value);
    }
}

// ---- sources and projection ----

HRESULT CQivExpander::setSource(const SourceDesc_t& desc) {
    // The lens type is stored apart from the comparison in setTexFormat, so a new lens on an
    // unchanged format does not rebuild the textures.
    const HRESULT hr = setTexFormat(desc.frameKind, {desc.width, desc.height}, desc.pitch);
    m_source.lensType = desc.lensType;
    return hr;
}

void CQivExpander::setLensSampling(int32_t lensType) { m_lensStats.SetLensSampling(lensType, m_source.width); }

HRESULT CQivExpander::SetSingleGlobalSource(int32_t expMode, const SourceDesc_t& desc) {
    // A projection made for another source kind can't be kept. Dropping it also sets the modes to
    // -1, so SetExpMode below builds one even if the mode number is the same.
    if (m_nSourceKind != SourceKind_SingleGlobal) releaseExpander();
    m_nSourceKind = SourceKind_SingleGlobal;
    HRESULT hr = setSource(desc);
    if (hr < 0) return hr;
    // The result is ignored on purpose of flow: false also means that the mode is already active,
    // and the existing projection then just receives the lens type and frame size below.
    SetExpMode(static_cast<SGExpMode>(expMode));
    if (m_pExpander) {
        m_pExpander->SetLensType(desc.lensType);
        hr = m_pExpander->SetFrameSize(m_pDevice.get(), sourceSize());
    }
    return hr;
}

HRESULT CQivExpander::SetDualGlobalSource(int32_t expMode, const SourceDesc_t& desc, const OpticalAxis_t& axis) {
    // The previous frame is dropped even if the format stays the same, so it is not drawn through
    // the new source's projection. The background shows until the next frame.
    m_bHasFrame = false;
    if (m_nSourceKind != SourceKind_DualGlobal) releaseExpander();
    m_nSourceKind = SourceKind_DualGlobal;
    HRESULT hr = setSource(desc);
    if (hr < 0) return hr;
    // Has to follow setSource, because the sampling is set up from the source width stored there.
    setLensSampling(desc.lensType);
    SetExpMode(static_cast<VRExpMode>(expMode));
    if (m_pExpander) {
        m_pExpander->SetLensType(desc.lensType);
        hr = m_pExpander->SetFrameSize(m_pDevice.get(), sourceSize());
        m_opticalAxis = axis;
        // Only projections that implement the stitching hooks take the axis compensation; for the
        // others the cast gives null and the step is skipped.
        if (auto* stitch = dynamic_cast<CDualLensStitchHooks*>(m_pExpander.get()))
            stitch->SetOpticalAxisCompensation(axis);
    }
    return hr;
}

HRESULT CQivExpander::SetEquirectangularSource(int32_t expMode, const SourceDesc_t& desc) {
    m_bHasFrame = false;
    if (m_nSourceKind != SourceKind_Equirectangular) releaseExpander();
    m_nSourceKind = SourceKind_Equirectangular;
    HRESULT hr = setSource(desc);
    if (hr < 0) return hr;
    SetExpMode(static_cast<VRExpMode>(expMode));
    if (m_pExpander) {
        m_pExpander->SetLensType(desc.lensType);
        hr = m_pExpander->SetFrameSize(m_pDevice.get(), sourceSize());
    }
    return hr;
}

HRESULT CQivExpander::SetFrontSource(const SourceDesc_t& desc) {
    m_bHasFrame = false;
    if (m_nSourceKind != SourceKind_Front) releaseExpander();
    m_nSourceKind = SourceKind_Front;
    HRESULT hr = setSource(desc);
    if (hr < 0) return hr;
    // Unlike the other source calls, this one makes a new projection each time, even for the same
    // source. There is no choice of mode: 0 stands for the single projection and returns to -1 if
    // the factory gives none.
    releaseExpander();
    m_nSGExpMode = 0;
    if (!makeExpander(0, "Front")) m_nSGExpMode = -1;
    if (m_pExpander) {
        m_pExpander->SetLensType(desc.lensType);
        hr = m_pExpander->SetFrameSize(m_pDevice.get(), sourceSize());
    }
    return hr;
}

// Asks the factory for a projection matching the current source kind. The old one is replaced only
// after the new one exists, so a failed change of mode leaves the present view working. Attach
// gives the new object the device, frame size and render size it has not seen yet.
bool CQivExpander::makeExpander(int32_t mode, const char* modeName) {
    std::unique_ptr<CBaseExpander> made = m_factory ? m_factory(m_nSourceKind, mode) : nullptr;
    if (!made) {
        LogPrint(1, "CQivExpander::SetExpMode", __LINE__, "No projection for ExpMode(%s) of source kind %d\n",
                 modeName, m_nSourceKind);
        return false;
    }
    m_pExpander = std::move(made);
    m_pExpander->Attach(m_pDevice.get(), sourceSize(), m_szRender);
    return true;
}

// Returns true only when a new projection was made; wrong source kind, same mode and a missing
// projection all give false. The mode is recorded last, so after a failure it still describes the
// projection in use.
bool CQivExpander::SetExpMode(SGExpMode mode) {
    if (m_nSourceKind != SourceKind_SingleGlobal) {
        LogPrint(1, "CQivExpander::SetExpMode", __LINE__, "Source isn't SG.\n");
        return false;
    }
    if (mode == m_nSGExpMode) {
        LogPrint(1, "CQivExpander::SetExpMode", __LINE__, "Same ExpMode(%s)\n", SGModeName(mode));
        return false;
    }
    if (!makeExpander(mode, SGModeName(mode))) return false;
    m_nSGExpMode = mode;
    return true;
}

// Serves both source kinds that use VR modes. It works like the overload above, with the seam
// setting added.
bool CQivExpander::SetExpMode(VRExpMode mode) {
    if (m_nSourceKind != SourceKind_DualGlobal && m_nSourceKind != SourceKind_Equirectangular) {
        LogPrint(1, "CQivExpander::SetExpMode", __LINE__, "Source isn't VR.\n");
        return false;
    }
    if (mode == m_nVRExpMode) {
        LogPrint(1, "CQivExpander::SetExpMode", __LINE__, "Same ExpMode(%s)\n", VRModeName(mode));
        return false;
    }
    if (!makeExpander(mode, VRModeName(mode))) return false;
    m_nVRExpMode = mode;
    // The seam choice is kept here because a replaced projection takes its own settings with it;
    // each new one has to be told again.
    m_pExpander->SetNarrowSeam(m_bNarrowSeam);
    return true;
}

// Attaches the projection again after the lens change and marks it for redrawing, but draws
// nothing itself. The lens statistics get the new type even when there is no projection.
void CQivExpander::SetLensType(int32_t index) {
    if (m_pExpander) {
        m_source.lensType = index;
        m_pExpander->SetLensType(index);
        m_pExpander->Attach(m_pDevice.get(), sourceSize(), m_szRender);
        m_pExpander->Invalidate();
    }
    setLensSampling(index);
}

void CQivExpander::GetVRExpMode(int32_t* out) {
    if (out) *out = m_nVRExpMode;
}

void CQivExpander::GetSGExpMode(int32_t* out) {
    if (out) *out = m_nSGExpMode;
}

// ---- view forwarders ----

void CQivExpander::SetViewDir(int32_t viewDir) {
    // Without a projection the direction goes into the global g_nViewDir instead of being lost.
    if (m_pExpander) m_pExpander->SetViewDir(m_pDevice.get(), viewDir);
    else g_nViewDir = viewDir;
}

bool CQivExpander::GetViewDir(int32_t* out) {
    if (!m_pExpander) return false;
    m_pExpander->GetViewDir(out);
    return true;
}

int32_t CQivExpander::GetViewDirSet() { return m_pExpander ? m_pExpander->GetViewDirSet() : -1; }
bool CQivExpander::IsPoseSupported() { return m_pExpander && m_pExpander->IsPoseSupported(); }

bool CQivExpander::EnableFramePose(bool enable) {
    if (!m_pExpander) return false;
    m_pExpander->EnableFramePose(enable);
    return true;
}

bool CQivExpander::SetLensParam(int32_t lens, const LensParam_t& param) {
    // This and the similar forwarders below rely on short-circuit evaluation: without a projection
    // they return false and leave any output argument untouched.
    return m_pExpander && m_pExpander->SetLensParam(lens, param);
}
bool CQivExpander::GetLensParam(int32_t lens, LensParam_t* out) { return m_pExpander && m_pExpander->GetLensParam(lens, out); }
bool CQivExpander::DragView(float dx, float dy) { return m_pExpander && m_pExpander->DragView(dx, dy); }
bool CQivExpander::SetViewAngle(float pan, float tilt) { return m_pExpander && m_pExpander->SetViewAngle(pan, tilt); }
bool CQivExpander::Zoom(float step) { return m_pExpander && m_pExpander->Zoom(step); }
bool CQivExpander::SetZoom(float percent) { return m_pExpander && m_pExpander->SetZoom(percent); }
// A reset view shows at once, also on a still picture that no next frame would redraw.
bool CQivExpander::ResetView() {
    if (!m_pExpander) return false;
    const bool reset = m_pExpander->ResetView();
    Rendering(nullptr, nullptr);
    return reset;
}
bool CQivExpander::GetViewAngle(float* pan, float* tilt) { return m_pExpander && m_pExpander->GetViewAngle(pan, tilt); }
bool CQivExpander::GetZoom(float* percent) { return m_pExpander && m_pExpander->GetZoom(percent); }

// ---- frames ----

HRESULT CQivExpander::copyTexture(const std::shared_ptr<Texture2D>& texture, const uint8_t* source, uint32_t lineWidth,
                                  int32_t rows) {
    // Declared outside the try block so that the handler can unmap a texture that was already
    // mapped and log its row pitch.
    MappedTexture mapped;
    bool isMapped = false;
    try {
        if (!texture || !source) throw SetException("CQivExpander::copyTexture", __LINE__, E_INVALIDARG);
        // WriteDiscard gives up the old contents, so the whole picture has to be written by the
        // copy that follows.
        const HRESULT hr = texture->Map(0, MapType::WriteDiscard, &mapped);
        if (hr < 0) throw SetException("CQivExpander::copyTexture", __LINE__, hr);
        isMapped = true;
        // Rows beyond the texture would write past its buffer.
        if (mapped.row_pitch < lineWidth || rows > texture->GetDesc().height)
            throw SetException("CQivExpander::copyTexture", __LINE__, E_INVALIDARG);
        // A whole picture: split over a few cores (see ParallelCopyRows).
        ParallelCopyRows(static_cast<uint8_t*>(mapped.data), mapped.row_pitch, source, lineWidth, lineWidth,
                         static_cast<size_t>(std::max(rows, 0)));
        texture->Unmap(0);
        return S_OK;
    } catch (const CQivException& e) {
        if (isMapped) texture->Unmap(0);
        LogException(e);
        LogPrint(1, "CQivExpander::copyTexture", __LINE__, "RowPitch:%d LineWidth:%d\n",
                 static_cast<int>(mapped.row_pitch), static_cast<int>(lineWidth));
        return static_cast<HRESULT>(e.value);
    }
}

HRESULT CQivExpander::EnqueRGBAFrame(const uint8_t* pixels, int32_t pitch, const qivexputil::FrameInfo_t& info,
                                     CEnqueStop* stop) {
    // The frame must match the format set earlier, because the queue's textures were made for it.
    if (m_source.frameKind != FrameKind_RGBA) return D3DERR_INVALIDCALL;
    if (!pixels || pitch <= 0) return E_INVALIDARG;
    CTextureQue::TexturePtr texture;
    TexItemInfo_t* item = nullptr;
    HRESULT hr = E_FAIL;
    if (m_pQue->BeginEnque(&texture, &item, stop) && texture && item) {
        // The frame's metadata and lens statistics travel in the queue item beside the pixels, so
        // projectionSteps later gets exactly the values of the frame being shown. The statistics
        // are emptied first, so nothing from an earlier use of the item remains for sources that
        // are not measured.
        item->frame = info;
        item->lensStats = LensStats_t{};
        if (m_nSourceKind == SourceKind_DualGlobal) {
            // Both lenses lie side by side in one picture, so the second is measured from half the
            // width on: for a 3840 wide picture lens 0 starts at 0 and lens 1 at 1920. Measuring
            // happens here, where the pixels are still in the caller's memory.
            m_lensStats.CheckSourceWidth(m_source.width);
            m_lensStats.MeasurePacked(0, pixels, pitch, m_source.width, m_source.height, 0, item->lensStats);
            m_lensStats.MeasurePacked(1, pixels, pitch, m_source.width, m_source.height, m_source.width / 2,
                                      item->lensStats);
        }
        hr = copyTexture(texture, pixels, static_cast<uint32_t>(pitch), m_source.height);
    }
    // Runs after a failed begin or copy too, so that each BeginEnque has its EndEnque.
    m_pQue->EndEnque();
    return hr;
}

// Shared by both planar formats. The callers have already checked the frame kind and pass the
// chroma row count, which must agree with the texture height from createTextures, since
// copyTexture refuses more rows than the texture has.
HRESULT CQivExpander::enqueYUVFrame(const uint8_t* const planes[3], const int32_t pitches[3],
                                    const qivexputil::FrameInfo_t& info, int32_t chromaRows) {
    if (!planes || !pitches || !planes[0] || !planes[1] || !planes[2]) return E_INVALIDARG;
    if (pitches[0] <= 0 || pitches[1] <= 0 || pitches[2] <= 0) return E_INVALIDARG;
    CTextureQue::TexturePtr y, u, v;
    TexItemInfo_t* item = nullptr;
    HRESULT hr = E_FAIL;
    if (m_pQue->BeginEnque(&y, &u, &v, &item) && y && u && v && item) {
        item->frame = info;
        item->lensStats = LensStats_t{};
        if (m_nSourceKind == SourceKind_DualGlobal) {
            // Tells the measurement how luma rows relate to chroma rows: 4:2:2 has a chroma row
            // for each luma row, 4:2:0 one for every two. Luma row 100 thus goes with chroma row
            // 100 or 50.
            const int32_t divisor = m_source.frameKind == FrameKind_YUVJ422P ? 1 : 2;
            m_lensStats.CheckSourceWidth(m_source.width);
            m_lensStats.MeasurePlanar(0, planes, pitches, m_source.width, m_source.height, 0, divisor, item->lensStats);
            m_lensStats.MeasurePlanar(1, planes, pitches, m_source.width, m_source.height, m_source.width / 2, divisor,
                                      item->lensStats);
        }
        // The planes are copied in order and the first failure stops the rest; its code is
        // returned.
        hr = copyTexture(y, planes[0], static_cast<uint32_t>(pitches[0]), m_source.height);
        if (hr >= 0) hr = copyTexture(u, planes[1], static_cast<uint32_t>(pitches[1]), chromaRows);
        if (hr >= 0) hr = copyTexture(v, planes[2], static_cast<uint32_t>(pitches[2]), chromaRows);
    }
    m_pQue->EndEnque();
    return hr;
}

HRESULT CQivExpander::EnqueYUV420Frame(const uint8_t* const planes[3], const int32_t pitches[3],
                                       const qivexputil::FrameInfo_t& info) {
    if (m_source.frameKind != FrameKind_YUV420P && m_source.frameKind != FrameKind_YUVJ420P) return D3DERR_INVALIDCALL;
    return enqueYUVFrame(planes, pitches, info, m_source.height / 2);
}

HRESULT CQivExpander::EnqueYUV422Frame(const uint8_t* const planes[3], const int32_t pitches[3],
                                       const qivexputil::FrameInfo_t& info) {
    if (m_source.frameKind != FrameKind_YUVJ422P) return D3DERR_INVALIDCALL;
    return enqueYUVFrame(planes, pitches, info, m_source.height);
}

bool CQivExpander::IsQueFull() { return m_pQue->IsQueFull(); }
int32_t CQivExpander::GetQueSize() { return m_pQue->GetQueSize(); }
bool CQivExpander::SetQueSize(int32_t count) { return m_pQue->SetQueSize(count); }

// Passes one dequeued item's data to the projection: pose matrix, points and, for a stitching
// projection, the colour gains of both lenses. It runs only after the pixels have been taken over,
// so picture and metadata belong to the same frame.
void CQivExpander::projectionSteps(const TexItemInfo_t& info) {
    if (!m_pExpander) {
        LogPrint(1, "CQivExpander::RenderNextFrame", __LINE__, "Expander is null\n");
        return;
    }
    m_pExpander->Invalidate();
    m_pExpander->SetFrameMatrix(info.frame.matrix);
    m_pExpander->SetFramePoints(info.frame.points, info.frame.numPoints, info.frame.frameIndex);
    if (auto* stitch = dynamic_cast<CDualLensStitchHooks*>(m_pExpander.get())) {
        // The first frame of a stream passes false here, every later one true. The gains are then
        // copied into a plain array, the form the stitching interface takes.
        m_lensStats.UpdateGains(!info.frame.isFirstFrame, info.lensStats);
        float gains[2][3];
        for (int lens = 0; lens < 2; ++lens)
            for (int c = 0; c < 3; ++c) gains[lens][c] = m_lensStats.GetGains(lens)[c];
        stitch->SetLensGains(gains);
    }
}

// Takes one item from the queue, brings its pixels to where the projection reads them, and draws.
// If nothing could be taken or copied, the reason is logged and drawing still happens, which
// repeats the last frame or shows the background.
HRESULT CQivExpander::RenderNextFrame(TrackRequest_t* request) {
    const int32_t kind = m_source.frameKind;
    TexItemInfo_t info;
    if (kind >= FrameKind_YUV420P && kind <= FrameKind_YUVJ422P) {
        CTextureQue::TexturePtr planes[3];
        // The order of the branches matters. takeFrameIntoMemory is the last condition of its
        // branch, so it runs only if the rest holds; when it fails it has handed the planes back,
        // and the next branch can still copy the item to the textures.
        if (!m_pQue->BeginDeque(&planes[0], &planes[1], &planes[2], &info)) {
            LogPrint(1, "CQivExpander::RenderNextFrame", __LINE__, "failed to deque\n");
        } else if (m_pDevice && m_aTexViewYUV[0].texture && m_aTexViewYUV[1].texture && m_aTexViewYUV[2].texture &&
                   m_bKeepFramesInMemory && cpuViewsOn() && takeFrameIntoMemory(planes)) {
            m_bHasFrame = true;
            projectionSteps(info);
        } else if (m_pDevice && m_aTexViewYUV[0].texture && m_aTexViewYUV[1].texture && m_aTexViewYUV[2].texture) {
            // All three textures are about to be overwritten with this frame, so the copy in
            // memory is outdated and there is nothing left to upload later.
            m_bCpuFrameCurrent = false;
            m_bSourceTexturesBehind = false;
            HRESULT hr = S_OK;
            for (int i = 0; i < 3 && hr >= 0; ++i) hr = m_pDevice->CopyResource(m_aTexViewYUV[i].texture, planes[i]);
            if (hr >= 0) {
                m_bHasFrame = true;
                projectionSteps(info);
            } else {
                LogPrint(1, "CQivExpander::RenderNextFrame", __LINE__, "Not copied\n");
            }
        } else {
            LogPrint(1, "CQivExpander::RenderNextFrame", __LINE__, "Texture is null(0x%X/0x%X/0x%X)\n",
                     m_aTexViewYUV[0].texture ? 1u : 0u, m_aTexViewYUV[1].texture ? 1u : 0u,
                     m_aTexViewYUV[2].texture ? 1u : 0u);
        }
        // Ends the dequeue on each path, failed ones included, and only after the copy, because
        // the planes belong to the queue item until then.
        m_pQue->EndDeque();
    } else if (kind == FrameKind_RGBA) {
        if (m_aTexViewRGB.texture) {
            CTextureQue::TexturePtr texture;
            if (!m_pQue->BeginDeque(&texture, &info)) {
                LogPrint(1, "CQivExpander::RenderNextFrame", __LINE__, "failed to deque\n");
            } else if (!texture || !m_pDevice) {
                LogPrint(1, "CQivExpander::RenderNextFrame", __LINE__, "m_aTexViewRGB.pTexture:0x%X pSrcTex:0x%X\n", 1u,
                         texture ? 1u : 0u);
            } else {
                const TextureDesc& a = m_aTexViewRGB.texture->GetDesc();
                const TextureDesc& b = texture->GetDesc();
                // A whole-resource copy needs equal size and matching format on both sides, so
                // these are compared first. A mismatch leaves m_bHasFrame as it was.
                if (a.width == b.width && a.height == b.height && a.format == b.format &&
                    m_pDevice->CopyResource(m_aTexViewRGB.texture, texture) >= 0) {
                    m_bHasFrame = true;
                    projectionSteps(info);
                } else {
                    LogPrint(1, "CQivExpander::RenderNextFrame", __LINE__, "Not copied\n");
                }
            }
            m_pQue->EndDeque();
        }
    } else {
        LogPrint(1, "CQivExpander::RenderNextFrame", __LINE__, "Unknown texture format\n");
    }
    // With a tracking request the result comes from execTargetTracking in place of the normal
    // drawing call.
    return request ? execTargetTracking(request) : Rendering(nullptr, nullptr);
}

// Removes one item without copying or drawing it, so the picture on screen and its metadata stay
// unchanged. It returns false when nothing was taken, which is what ends the loop in
// SkipQueuedFrames.
bool CQivExpander::SkipQueuedFrame() {
    const int32_t kind = m_source.frameKind;
    TexItemInfo_t info;
    bool taken = false;
    if (kind >= FrameKind_YUV420P && kind <= FrameKind_YUVJ422P) {
        CTextureQue::TexturePtr planes[3];
        taken = m_pQue->BeginDeque(&planes[0], &planes[1], &planes[2], &info);
    } else if (kind == FrameKind_RGBA && m_aTexViewRGB.texture) {
        CTextureQue::TexturePtr texture;
        taken = m_pQue->BeginDeque(&texture, &info);
    } else {
        return false;
    }
    m_pQue->EndDeque();
    return taken;
}

void CQivExpander::SkipQueuedFrames() {
    while (SkipQueuedFrame()) {
    }
}

// ---- drawing ----

HRESULT CQivExpander::Rendering(void* outBuffer, const RenderTarget_t* target) {
    // A null target means the main window. With a frame present, the projection draws from a
    // context filled here; without one, only the background is painted and S_FALSE tells the
    // caller that no picture was drawn. An offscreen target without a frame is left untouched.
    const RenderTarget_t& where = target ? *target : m_windowTarget;
    if (m_bHasFrame) {
        if (!m_pExpander) {
            LogPrint(1, "CQivExpander::Rendering", __LINE__, "m_pExpander is null\n");
            return S_FALSE;
        }
        RenderContext_t context;
        context.device = m_pDevice.get();
        context.effect = m_pEffect.get();
        context.frameKind = m_source.frameKind;
        context.target = where;
        if (m_source.frameKind == FrameKind_RGBA) {
            context.sourceViews[0] = m_aTexViewRGB.view;
        } else {
            for (int i = 0; i < 3; ++i) context.sourceViews[i] = m_aTexViewYUV[i].view;
        }
        context.cpuRemap = cpuViewsOn();
        // The projection gets the in-memory frame only while it is the current one. RGBA frames
        // always go through their texture, so for them the pointer is not set.
        if (context.cpuRemap && m_bCpuFrameCurrent && m_source.frameKind != FrameKind_RGBA) context.cpuFrame = &m_cpuFrame;
        // While frames stay in memory the source textures lag behind. This lets a projection that
        // turns out to need them upload the current frame during its own drawing.
        context.syncSourceTextures = [this] { return syncSourceTextures(); };
        if (m_bDrawOverlays) {
            context.tiles = &m_tiles;
            context.progressBar = m_pProgressBar.get();
            context.timeLabel = m_pTimeLabel.get();
        }
        for (int i = 0; i < 4; ++i) context.subViews[i] = m_subViews[i];
        const HRESULT hr = m_pExpander->RenderAll(context, outBuffer);
        // Keep the next frames in memory while the view can be made from them; a view that cannot
        // (an effect switched on, another projection) takes them through the textures again.
        m_bKeepFramesInMemory = context.cpuRemapEligible;
        m_bLastViewOnCpu = context.cpuRemapDrawn;
        if (hr < 0) {
            LogException(SetException("CQivExpander::Rendering", __LINE__, hr));
            return hr;
        }
        return S_OK;
    }
    if (where.offscreen) return S_FALSE;
    if (!m_pDevice) return D3DERR_INVALIDCALL;
    auto background = [this](const RenderTarget_t& t) -> HRESULT {
        if (t.rtv) {
            const HRESULT hr = m_pDevice->ClearRenderTargetView(t.rtv, kBackground);
            if (hr < 0) return hr;
        }
        return t.swapChain ? t.swapChain->Present(0, 0) : S_OK;
    };
    HRESULT hr = background(where);
    for (int i = 0; i < 2 && hr >= 0; ++i) hr = background(m_subViews[i]);
    return hr < 0 ? hr : S_FALSE;
}

// CPU drawing needs permission and a software rasteriser that supports float targets. The device
// is asked once and the answer cached as 0 or 1, while the permission is checked on each call and
// so can change at any time.
bool CQivExpander::cpuViewsOn() {
    if (!m_bCpuViewsAllowed || !m_pDevice) return false;
    if (m_nCpuViewsSupported < 0)
        m_nCpuViewsSupported = m_pDevice->IsSoftwareRasteriser() && m_pDevice->SupportsFloatTargets() ? 1 : 0;
    return m_nCpuViewsSupported == 1;
}

// Exchanges the item's plane buffers with those of m_cpuFrame, which spares the upload to the
// textures. Either all three planes are taken or none: if the third fails, the first two are
// exchanged a second time, which puts them back.
bool CQivExpander::takeFrameIntoMemory(CTextureQue::TexturePtr planes[3]) {
    for (int i = 0; i < 3; ++i) {
        if (!planes[i] || !planes[i]->ExchangeShadow(m_cpuFrame.planes[i], &m_cpuFrame.pitch[i])) {
            // Hand the planes already taken back, so that the item is whole for the upload.
            for (int j = 0; j < i; ++j) planes[j]->ExchangeShadow(m_cpuFrame.planes[j], &m_cpuFrame.pitch[j]);
            m_bCpuFrameCurrent = false;
            return false;
        }
        m_cpuFrame.size[i] = {planes[i]->GetDesc().width, planes[i]->GetDesc().height};
    }
    m_bCpuFrameCurrent = true;
    // The textures still hold an older frame from here on; syncSourceTextures reads this flag to
    // know that an upload is due.
    m_bSourceTexturesBehind = true;
    return true;
}

// Uploads the in-memory frame only if the textures are behind, so repeated calls for one frame
// cost nothing. The flag is cleared after the third plane: if the second fails, the next call
// starts again with the first and no mixed picture counts as up to date.
HRESULT CQivExpander::syncSourceTextures() {
    if (!m_bSourceTexturesBehind) return S_OK;
    if (!m_pDevice || !m_bCpuFrameCurrent) return E_FAIL;
    for (int i = 0; i < 3; ++i) {
        const HRESULT hr = m_pDevice->UpdateTexture(m_aTexViewYUV[i].texture, m_cpuFrame.planes[i].data(), m_cpuFrame.pitch[i]);
        if (hr < 0) return hr;
    }
    m_bSourceTexturesBehind = false;
    return S_OK;
}

HRESULT CQivExpander::Clear() {
    if (!m_pDevice || !m_windowTarget.rtv) return D3DERR_INVALIDCALL;
    // Forgetting the frame makes later Rendering calls paint the background too, until a new frame
    // has been taken. Textures, queue and projection are kept, so playback can go on without
    // setting the source again.
    m_bHasFrame = false;
    HRESULT hr = m_pDevice->ClearRenderTargetView(m_windowTarget.rtv, kBackground);
    if (hr >= 0 && m_windowTarget.swapChain) hr = m_windowTarget.swapChain->Present(0, 0);
    return hr < 0 ? hr : S_OK;
}
