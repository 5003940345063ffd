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
class CTargetTracking;
struct TileSource_t;
struct ProgressBarImages_t;
struct ProgressPos_t;
struct TimeLabelImage_t;
struct RECT;

// The stitch page's sub views (RTM_INIT_SUB_VIEWS) or calibration views (RTM_INIT_CALIB_VIEWS): the
// first entry for sub view 0 (calibration view 2), the second for sub view 1 (calibration view 3).
struct SubViewDesc_t {
    struct Entry_t {
        CRenderWindow* hwnd = nullptr;
        int32_t width = 0;
        int32_t height = 0;
    };
    Entry_t entries[2];
};

// One tracking step (RTM_TRACK_AND_RENDER), owned by the sender. start non-zero: start tracking on
// the picture now on screen. pan and tilt: the view angle the step started from (percent of a
// turn), written by the renderer. result: 1 when the tracker found the target, else 0.
struct TrackRequest_t {
    int32_t start = 0;
    float pan = 0.0f;
    float tilt = 0.0f;
    int32_t result = 0;
};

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
    // Lets go of every target on the window, which is about to go: the device when it is the
    // renderer's window (as SetWindow(null)), and any sub view on it. Targets on other windows stay.
    virtual void ReleaseWindow(CRenderWindow* hwnd);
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
    // The projection's initial zoom and angles, then the view drawn again into the window.
    virtual bool ResetView();
    virtual bool GetViewAngle(float* pan, float* tilt);
    virtual bool GetZoom(float* percent);

    // Frames, on the producer's thread: the picture is copied into the next ring item. pitch: bytes
    // per row of the given pixels (each row is copied whole). D3DERR_INVALIDCALL when the current
    // frame kind does not match, E_FAIL when the ring has no item texture or its wait for room was
    // cancelled (the picture is dropped then): see CTextureQue::BeginEnque, which `stop` is given to.
    virtual HRESULT EnqueRGBAFrame(const uint8_t* pixels, int32_t pitch, const qivexputil::FrameInfo_t& info,
                                   CEnqueStop* stop = nullptr);
    virtual HRESULT EnqueYUV420Frame(const uint8_t* const planes[3], const int32_t pitches[3],
                                     const qivexputil::FrameInfo_t& info);
    virtual HRESULT EnqueYUV422Frame(const uint8_t* const planes[3], const int32_t pitches[3],
                                     const qivexputil::FrameInfo_t& info);
    // From now on a frame that finds the ring full is dropped instead of waiting for room, and one
    // waiting now is dropped at once (CTextureQue::CancelEnqueWaits). Any thread: for the render
    // thread's end, after which nothing takes frames out of the ring.
    void CancelEnqueWaits() { m_pQue->CancelEnqueWaits(); }
    virtual bool IsQueFull();
    virtual int32_t GetQueSize();
    virtual bool SetQueSize(int32_t count);
    // Takes the oldest ring item into the source textures, hands its pose to the projection and draws
    // it: with a tracking request through one tracking step (TrackAndRender), which draws and
    // presents the frame itself, so that each frame is presented once.
    virtual HRESULT RenderNextFrame(TrackRequest_t* request = nullptr);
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

    // Overlays. Tiles are known by identifier (1, 2, ..., never reused while the renderer lives);
    // an unknown identifier makes every tile operation a no-op answering false. Tiles go with the
    // device; the progress bar and time label are made on first use and keep their state across
    // devices (a new window, a lost device): only their images are made again (CreateProgressBar,
    // CreateTimeLabel), and until then they draw nothing.
    virtual uintptr_t CreateTile(const TileSource_t& source);  // 0 on failure
    virtual bool SetTileRect(uintptr_t id, const RECT& rect);
    virtual bool ShowTile(uintptr_t id, bool show);
    virtual bool SetTileState(uintptr_t id, int32_t state);
    virtual void ReleaseTile(uintptr_t id);
    virtual void ReleaseAllTiles();
    virtual CDxTile* findTile(uintptr_t id) const;
    virtual void SetDrawOverlays(bool draw);
    virtual void ShowProgressBar(bool show);
    virtual HRESULT CreateProgressBar(const ProgressBarImages_t& images);
    virtual void SetProgressBarRect(const RECT& rect);
    virtual void SetProgressPos(const ProgressPos_t& pos, int64_t seconds);
    // which non-zero: the start mark, 0: the end mark.
    virtual void SetProgressMark(int32_t which, const ProgressPos_t& pos);
    virtual void GetProgressBarHitRect(RECT* out);
    virtual void SetProgressTotalTime(int64_t seconds);
    virtual int32_t AddBookmark(int64_t value);
    virtual int32_t AddMarker();
    virtual bool UpdateBookmark(int32_t id, int64_t first, int64_t second, bool secondStyle);
    virtual bool RemoveBookmark(int32_t id);
    virtual void ClearBookmarks();
    virtual void ShowTimeLabel(bool show);
    virtual HRESULT CreateTimeLabel(const TimeLabelImage_t& image);
    virtual void SetTimeLabelRect(const RECT& rect);
    virtual void SetTimeLabelTime(int64_t seconds);
    // Null until the first progress-bar or time-label operation.
    CDxProgressBar* GetProgressBar() const { return m_pProgressBar.get(); }
    CDxTimeLabel* GetTimeLabel() const { return m_pTimeLabel.get(); }
    const std::vector<CDxTile*>& GetTiles() const { return m_tiles; }
    bool GetDrawOverlays() const { return m_bDrawOverlays; }

    // More view control, forwarded to the projection; false without one.
    virtual bool SetDragging(bool dragging);
    virtual bool GetViewRotation(qivexputil::CQuaternion* out);
    virtual bool SlerpView(const SlerpView_t& record);
    virtual bool InterpolateView(const InterpolateView_t& record);
    virtual bool ResetRotation();

    // Two-lens stitching. The lens edits read the projection's record of the lens (low byte of
    // lens), change one or two fields and hand it back; false without a projection or when the
    // projection refuses the record. Rotation in degrees, stored in radians.
    virtual bool SetStitchAngle(float angle);
    virtual bool GetStitchAngle(float* out);
    virtual bool SetLensCenter(uint8_t lens, float x, float y);
    virtual bool SetLensRadius(uint8_t lens, float radius);
    virtual bool SetLensRotation(uint8_t lens, float degrees);
    virtual void SetNarrowSeam(bool narrow);
    virtual void SetOpticalFlowStitch(bool enable);
    virtual bool GetOpticalFlowStitch();
    // Sub views 0 and 1 on other windows. An entry of zero size or without a window is skipped
    // (no failure); a Direct3D failure is returned.
    virtual HRESULT InitSubViews(const SubViewDesc_t& desc);
    virtual void ReleaseSubViews();
    virtual void EnableSubViews(bool enable);
    // Calibration views 2 and 3; null (or a record without both windows) releases them and switches
    // their drawing off.
    virtual HRESULT InitStchCalibViews(const SubViewDesc_t* desc);
    const RenderTarget_t& GetSubView(int index) const { return m_subViews[index]; }

    // Target tracking: one step (start or follow) drawn off screen at 1280 x 720, then on screen.
    // 1 without tracker, projection or frame; a null request is a failure that is thrown.
    virtual HRESULT TrackAndRender(TrackRequest_t* request);
    virtual void ResetTargetTracking();
    // Replaces the tracker (tests hand in their own); the renderer makes one at the first step when
    // it has none.
    void SetTargetTracker(CTargetTracking* tracker);
    Size_t GetTrackingSize() const { return m_szTracking; }

    // Views made on the CPU (see cpu_remap.h): on by default where the device is Mesa's CPU
    // rasteriser, for the views that allow it; false draws every view with the rasteriser.
    void SetCpuViews(bool enable) { m_bCpuViewsAllowed = enable; }
    // Whether the last frame's view was made on the CPU.
    bool LastViewMadeOnCpu() const { return m_bLastViewOnCpu; }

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

    virtual HRESULT execTargetTracking(TrackRequest_t* request);
    virtual HRESULT allocTargetTracking();
    virtual void releaseTargetTracking();
    virtual HRESULT initSubView(const SubViewDesc_t::Entry_t& entry, int32_t index);
    virtual void releaseSubView(int32_t index);

private:
    CDxProgressBar* progressBar();
    CDxTimeLabel* timeLabel();
    bool editLensParam(uint8_t lens, const char* what, void (*edit)(LensParam_t&, float, float), float a, float b);

    HRESULT enqueYUVFrame(const uint8_t* const planes[3], const int32_t pitches[3],
                          const qivexputil::FrameInfo_t& info, int32_t chromaRows);
    // Makes the projection of the current source kind and mode, replacing the current one. False
    // (logged, nothing changed) when the factory has none.
    bool makeExpander(int32_t mode, const char* modeName);
    void projectionSteps(const TexItemInfo_t& info);
    // Takes the ring item's planes into m_cpuFrame without copying them (the source textures are
    // then behind until syncSourceTextures); false when the item is not a planar frame in memory.
    bool takeFrameIntoMemory(CTextureQue::TexturePtr planes[3]);
    HRESULT syncSourceTextures();
    bool cpuViewsOn();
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
    // The current frame in memory for views made on the CPU, and whether the source textures are
    // older than it.
    CpuFrame_t m_cpuFrame;
    bool m_bCpuFrameCurrent = false;
    bool m_bSourceTexturesBehind = false;
    // Frames go into memory until a view turns out not to be made on the CPU, and again once one is.
    bool m_bKeepFramesInMemory = true;
    bool m_bCpuViewsAllowed = true;
    bool m_bLastViewOnCpu = false;
    int m_nCpuViewsSupported = -1;  // the device's answer, once asked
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
    uintptr_t m_nNextTileId = 1;
    struct TrackerDeleter {
        void operator()(CTargetTracking* tracker) const;
    };
    std::unique_ptr<CTargetTracking, TrackerDeleter> m_pTracker;
    RenderTarget_t m_trackingTarget;
    platform::gfx::Device* m_pTrackingDevice = nullptr;  // the device the tracking target was made on
    Size_t m_szTracking;
};
