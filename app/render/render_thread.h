#pragma once
#include <cstdint>
#include <memory>

#include "app/render/decode_queue.h"
#include "app/render/render_messages.h"
#include "common/base/thread_base.h"
#include "common/ipc/frm_hdr.h"
#include "common/media/image_info.h"

class CQivExpander;
class CHdrQue;
class CEnqueStop;
class IAudioSink;
class IFrameBitmap;

// The one thread that draws the 360-degree views ("RenderThread"). It owns the renderer, the header
// queue and the main program's end of the Decode queue. Windows and workers drive it only through
// its messages (render_messages.h), handled one after another in arrival order, so the renderer
// needs no lock of its own. Frame producers copy frames into the renderer's texture ring on their
// own threads (the frame path below) and then ask the thread to draw.
//
// A handler whose renderer operation reports a lost device is dispatched again once the renderer has
// rebuilt its device and 50 ms have passed, at most kMaxAttempts in all; any other failure drops the
// message. Either way a heap record is freed and a waiting sender released.
class CRenderThread : public CThreadBase {
public:
    static constexpr int kMaxAttempts = 5;
    static constexpr uint32_t kRetryDelayMs = 50;

    // Takes the renderer and the Decode queue (either may be null); makes its own header queue. The
    // thread is not started. GetRenderThread builds the process's one instance; tests may build more.
    CRenderThread(std::unique_ptr<CQivExpander> renderer, std::unique_ptr<IDecodeQueue> decodeQueue);
    // Stops the thread (WM_QUIT, then up to 60000 ms), then deletes the renderer, the header queue and
    // the Decode queue.
    ~CRenderThread() override;

    CQivExpander* GetExpander() const { return m_pExpander.get(); }
    CHdrQue* GetHdrQue() const { return m_pHdrQue.get(); }
    IDecodeQueue* GetDecodeQueue() const { return m_pDecodeQue.get(); }

    // Wrappers: each builds its message and delivers it to the process's render thread; they do
    // nothing (and allocate nothing) when there is none. "Sent" ones wait until it was handled.
    static void SetWindow(CRenderWindow* hwnd, RenderOwnerCallback callback, void* context);  // sent
    // Called by a window the renderer may draw into before it goes (its window or its memory), on
    // any thread but the render thread; returns once the render thread draws into it no more. The
    // renderer lets go of every target on it; when it is the owner's window the claim is forgotten
    // too, without its owner callback, and the device-reset callback set with it is cleared. Another
    // window's claim stays as it is. Returns at once when no render thread runs, and never builds
    // one.
    static void ReleaseWindow(CRenderWindow* hwnd);
    static void SetSingleGlobalSource(int32_t expMode, const SourceDesc_t* desc);              // posted
    static void SetDualGlobalSource(int32_t expMode, const SourceDesc_t* desc, const OpticalAxis_t* axis);
    static void SetEquirectangularSource(int32_t expMode, const SourceDesc_t* desc);           // posted
    static void SetFrontSource(const SourceDesc_t* desc);                                      // posted
    // Sent with outBuffer (render width x height x 4 bytes), posted without.
    static void Render(void* outBuffer);
    static void DragView(float dx, float dy);         // sent
    static void SetViewAngle(float pan, float tilt);  // sent
    static void Zoom(float step);                     // sent
    static void SetZoom(float percent);               // sent
    // Pan 0 and tilt 1.0 without a projection or render thread; copied to each non-null output.
    static void GetViewAngle(float* pan, float* tilt);
    static void SetBlur(float sigma);  // posted
    static void SetDeviceResetCallback(HRESULT (*callback)(void* context), void* context);  // sent
    // Sends a heap copy of source (its image buffers, new uint8_t[], are handed over and freed by the
    // render thread) and answers the new tile's identifier; 0 when no tile was made.
    static uintptr_t CreateTile(const TileSource_t* source);
    static void MoveTile(uintptr_t tile, const RECT* rect);   // posted; nothing for tile 0
    static void SetTileState(uintptr_t tile, int32_t state);  // posted; nothing for tile 0
    static void SetProgressPos(const ProgressPos_t* position, int64_t seconds);  // posted
    // Fractions {numerator, denominator}; posted.
    static void SetLensRotation(int32_t lens, const int64_t angle[2]);
    static void SetLensCenter(int32_t lens, const int64_t x[2], const int64_t y[2]);
    static void SetLensRadius(int32_t lens, const int64_t radius[2]);
    // Sends any message with wParam; false when there is no render thread or the send failed.
    static bool Send(uint32_t message, void* wParam);

    // Frame path, on the producer's thread (never the render thread, nor a thread it waits for).
    // Each hand-in holds the render thread for its whole length: DeleteRenderThread waits for the
    // hand-ins under way before it deletes the thread (see there), and none starts once it has begun.
    //
    // Takes the oldest frame of the Decode queue into the texture ring, its sound (when player is
    // given) into the player and its header into the header queue (header copied to headerOut).
    // 0, D3DERR_INVALIDCALL without render thread, renderer or frame, or for a kind other than 0..3,
    // else the renderer's enqueue result. The Decode queue's dequeue lock is held only while the
    // item is copied out: never while a message is sent to the render thread or the ring or the
    // player waits, since the render thread takes that lock to flush.
    static HRESULT _enqueFrame(int isFirstFrame, IAudioSink* player, const qivutil::ImageInfo_t::FramePose_t* pose,
                               FrmHdr_t* headerOut);
    // _enqueFrame without sound, then drops the header and draws the frame. False when it failed.
    static bool EnqueAndRender(int isFirstFrame, FrmHdr_t* headerOut, const qivutil::ImageInfo_t::FramePose_t* pose);
    // Hands a 32-bit bitmap (bytes blue, green, red, alpha) to the ring and draws it. 0,
    // D3DERR_INVALIDCALL without render thread or renderer, E_INVALIDARG for a null bitmap, E_FAIL
    // when it cannot be locked, else the renderer's enqueue result. A producer's stop, when given,
    // ends a wait for room in the ring: the bitmap is dropped (E_FAIL) once the stop is requested.
    static HRESULT EnqueBitmapFrame(int isFirstFrame, IFrameBitmap* bitmap,
                                    const qivutil::ImageInfo_t::FramePose_t* pose, int64_t frameIndex,
                                    CEnqueStop* stop = nullptr);

    // A picture asked for (RTM_RENDER without a buffer: a drag, a wheel step, a hovered tile) while a
    // movie's frames come is left to the next frame, which shows the view as it is then; it is drawn
    // after kOwedPictureMs when no frame came by then. Frames count as coming when the last two were
    // drawn less than kFramesComingMs apart, the last less than that ago.
    static constexpr uint64_t kFramesComingMs = 50;
    static constexpr uint64_t kOwedPictureMs = 50;
    // Test hook: the clock (milliseconds, monotonic) by which frames count as coming and an owed
    // picture falls due; null restores platform::MonotonicMs. The owed picture's wait still ends
    // at least every kOwedPictureMs to look at it.
    static void SetClockForTesting(uint64_t (*nowMs)());

    // How long DeleteRenderThread waits for the frame hand-ins under way.
    static constexpr uint32_t kHandInWaitMs = 10000;
    // Test hook: that wait; 0 restores kHandInWaitMs.
    static void SetHandInWaitForTesting(uint32_t waitMs);

protected:
    uint32_t threadProc(void* parameter) override;
    // The next message; while a picture is owed, it is drawn when none arrives in time.
    bool GetMsg(uint32_t* message, uintptr_t* wParam, uintptr_t* lParam) override;

private:
    // One frame hand-in's hold on the process's render thread (built on first use, as
    // GetRenderThread does): null once DeleteRenderThread has begun. While any hold lasts the
    // thread, its renderer and its queues stay; DeleteRenderThread waits for the last one.
    class HandIn {
    public:
        HandIn();
        ~HandIn();
        HandIn(const HandIn&) = delete;
        HandIn& operator=(const HandIn&) = delete;
        CRenderThread* get() const { return m_pThread; }

    private:
        CRenderThread* m_pThread;
    };
    // _enqueFrame on a held thread (or none).
    static HRESULT enqueFrame(CRenderThread* thread, int isFirstFrame, IAudioSink* player,
                              const qivutil::ImageInfo_t::FramePose_t* pose, FrmHdr_t* headerOut);

    // Runs one message once; the result of the operation whose failure counts (S_OK for the others).
    HRESULT dispatch(uint32_t message, uintptr_t wParam);
    HRESULT setWindow(const RenderOwner_t& owner);
    void releaseWindow(CRenderWindow* hwnd);
    static void freeRecord(uint32_t message, uintptr_t wParam);

    std::unique_ptr<CQivExpander> m_pExpander;
    std::unique_ptr<CHdrQue> m_pHdrQue;
    std::unique_ptr<IDecodeQueue> m_pDecodeQue;
    RenderOwner_t m_owner;  // the window that shows the view; render thread only
    // Render thread only: when the last two frames were drawn (MonotonicMs; 0: none) and since when
    // a picture is owed (0: none).
    uint64_t m_frameMs[2] = {0, 0};  // the last, the one before
    uint64_t m_pictureOwedSinceMs = 0;
};

// The process's render thread, built on first use (renderer with the default projection factory,
// Decode queue from the installed factory with this process's identifier; not started). Null once
// DeleteRenderThread was called. Any thread; the first call is made on the main thread.
CRenderThread* GetRenderThread();
// Deletes the render thread when it exists and sets the shutdown flag: from then on GetRenderThread
// answers null and builds nothing, and no frame hand-in starts. Main thread, at exit, once the
// frame producers have been stopped. A hand-in still under way (a producer that outlived its stop)
// keeps the thread: one that waits for room in the texture ring gives up at once, dropping its
// frame (nothing empties the ring once the thread stops drawing); this waits up to kHandInWaitMs
// for the hand-ins, and after that leaves the deletion to the last one to end, so that no producer
// is left with a deleted renderer.
void DeleteRenderThread();
// Clears the shutdown flag after DeleteRenderThread, so that a test can build a fresh one.
void ResetRenderThreadShutdownForTesting();
