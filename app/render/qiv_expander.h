#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "app/render/base_expander.h"
#include "app/render/expander_factory.h"
#include "app/render/lens_seam_stats.h"
#include "app/render/render_context.h"
#include "app/render/render_window.h"
#include "app/render/source_desc.h"
#include "app/render/texture_que.h"
#include "platform/gfx/device.h"

class CDxTile;
class CDxProgressBar;
class CDxTimeLabel;

// One source texture of the renderer with its view; size 0 x 0 when released.
struct SourceTexture_t {
    std::shared_ptr<platform::gfx::ShaderResourceView> view;
    std::shared_ptr<platform::gfx::Texture2D> texture;
    Size_t size;

    void Release();
};

// The renderer of the 360-degree views: the device with the swap chain of the window that shows the
// view, the source textures of the current format, the texture ring between frame producers and the
// render thread, the source description and the one current projection, made through the projection
// factory from the source kind and the expansion mode.
//
// Threads: everything runs on the render thread, except the three Enque*Frame operations and the
// ring forwarders (IsQueFull, GetQueSize), which producers call on their own threads. A producer
// changes the format only through the render thread (SetTextureFormat), never while it enqueues.
//
// Results are HRESULTs (0 success, negative failure) unless said otherwise; failures are recorded
// under "CQivExpander::<operation>" and logged. A lost device makes drawing answer
// DXGI_ERROR_DEVICE_REMOVED; checkDevice then rebuilds everything on the same window.
class CQivExpander {
public:
    using DeviceResetCallback = HRESULT (*)(void* context);

    // factory: makes the projections; null (an empty function) makes none, so every mode is refused.
    explicit CQivExpander(ExpanderFactory factory = GetDefaultExpanderFactory());
    virtual ~CQivExpander();
    CQivExpander(const CQivExpander&) = delete;
    CQivExpander& operator=(const CQivExpander&) = delete;

    // Device and window. The same window again only drops the projection (the owner sets source and
    // mode again); another window moves everything to a new device on it; null releases the device.
    virtual HRESULT SetWindow(CRenderWindow* hwnd);
    // Resizes the swap chain's buffer and the projection's render size, then draws once.
    virtual HRESULT SetRenderSize(const Size_t& size);

    // Sources. expMode: SGExpMode for a single-lens source, VRExpMode for the others.
    virtual HRESULT SetSingleGlobalSource(int32_t expMode, const SourceDesc_t& desc);
    virtual HRESULT SetDualGlobalSource(int32_t expMode, const SourceDesc_t& desc, const OpticalAxis_t& axis);
    virtual HRESULT SetEquirectangularSource(int32_t expMode, const SourceDesc_t& desc);
    virtual HRESULT SetFrontSource(const SourceDesc_t& desc);
    virtual void SetLensType(int32_t index);
    virtual int32_t GetSourceKind() { return m_nSourceKind; }
    virtual void GetVRExpMode(int32_t* out);
    virtual void GetSGExpMode(int32_t* out);
    virtual HRESULT SetTextureFormat(int32_t kind, const Size_t& size, const int32_t pitch[3]);
    virtual void GetTextureFormat(int32_t* kind, Size_t* size);
    // True when a new projection was made. A mode whose projection the factory cannot make is
    // refused (logged); the current projection and mode stay.
    virtual bool SetExpMode(VRExpMode mode);
    virtual bool SetExpMode(SGExpMode mode);

    // View and lens operations, forwarded to the projection; false (-1 for GetViewDirSet) without one.
    virtual void SetViewDir(int32_t viewDir);
    virtual bool GetViewDir(int32_t* out);
    virtual int32_t GetViewDirSet();
    virtual bool IsPoseSupported();
    virtual bool EnableFramePose(bool enable);
    virtual bool SetLensParam(int32_t lens, const LensParam_t& param);
    virtual bool GetLensParam(int32_t lens, LensParam_t* out);
    virtual bool DragView(float dx, float dy);
    virtual bool SetViewAngle(float pan, float tilt);
    virtual bool Zoom(float step);
    virtual bool SetZoom(float percent);
    virtual bool ResetView();
    virtual bool GetViewAngle(float* pan, float* tilt);
    virtual bool GetZoom(float* percent);

    // Frames, on the producer's thread: the picture is copied into the next ring item. pitch: bytes
    // per row of the given pixels (each row is copied whole). D3DERR_INVALIDCALL when the current
    // frame kind does not match, E_FAIL when the ring has no item texture.
    virtual HRESULT EnqueRGBAFrame(const uint8_t* pixels, int32_t pitch, const qivexputil::FrameInfo_t& info);
    virtual HRESULT EnqueYUV420Frame(const uint8_t* const planes[3], const int32_t pitches[3],
                                     const qivexputil::FrameInfo_t& info);
    virtual HRESULT EnqueYUV422Frame(const uint8_t* const planes[3], const int32_t pitches[3],
                                     const qivexputil::FrameInfo_t& info);
    virtual bool IsQueFull();
    virtual int32_t GetQueSize();
    virtual bool SetQueSize(int32_t count);
    // Takes the oldest ring item into the source textures, hands its pose to the projection and draws.
    virtual HRESULT RenderNextFrame();
    virtual bool SkipQueuedFrame();
    virtual void SkipQueuedFrames();

    // Draws the current frame into target (null: the window) and, with outBuffer (render width x
    // height x 4 bytes; the target's size off screen), into memory. 0 drawn, 1 nothing to draw but
    // the background, or the failure.
    virtual HRESULT Rendering(void* outBuffer, const RenderTarget_t* target);
    virtual HRESULT Clear();

    virtual void SetDeviceResetCallback(DeviceResetCallback callback, void* context);
    // Rebuilds a lost device on the same window, re-applies source and modes and calls the
    // device-reset callback. Anything but a lost device changes nothing (the result is then S_OK).
    virtual HRESULT checkDevice();

    // Read side, for the render thread and tests.
    platform::gfx::Device* GetDevice() const { return m_pDevice.get(); }
    CBaseExpander* GetExpander() const { return m_pExpander.get(); }
    const SourceDesc_t& GetSource() const { return m_source; }
    Size_t GetRenderSize() const { return m_szRender; }
    bool HasFrame() const { return m_bHasFrame; }

protected:
    virtual void releaseDevice();
    virtual void releaseTextures();
    virtual void releaseExpander();
    virtual void releaseTiles();
    virtual HRESULT createDevice(CRenderWindow* hwnd);
    virtual HRESULT createTarget();
    virtual HRESULT createTextures();
    virtual HRESULT copyTexture(const std::shared_ptr<platform::gfx::Texture2D>& texture, const uint8_t* source,
                                uint32_t lineWidth, int32_t rows);
    virtual HRESULT setTexFormat(int32_t kind, const Size_t& size, const int32_t pitch[3]);
    virtual HRESULT setSource(const SourceDesc_t& desc);
    virtual void setLensSampling(int32_t lensType);

private:
    HRESULT enqueYUVFrame(const uint8_t* const planes[3], const int32_t pitches[3],
                          const qivexputil::FrameInfo_t& info, int32_t chromaRows);
    // Makes the projection of the current source kind and mode, replacing the current one. False
    // (logged, nothing changed) when the factory has none.
    bool makeExpander(int32_t mode, const char* modeName);
    void projectionSteps(const TexItemInfo_t& info);
    Size_t sourceSize() const { return {m_source.width, m_source.height}; }

    ExpanderFactory m_factory;
    int32_t m_nSGExpMode = -1;
    int32_t m_nVRExpMode = -1;
    std::unique_ptr<CTextureQue> m_pQue;
    std::unique_ptr<platform::gfx::Device> m_pDevice;
    std::shared_ptr<platform::gfx::Effect> m_pEffect;
    RenderTarget_t m_windowTarget;
    SourceTexture_t m_aTexViewRGB;
    SourceTexture_t m_aTexViewYUV[3];
    bool m_bDrawOverlays = true;
    Size_t m_szRender;
    std::unique_ptr<CBaseExpander> m_pExpander;
    SourceDesc_t m_source;
    int32_t m_nSourceKind = SourceKind_SingleGlobal;
    bool m_bHasFrame = false;
    // Overlays: made and driven by the overlay operations; they go with the device.
    std::vector<CDxTile*> m_tiles;
    std::map<uintptr_t, std::unique_ptr<CDxTile>> m_tileMap;
    std::unique_ptr<CDxProgressBar> m_pProgressBar;
    std::unique_ptr<CDxTimeLabel> m_pTimeLabel;
    OpticalAxis_t m_opticalAxis;
    bool m_bNarrowSeam = true;
    DeviceResetCallback m_pDeviceResetCallback = nullptr;
    void* m_pDeviceResetContext = nullptr;
    CLensSeamStats m_lensStats;
    RenderTarget_t m_subViews[4];
};
