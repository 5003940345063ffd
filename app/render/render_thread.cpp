/*
 * Runs the single render thread and turns calls from other threads into messages for it. The
 * static wrappers pack their arguments into a record and post or send it; on the render thread
 * dispatch passes it to the renderer, and freeRecord then deletes it by message identifier, so
 * sender, handler and freeRecord must agree on its type and owner. The thread object is built on
 * first use, and its deletion waits for producers that hold a HandIn. While frames arrive
 * steadily, posted picture requests are held back, and GetMsg draws the owed picture if no frame
 * follows.
 */
#include "app/render/render_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "app/render/base_expander.h"
#include "app/render/hdr_que.h"
#include "app/render/picture_effect.h"
#include "app/render/qiv_expander.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "platform/base/clock.h"
#include "platform/base/process.h"
#include "platform/base/thread_message_queue.h"
#include "platform/gfx/gfx_types.h"

namespace {

// Also guards g_pRenderThread and g_bRenderShutdown. Looking the thread up and counting a hand-in
// under one lock is what keeps DeleteRenderThread from missing a producer that has just obtained
// the pointer.
std::mutex g_singletonMutex;
CRenderThread* g_pRenderThread = nullptr;
// Set by DeleteRenderThread, even if no thread was ever built. From then on lookups return null
// instead of building a new thread, so a late call during shutdown does nothing.
bool g_bRenderShutdown = false;
// Frame hand-ins under way, and the threads whose deletion waits for them to end (all three under
// g_singletonMutex).
int g_nHandIns = 0;
// Notified when g_nHandIns falls to 0; DeleteRenderThread waits on it.
std::condition_variable g_handInsEnded;
// Threads already taken out of g_pRenderThread whose wait for hand-ins ran out. The HandIn that
// brings the count to 0 takes the list over and deletes them.
std::vector<CRenderThread*> g_retiredThreads;
std::atomic<uint32_t> g_handInWaitMs{CRenderThread::kHandInWaitMs};
std::atomic<uint64_t (*)()> g_clockMs{&platform::MonotonicMs};

uint64_t NowMs() { return g_clockMs.load()(); }

// An unchecked cast: the message identifier alone says what wParam points at. A zero wParam
// becomes a null pointer, which the handlers test before use.
template <typename T>
T* Record(uintptr_t wParam) {
    return reinterpret_cast<T*>(wParam);
}

// Posts (or sends) a heap record; frees it when nobody took it.
template <typename T>
void Deliver(uint32_t message, T* record, bool send) {
    CRenderThread* thread = GetRenderThread();
    const uintptr_t wParam = reinterpret_cast<uintptr_t>(record);
    // True means the render thread has taken the record over and frees it, so it must not be
    // touched afterwards; after a send it may already be gone. False leaves it with this function.
    const bool handed = thread && (send ? thread->SendMsg(message, wParam) : thread->PostMsg(message, wParam));
    if (!handed) delete record;
}

// The render thread when one has been built and not yet deleted; builds none.
CRenderThread* ExistingRenderThread() {
    std::lock_guard<std::mutex> lock(g_singletonMutex);
    return g_pRenderThread;
}

// Builds the record from args in the order of its fields. The braces refuse narrowing conversions,
// so callers cast to the field's type first, as the lens wrappers do with uint8_t.
template <typename T, typename... Args>
void DeliverNew(uint32_t message, bool send, Args&&... args) {
    // Avoids building a record after shutdown. Deliver looks the thread up again, since it may
    // have been deleted in between, and frees the record if so.
    if (!GetRenderThread()) return;
    Deliver(message, new T{std::forward<Args>(args)...}, send);
}

}  // namespace

// ---- singleton ----

namespace {
// GetRenderThread with g_singletonMutex held.
CRenderThread* GetRenderThreadLocked() {
    if (g_bRenderShutdown) return nullptr;
    if (!g_pRenderThread) {
        // Stays null when no factory is installed; the decode queue handlers in dispatch test for
        // that.
        std::unique_ptr<IDecodeQueue> decodeQueue;
        if (const DecodeQueueFactory& factory = GetDecodeQueueFactory())
            decodeQueue = factory(static_cast<uint32_t>(platform::CurrentProcessId()));
        // Built with the mutex held, so two threads making their first call at the same time still
        // share one object.
        g_pRenderThread = new CRenderThread(std::make_unique<CQivExpander>(), std::move(decodeQueue));
    }
    return g_pRenderThread;
}
}  // namespace

CRenderThread* GetRenderThread() {
    std::lock_guard<std::mutex> lock(g_singletonMutex);
    return GetRenderThreadLocked();
}

// Takes the thread out of reach first, then waits up to g_handInWaitMs for the hand-ins under way.
// If they end in time the thread is deleted here; if not, it is left to the last HandIn. A second
// call finds a null pointer and deletes nothing.
void DeleteRenderThread() {
    CRenderThread* thread = nullptr;
    {
        // A unique_lock because wait_for has to release the mutex while it waits; otherwise no
        // HandIn destructor could lower the count.
        std::unique_lock<std::mutex> lock(g_singletonMutex);
        thread = std::exchange(g_pRenderThread, nullptr);
        g_bRenderShutdown = true;
        // A hand-in waiting for room in the ring would wait for the frames to be drawn, and none is
        // drawn once the window has gone or the thread stops: its frame is dropped instead.
        if (thread && thread->GetExpander()) thread->GetExpander()->CancelEnqueWaits();
        // The thread keeps running meanwhile, so that the hand-ins' sent messages are answered.
        const auto noHandIn = [] { return g_nHandIns == 0; };
        if (thread && !g_handInsEnded.wait_for(lock, std::chrono::milliseconds(g_handInWaitMs.load()), noHandIn)) {
            LogPrint(1, QIV_HERE, "%d frame hand-ins under way: the render thread goes after them\n", g_nHandIns);
            // Ownership moves to the list in the same locked section that saw the count above 0,
            // so the HandIn that ends last is bound to find the thread there.
            g_retiredThreads.push_back(thread);
            return;
        }
    }
    // Outside the lock, so that callers of GetRenderThread are not blocked while the destructor
    // stops the thread.
    delete thread;
}

// Clears the flag alone; the next GetRenderThread then builds a new thread.
void ResetRenderThreadShutdownForTesting() {
    std::lock_guard<std::mutex> lock(g_singletonMutex);
    g_bRenderShutdown = false;
}

// Null brings the monotonic clock back. The clock drives the timing of held-back pictures in
// GetMsg and in the RTM_RENDER handler.
void CRenderThread::SetClockForTesting(uint64_t (*nowMs)()) {
    g_clockMs.store(nowMs ? nowMs : &platform::MonotonicMs);
}

// 0 restores kHandInWaitMs.
void CRenderThread::SetHandInWaitForTesting(uint32_t waitMs) { g_handInWaitMs.store(waitMs ? waitMs : kHandInWaitMs); }

// Looks up and counts in one locked section: DeleteRenderThread either sees this hand-in in the
// count or has already made the lookup return null. It calls GetRenderThreadLocked because
// std::mutex is not recursive and GetRenderThread would lock it a second time.
CRenderThread::HandIn::HandIn() {
    std::lock_guard<std::mutex> lock(g_singletonMutex);
    m_pThread = GetRenderThreadLocked();
    if (m_pThread) ++g_nHandIns;
}

// A HandIn that got no thread was not counted and must not lower the count. With two hand-ins
// under way and a retired thread, the first to end leaves 1 and does nothing more; the second
// reaches 0, empties the list and deletes the thread.
CRenderThread::HandIn::~HandIn() {
    if (!m_pThread) return;
    std::vector<CRenderThread*> retired;
    {
        std::lock_guard<std::mutex> lock(g_singletonMutex);
        if (--g_nHandIns == 0) {
            // Swapped out under the lock, so no other HandIn can delete the same threads, and
            // deleted after it so that stopping them does not hold the mutex.
            retired.swap(g_retiredThreads);
            g_handInsEnded.notify_all();
        }
    }
    // A producer, never the render thread: it may stop and delete it.
    for (CRenderThread* thread : retired) delete thread;
}

// ---- object ----

CRenderThread::CRenderThread(std::unique_ptr<CQivExpander> renderer, std::unique_ptr<IDecodeQueue> decodeQueue)
    : CThreadBase("RenderThread"),
      m_pExpander(std::move(renderer)),
      m_pHdrQue(std::make_unique<CHdrQue>()),
      m_pDecodeQue(std::move(decodeQueue)) {}

// Stop comes first because the message handlers use the renderer and the decode queue; these are
// released on the deleting thread once no handler runs any more.
CRenderThread::~CRenderThread() {
    Stop();
    m_pExpander.reset();
    m_pHdrQue.reset();
    m_pDecodeQue.reset();
}

// ---- wrappers ----

void CRenderThread::SetWindow(CRenderWindow* hwnd, RenderOwnerCallback callback, void* context) {
    // Sent, so the handler and the owner callbacks it makes have run by the time this returns.
    DeliverNew<RenderOwner_t>(RTM_SET_WINDOW, true, hwnd, callback, context);
}

// Uses the existing thread, so that closing a window does not build one. The message is sent: the
// caller may destroy the window after this returns, as the renderer has let go of it by then. The
// pointer travels as wParam itself, and freeRecord leaves it alone.
void CRenderThread::ReleaseWindow(CRenderWindow* hwnd) {
    CRenderThread* thread = ExistingRenderThread();
    if (!hwnd || !thread) return;
    // False at once when the thread never ran or has ended: it draws into nothing then.
    thread->SendMsg(RTM_RELEASE_WINDOW, reinterpret_cast<uintptr_t>(hwnd));
}

// The message is posted, so the record carries a copy of *desc; the caller's struct may be gone
// before the handler runs.
void CRenderThread::SetSingleGlobalSource(int32_t expMode, const SourceDesc_t* desc) {
    if (!desc) return;
    DeliverNew<SourceMsg_t>(RTM_SET_SOURCE, false, expMode, int32_t{SourceKind_SingleGlobal}, *desc);
}

// A null axis is replaced by a default-constructed one, so the handler has an axis to pass on in
// either case.
void CRenderThread::SetDualGlobalSource(int32_t expMode, const SourceDesc_t* desc, const OpticalAxis_t* axis) {
    if (!desc) return;
    DeliverNew<DualSourceMsg_t>(RTM_SET_DUAL_SOURCE, false, expMode, int32_t{SourceKind_DualGlobal}, *desc,
                                axis ? *axis : OpticalAxis_t{});
}

void CRenderThread::SetEquirectangularSource(int32_t expMode, const SourceDesc_t* desc) {
    if (!desc) return;
    DeliverNew<SourceMsg_t>(RTM_SET_SOURCE, false, expMode, int32_t{SourceKind_Equirectangular}, *desc);
}

// The -1 is a filler: the handler for this source kind passes on the source without an expansion
// mode.
void CRenderThread::SetFrontSource(const SourceDesc_t* desc) {
    if (!desc) return;
    DeliverNew<SourceMsg_t>(RTM_SET_SOURCE, false, -1, int32_t{SourceKind_Front}, *desc);
}

// With an output buffer the message is sent, because the buffer has to stay valid until the
// picture is in it. Without one it is posted, and the handler may put the picture off while frames
// are coming.
void CRenderThread::Render(void* outBuffer) {
    CRenderThread* thread = GetRenderThread();
    if (!thread) return;
    if (outBuffer)
        thread->SendMsg(RTM_RENDER, reinterpret_cast<uintptr_t>(outBuffer));
    else
        thread->PostMsg(RTM_RENDER, 0);
}

// Sent, so successive steps of a drag are applied one by one and the caller is held to the render
// thread's pace.
void CRenderThread::DragView(float dx, float dy) { DeliverNew<ViewDeltaMsg_t>(RTM_DRAG_VIEW, true, dx, dy); }

void CRenderThread::SetViewAngle(float pan, float tilt) {
    DeliverNew<ViewAngleMsg_t>(RTM_SET_VIEW_ANGLE, true, pan, tilt);
}

void CRenderThread::Zoom(float step) { DeliverNew<float>(RTM_ZOOM, true, step); }

void CRenderThread::SetZoom(float percent) { DeliverNew<float>(RTM_SET_ZOOM, true, percent); }

// The starting values 0 and 1 are what the caller gets when there is no thread or the message is
// not taken. Either output pointer may be null.
void CRenderThread::GetViewAngle(float* pan, float* tilt) {
    ViewAngleMsg_t angle{0.0f, 1.0f};
    if (CRenderThread* thread = GetRenderThread()) thread->SendMsg(RTM_GET_VIEW_ANGLE, reinterpret_cast<uintptr_t>(&angle));
    if (pan) *pan = angle.pan;
    if (tilt) *tilt = angle.tilt;
}

void CRenderThread::SetBlur(float sigma) { DeliverNew<float>(RTM_SET_BLUR, false, sigma); }

void CRenderThread::SetDeviceResetCallback(HRESULT (*callback)(void* context), void* context) {
    DeliverNew<DeviceResetMsg_t>(RTM_SET_DEVICE_RESET_CALLBACK, true, callback, context);
}

// Returns the new tile's identifier, or 0 when the source is null or the message was not taken. It
// does not go through Deliver, since a refused record also has image buffers to free, which
// freeRecord does and a plain delete there would not.
uintptr_t CRenderThread::CreateTile(const TileSource_t* source) {
    if (!source) return 0;
    CRenderThread* thread = GetRenderThread();
    if (!thread) return 0;
    uintptr_t id = 0;
    auto* record = new TileSource_t(*source);
    // Points into this stack frame, which is why the message must be sent and not posted: the
    // handler writes the identifier while this call waits.
    record->result = &id;
    if (!thread->SendMsg(RTM_CREATE_TILE, reinterpret_cast<uintptr_t>(record))) freeRecord(RTM_CREATE_TILE, reinterpret_cast<uintptr_t>(record));
    return id;
}

// Identifier 0 is what CreateTile returns on failure, so a holder whose tile was not created can
// call this without effect.
void CRenderThread::MoveTile(uintptr_t tile, const RECT* rect) {
    if (tile == 0 || !rect) return;
    DeliverNew<TileMoveMsg_t>(RTM_MOVE_TILE, false, tile, *rect);
}

void CRenderThread::SetTileState(uintptr_t tile, int32_t state) {
    if (tile == 0) return;
    DeliverNew<TileStateMsg_t>(RTM_SET_TILE_STATE, false, tile, state);
}

void CRenderThread::SetProgressPos(const ProgressPos_t* position, int64_t seconds) {
    if (!position) return;
    DeliverNew<ProgressPosMsg_t>(RTM_PB_SET_POS, false, *position, seconds);
}

// angle is numerator and denominator; the handler divides them, so {45, 2} becomes 22.5 degrees.
void CRenderThread::SetLensRotation(int32_t lens, const int64_t angle[2]) {
    if (!angle) return;
    DeliverNew<LensFractionMsg_t>(RTM_SET_LENS_ROTATION, false, static_cast<uint8_t>(lens), angle[0], angle[1]);
}

// x and y are fractions in the same form: {1, 2} arrives at the renderer as 0.5.
void CRenderThread::SetLensCenter(int32_t lens, const int64_t x[2], const int64_t y[2]) {
    if (!x || !y) return;
    DeliverNew<LensCenterMsg_t>(RTM_SET_LENS_CENTER, false, static_cast<uint8_t>(lens), x[0], x[1], y[0], y[1]);
}

void CRenderThread::SetLensRadius(int32_t lens, const int64_t radius[2]) {
    if (!radius) return;
    DeliverNew<LensFractionMsg_t>(RTM_SET_LENS_RADIUS, false, static_cast<uint8_t>(lens), radius[0], radius[1]);
}

// Sends a record and waits for the handler. False means that there is no thread or that it did not
// take the message; the record then still belongs to the caller, whichever message it was for.
bool CRenderThread::Send(uint32_t message, void* wParam) {
    CRenderThread* thread = GetRenderThread();
    return thread && thread->SendMsg(message, reinterpret_cast<uintptr_t>(wParam));
}

// ---- thread procedure ----

uint32_t CRenderThread::threadProc(void*) {
    // Serves one message at a time: dispatch it, repeat it if the device was lost, then free its
    // record. A negative HRESULT is a failure and is logged.
    ServeMessages([&](uint32_t message, uintptr_t wParam) {
        for (int attempt = 1;; ++attempt) {
            const HRESULT hr = dispatch(message, wParam);
            if (hr >= 0) break;
            LogException(SetException("CRenderThread::threadProc", __LINE__, hr));
            // A removed device is the one failure worth repeating: checkDevice deals with the
            // device, and after a pause the same message is dispatched again, kMaxAttempts times
            // at most. Other failures end the loop at once.
            if (hr != DXGI_ERROR_DEVICE_REMOVED || attempt >= kMaxAttempts || !m_pExpander) break;
            m_pExpander->checkDevice();
            platform::SleepMs(kRetryDelayMs);
        }
        // After the loop, not inside it, because a repeated dispatch reads the same record again.
        // This also runs when the message failed.
        freeRecord(message, wParam);
        return AfterMessage::kGoOn;
    });
    // The renderer is destroyed by whoever deletes this object, on its own thread.
    platform::gfx::ReleaseThreadContext();
    return 0;
}

// Fetches the next message, but while a held-back picture is owed it waits no longer than the
// picture may be late. If kOwedPictureMs were 100 and 30 ms had passed, it would wait 70 ms. A
// message that comes in time is returned and the debt stays, to be settled by a frame, a direct
// picture or a later call.
bool CRenderThread::GetMsg(uint32_t* message, uintptr_t* wParam, uintptr_t* lParam) {
    while (m_pictureOwedSinceMs != 0) {
        // Measured from the first request held back. Once the time is up the picture is drawn
        // before another message is fetched, so a steady stream of messages cannot put it off for
        // good.
        const uint64_t waited = NowMs() - m_pictureOwedSinceMs;
        if (waited < kOwedPictureMs) {
            platform::ThreadMessage next;
            if (platform::GetMessageTimeout(next, static_cast<uint32_t>(kOwedPictureMs - waited))) {
                if (message) *message = next.message;
                if (wParam) *wParam = next.wParam;
                if (lParam) *lParam = next.lParam;
                return true;
            }
            continue;  // the clock, not the wait's end, says whether the picture is due
        }
        // No frame came to show the view's change: the frames have stopped.
        m_pictureOwedSinceMs = 0;
        // Forgets the frame times, so the next RTM_RENDER draws at once instead of waiting for a
        // frame again.
        m_frameMs[0] = m_frameMs[1] = 0;
        if (m_pExpander) {
            // Called directly and not through dispatch, so a failure is logged but not repeated.
            const HRESULT hr = m_pExpander->Rendering(nullptr, nullptr);
            if (hr < 0) LogException(SetException("CRenderThread::GetMsg", __LINE__, hr));
        }
    }
    return CThreadBase::GetMsg(message, wParam, lParam);
}

// Moves the view to another window. The new owner is told 0 before the previous one is told 1, and
// m_owner is replaced last because the comparison and the second callback need the previous owner.
HRESULT CRenderThread::setWindow(const RenderOwner_t& owner) {
    // Before any callback: if the renderer refuses the window, m_owner stays as it was and nobody
    // is told of a change. threadProc can then repeat the message from the same state.
    const HRESULT hr = m_pExpander->SetWindow(owner.hwnd);
    if (hr < 0) return hr;
    if (owner.callback) owner.callback(0, owner.context);
    // A window that claims the view again keeps it: telling it 1 after 0 would make it believe it
    // lost the view.
    const bool sameOwner = owner.hwnd == m_owner.hwnd && owner.callback == m_owner.callback &&
                           owner.context == m_owner.context;
    if (m_owner.callback && !sameOwner) m_owner.callback(1, m_owner.context);
    m_owner = owner;
    return S_OK;
}

// Drops a window that is about to go. Unlike setWindow it calls nobody back, and the renderer is
// told even if hwnd is not the current owner.
void CRenderThread::releaseWindow(CRenderWindow* hwnd) {
    if (!hwnd) return;
    if (m_owner.hwnd == hwnd) {
        // The owner goes with its window: neither of its callbacks may be called any more.
        m_owner = RenderOwner_t{};
        if (m_pExpander) m_pExpander->SetDeviceResetCallback(nullptr, nullptr);
    }
    if (m_pExpander) m_pExpander->ReleaseWindow(hwnd);
}

// Carries out one message on the render thread. The HRESULT decides what threadProc does next: a
// handler that returns the renderer's result can be logged and repeated, while one that returns
// S_OK runs once. Records belong to freeRecord or to the sender and are not deleted here; a null
// record is mostly skipped.
HRESULT CRenderThread::dispatch(uint32_t message, uintptr_t wParam) {
    CQivExpander* r = m_pExpander.get();
    if (!r) return S_OK;
    switch (message) {
    // Window, source and format.
    case RTM_SET_WINDOW:
        return wParam ? setWindow(*Record<RenderOwner_t>(wParam)) : S_OK;
    case RTM_RELEASE_WINDOW: releaseWindow(reinterpret_cast<CRenderWindow*>(wParam)); return S_OK;
    case RTM_SET_RENDER_SIZE:
        if (!wParam) return S_OK;
        return r->SetRenderSize({Record<RenderSizeMsg_t>(wParam)->width, Record<RenderSizeMsg_t>(wParam)->height});
    case RTM_SET_SOURCE: {
        const SourceMsg_t* m = Record<SourceMsg_t>(wParam);
        if (!m) return S_OK;
        switch (m->sourceKind) {
        case SourceKind_SingleGlobal: return r->SetSingleGlobalSource(m->expMode, m->source);
        case SourceKind_Equirectangular: return r->SetEquirectangularSource(m->expMode, m->source);
        case SourceKind_Front: return r->SetFrontSource(m->source);
        default: return S_OK;
        }
    }
    case RTM_ENABLE_FRAME_POSE: r->EnableFramePose(wParam != 0); return S_OK;
    case RTM_IS_POSE_SUPPORTED:
        if (wParam) *Record<int32_t>(wParam) = r->IsPoseSupported() ? 1 : 0;
        return S_OK;
    case RTM_SET_DUAL_SOURCE: {
        const DualSourceMsg_t* m = Record<DualSourceMsg_t>(wParam);
        // Both the message and the kind in the record must say dual; a record with another kind is
        // ignored.
        if (!m || m->sourceKind != SourceKind_DualGlobal) return S_OK;
        return r->SetDualGlobalSource(m->expMode, m->source, m->axis);
    }
    case RTM_SET_LENS_TYPE: r->SetLensType(static_cast<int32_t>(wParam)); return S_OK;
    case RTM_SET_TEXTURE_FORMAT: {
        const TextureFormat_t* m = Record<TextureFormat_t>(wParam);
        if (!m) return S_OK;
        return r->SetTextureFormat(m->frameKind, {m->width, m->height}, m->pitch);
    }
    case RTM_GET_TEXTURE_FORMAT:
        if (TextureFormatQuery_t* q = Record<TextureFormatQuery_t>(wParam)) {
            Size_t size;
            r->GetTextureFormat(&q->kind, &size);
            q->width = size.width;
            q->height = size.height;
        }
        return S_OK;
    // The casts choose the overload: SetExpMode is called with a different enum type for each of
    // the two messages.
    case RTM_SET_SG_EXP_MODE: r->SetExpMode(static_cast<SGExpMode>(wParam)); return S_OK;
    case RTM_SET_VR_EXP_MODE: r->SetExpMode(static_cast<VRExpMode>(wParam)); return S_OK;
    case RTM_SET_VIEW_DIR: r->SetViewDir(static_cast<int32_t>(wParam)); return S_OK;
    case RTM_GET_VIEW_DIR:
        if (wParam) r->GetViewDir(Record<int32_t>(wParam));
        return S_OK;
    case RTM_GET_VIEW_DIR_SET:
        if (wParam) *Record<int32_t>(wParam) = r->GetViewDirSet();
        return S_OK;
    case RTM_GET_EXP_MODE:
        if (int32_t* out = Record<int32_t>(wParam)) {
            // The source kind decides which mode is read; a front source, or no known source,
            // answers -1.
            const int32_t kind = r->GetSourceKind();
            if (kind == SourceKind_SingleGlobal)
                r->GetSGExpMode(out);
            else if (kind == SourceKind_DualGlobal || kind == SourceKind_Equirectangular)
                r->GetVRExpMode(out);
            else
                *out = -1;
        }
        return S_OK;
    case RTM_SET_QUE_SIZE: r->SetQueSize(static_cast<int32_t>(wParam)); return S_OK;
    case RTM_SET_DEVICE_RESET_CALLBACK:
        if (const DeviceResetMsg_t* m = Record<DeviceResetMsg_t>(wParam)) r->SetDeviceResetCallback(m->callback, m->context);
        return S_OK;
    // Frames and drawing.
    case RTM_SKIP_QUEUED_FRAMES: r->SkipQueuedFrames(); return S_OK;
    case RTM_FLUSH_DECODE_QUEUE:
        if (m_pDecodeQue) m_pDecodeQue->Flush();
        return S_OK;
    case RTM_RENDER_NEXT_FRAME:
        // Not dispatched again (that would draw the frame after), but a lost device is rebuilt now
        // rather than at the next message that reports failures.
        if (const HRESULT hr = r->RenderNextFrame(); hr == DXGI_ERROR_DEVICE_REMOVED) {
            r->checkDevice();
        } else if (hr >= 0) {
            // The frame shows the view as it is now.
            m_frameMs[1] = m_frameMs[0];
            // Index 0 is the latest frame and index 1 the one before it. RTM_RENDER needs both,
            // since a single frame says nothing about whether more are coming.
            m_frameMs[0] = NowMs();
            m_pictureOwedSinceMs = 0;
        }
        return S_OK;
    case RTM_SKIP_QUEUED_FRAME: {
        const bool dropped = r->SkipQueuedFrame();
        // A null wParam is allowed: the frame is dropped all the same and the sender is simply not
        // told.
        if (wParam) *Record<int32_t>(wParam) = dropped ? 1 : 0;
        return S_OK;
    }
    case RTM_RENDER: {
        // While a movie plays each of its frames is drawn anyway: a picture of the frame drawn last
        // for every step of a drag would cost as much as a frame.
        const uint64_t now = NowMs();
        // Frames count as coming when two are on record, the latest is recent and the gap between
        // them was short. If kFramesComingMs were 200, with frames at 1000 and 1040, a request at
        // 1100 would be held back (60 and 40 are below 200), and one at 1300 would be drawn, as
        // 260 is not.
        const bool framesComing = m_frameMs[1] != 0 && now - m_frameMs[0] < kFramesComingMs &&
                                  m_frameMs[0] - m_frameMs[1] < kFramesComingMs;
        // A request with an output buffer is not held back: its sender is waiting for the picture.
        if (!wParam && framesComing) {
            // Keeps the time of the first request held back; later ones do not restart the wait,
            // or a long drag could postpone the picture without end.
            if (m_pictureOwedSinceMs == 0) m_pictureOwedSinceMs = now;
            return S_OK;
        }
        // This picture shows the current view, so it also settles one owed from before.
        m_pictureOwedSinceMs = 0;
        return r->Rendering(reinterpret_cast<void*>(wParam), nullptr);
    }
    case RTM_CLEAR: return r->Clear();
    case RTM_RESIZE_DECODE_QUEUE:
        if (m_pDecodeQue) m_pDecodeQue->Restructure(wParam != 0);
        return S_OK;
    case RTM_TRACK_AND_RENDER:
        if (TrackRequest_t* m = Record<TrackRequest_t>(wParam)) {
            // start 0: the next frame, drawn and presented by one tracking step on it; otherwise
            // tracking starts on the frame now on screen.
            try {
                // The result is not returned, so threadProc does not repeat the request; a repeat
                // could use up a further frame. These frames are not entered in m_frameMs either,
                // so they do not make RTM_RENDER hold pictures back.
                const HRESULT hr = m->start ? r->TrackAndRender(m) : r->RenderNextFrame(m);
                if (hr == DXGI_ERROR_DEVICE_REMOVED) r->checkDevice();
            } catch (const CQivException& e) {
                LogException(e);
            }
        }
        return S_OK;
    case RTM_SET_DRAW_OVERLAYS:
        r->SetDrawOverlays(wParam != 0);
        // Drawn directly and not by way of RTM_RENDER, so the overlays change on screen even while
        // other pictures are held back.
        r->Rendering(nullptr, nullptr);
        return S_OK;
    // View.
    case RTM_SET_DRAGGING: r->SetDragging(wParam != 0); return S_OK;
    case RTM_GET_VIEW_ROTATION:
        if (wParam) r->GetViewRotation(Record<qivexputil::CQuaternion>(wParam));
        return S_OK;
    case RTM_SLERP_VIEW:
        if (const SlerpView_t* m = Record<SlerpView_t>(wParam)) r->SlerpView(*m);
        return S_OK;
    case RTM_INTERPOLATE_VIEW:
        if (const InterpolateView_t* m = Record<InterpolateView_t>(wParam)) r->InterpolateView(*m);
        return S_OK;
    case RTM_RESET_ROTATION:
        if (const ViewAngleMsg_t* m = Record<ViewAngleMsg_t>(wParam)) {
            // Reset first: in the other order the reset would undo the angle just set.
            r->ResetRotation();
            r->SetViewAngle(m->pan, m->tilt);
        }
        return S_OK;
    case RTM_DRAG_VIEW:
        if (const ViewDeltaMsg_t* m = Record<ViewDeltaMsg_t>(wParam)) r->DragView(m->dx, m->dy);
        return S_OK;
    case RTM_SET_VIEW_ANGLE:
        if (const ViewAngleMsg_t* m = Record<ViewAngleMsg_t>(wParam)) r->SetViewAngle(m->pan, m->tilt);
        return S_OK;
    case RTM_GET_VIEW_ANGLE:
        if (ViewAngleMsg_t* m = Record<ViewAngleMsg_t>(wParam)) r->GetViewAngle(&m->pan, &m->tilt);
        return S_OK;
    case RTM_ZOOM:
        if (wParam) r->Zoom(*Record<float>(wParam));
        return S_OK;
    case RTM_SET_ZOOM:
        if (wParam) r->SetZoom(*Record<float>(wParam));
        return S_OK;
    case RTM_RESET_VIEW: r->ResetView(); return S_OK;
    case RTM_GET_ZOOM:
        if (wParam) r->GetZoom(Record<float>(wParam));
        return S_OK;
    // Picture effect.
    case RTM_ENABLE_EFFECT: g_bColorAdjust = wParam != 0 ? 1 : 0; return S_OK;
    // The effect settings are globals of the picture effect, written here on the render thread.
    // The handlers draw nothing, so a change shows with the next picture.
    case RTM_SET_CONTRAST:
        if (wParam) g_fContrast = *Record<float>(wParam);
        return S_OK;
    case RTM_SET_BRIGHTNESS:
        if (wParam) g_fBrightness = *Record<float>(wParam);
        return S_OK;
    case RTM_SET_SATURATION:
        if (wParam) g_fSaturation = *Record<float>(wParam);
        return S_OK;
    case RTM_SET_SHARPNESS:
        if (wParam) SetSharpnessKernel(*Record<float>(wParam));
        return S_OK;
    case RTM_SET_BLUR:
        if (wParam) SetBlurKernel(*Record<float>(wParam));
        return S_OK;
    case RTM_SET_COLOR_PRESET: g_nColorPreset = static_cast<int32_t>(wParam); return S_OK;
    case RTM_SET_COLOR_COEFF:
        // The record is an array of three floats, not a single one; freeRecord has to match that.
        if (const float* c = Record<float>(wParam))
            for (int i = 0; i < 3; ++i) g_fColorCoeff[i] = c[i];
        return S_OK;
    case RTM_GET_COLOR_COEFF:
        if (float* c = Record<float>(wParam))
            for (int i = 0; i < 3; ++i) c[i] = g_fColorCoeff[i];
        return S_OK;
    case RTM_IS_EFFECT_ACTIVE:
        if (wParam) *Record<int32_t>(wParam) = IsEffectActive();
        return S_OK;
    // Two-lens parameters.
    case RTM_SET_LENS_PARAM:
        if (const LensParamMsg_t* m = Record<LensParamMsg_t>(wParam)) r->SetLensParam(m->lens, m->param);
        return S_OK;
    case RTM_GET_LENS_PARAM:
        if (LensParamMsg_t* m = Record<LensParamMsg_t>(wParam)) r->GetLensParam(m->lens, &m->param);
        return S_OK;
    case RTM_SET_STITCH_ANGLE:
        if (wParam) r->SetStitchAngle(*Record<float>(wParam));
        return S_OK;
    case RTM_GET_STITCH_ANGLE:
        if (wParam) r->GetStitchAngle(Record<float>(wParam));
        return S_OK;
    case RTM_SET_OPTICAL_FLOW_STITCH: r->SetOpticalFlowStitch(wParam != 0); return S_OK;
    case RTM_GET_OPTICAL_FLOW_STITCH:
        if (wParam) *Record<int32_t>(wParam) = r->GetOpticalFlowStitch() ? 1 : 0;
        return S_OK;
    case RTM_INIT_SUB_VIEWS:
        if (const SubViewDesc_t* m = Record<SubViewDesc_t>(wParam)) r->InitSubViews(*m);
        return S_OK;
    case RTM_RELEASE_SUB_VIEWS: r->ReleaseSubViews(); return S_OK;
    case RTM_ENABLE_SUB_VIEWS: r->EnableSubViews(wParam != 0); return S_OK;
    case RTM_INIT_CALIB_VIEWS:
        // A null record is passed on: it switches the calibration views off.
        r->InitStchCalibViews(Record<SubViewDesc_t>(wParam));
        return S_OK;
    // Numerator and denominator are converted before the division, so 1 over 2 gives 0.5 and not
    // the integer 0.
    case RTM_SET_LENS_ROTATION:
        if (const LensFractionMsg_t* m = Record<LensFractionMsg_t>(wParam))
            r->SetLensRotation(m->lens, static_cast<float>(m->numerator) / static_cast<float>(m->denominator));
        return S_OK;
    case RTM_SET_LENS_RADIUS:
        if (const LensFractionMsg_t* m = Record<LensFractionMsg_t>(wParam))
            r->SetLensRadius(m->lens, static_cast<float>(m->numerator) / static_cast<float>(m->denominator));
        return S_OK;
    case RTM_SET_LENS_CENTER:
        if (const LensCenterMsg_t* m = Record<LensCenterMsg_t>(wParam))
            r->SetLensCenter(m->lens, static_cast<float>(m->xNumerator) / static_cast<float>(m->xDenominator),
                             static_cast<float>(m->yNumerator) / static_cast<float>(m->yDenominator));
        return S_OK;
    case RTM_SET_NARROW_SEAM: r->SetNarrowSeam(wParam != 0); return S_OK;
    // Overlays.
    case RTM_CREATE_TILE:
        if (const TileSource_t* m = Record<TileSource_t>(wParam)) {
            const uintptr_t id = r->CreateTile(*m);
            // result points at a variable of the waiting sender, so it has to be written before
            // this handler returns.
            if (m->result) *m->result = id;
        }
        return S_OK;
    case RTM_SHOW_TILE:
        if (const TileShowMsg_t* m = Record<TileShowMsg_t>(wParam)) r->ShowTile(m->tile, m->show != 0);
        return S_OK;
    // wParam is the tile's identifier itself and not a record, so there is nothing to free.
    case RTM_RELEASE_TILE: r->ReleaseTile(wParam); return S_OK;
    case RTM_MOVE_TILE:
        if (const TileMoveMsg_t* m = Record<TileMoveMsg_t>(wParam)) r->SetTileRect(m->tile, m->rect);
        return S_OK;
    case RTM_SET_TILE_STATE:
        if (const TileStateMsg_t* m = Record<TileStateMsg_t>(wParam)) r->SetTileState(m->tile, m->state);
        return S_OK;
    // The image buffers in the record are deleted by freeRecord once dispatch is done, so the
    // renderer must take what it needs from them during this call. The same holds for tiles and
    // the time label.
    case RTM_PB_CREATE:
        if (const ProgressBarImages_t* m = Record<ProgressBarImages_t>(wParam)) r->CreateProgressBar(*m);
        return S_OK;
    case RTM_PB_SHOW: r->ShowProgressBar(wParam != 0); return S_OK;
    case RTM_PB_MOVE:
        if (const RECT* m = Record<RECT>(wParam)) r->SetProgressBarRect(*m);
        return S_OK;
    case RTM_PB_SET_POS:
        if (const ProgressPosMsg_t* m = Record<ProgressPosMsg_t>(wParam)) r->SetProgressPos(m->position, m->seconds);
        return S_OK;
    case RTM_PB_SET_MARK:
        if (const ProgressMarkMsg_t* m = Record<ProgressMarkMsg_t>(wParam)) r->SetProgressMark(m->which, m->position);
        return S_OK;
    case RTM_PB_GET_HIT_RECT:
        if (wParam) r->GetProgressBarHitRect(Record<RECT>(wParam));
        return S_OK;
    case RTM_PB_SET_TOTAL_TIME:
        if (wParam) r->SetProgressTotalTime(*Record<int64_t>(wParam));
        return S_OK;
    case RTM_PB_ADD_BOOKMARK:
        // The new identifier goes back in the sender's own record, which stays valid because the
        // message is sent.
        if (BookmarkAddMsg_t* m = Record<BookmarkAddMsg_t>(wParam)) m->id = r->AddBookmark(m->value);
        return S_OK;
    case RTM_PB_ADD_MARKER:
        if (wParam) *Record<int32_t>(wParam) = r->AddMarker();
        return S_OK;
    case RTM_PB_UPDATE_BOOKMARK:
        if (const BookmarkUpdateMsg_t* m = Record<BookmarkUpdateMsg_t>(wParam))
            r->UpdateBookmark(m->id, m->first, m->second, m->secondStyle != 0);
        return S_OK;
    case RTM_PB_REMOVE_BOOKMARK: r->RemoveBookmark(static_cast<int32_t>(wParam)); return S_OK;
    case RTM_PB_CLEAR_BOOKMARKS: r->ClearBookmarks(); return S_OK;
    case RTM_TL_SHOW: r->ShowTimeLabel(wParam != 0); return S_OK;
    case RTM_TL_MOVE:
        if (const RECT* m = Record<RECT>(wParam)) r->SetTimeLabelRect(*m);
        return S_OK;
    case RTM_TL_CREATE:
        if (const TimeLabelImage_t* m = Record<TimeLabelImage_t>(wParam)) r->CreateTimeLabel(*m);
        return S_OK;
    case RTM_TL_SET_TIME_SOURCE:
        if (wParam) r->SetTimeLabelTime(*Record<int64_t>(wParam));
        return S_OK;
    // An unknown message counts as success; freeRecord does not know it either and leaves its
    // wParam alone.
    default: return S_OK;
    }
}

// Deletes the record of a heap message with the type its sender allocated. It runs after the last
// dispatch of a message, and on the sender's thread when CreateTile could not hand its record
// over. A new heap message needs a case here or its record leaks; a record the caller keeps must
// not get one, as it may lie on the caller's stack.
void CRenderThread::freeRecord(uint32_t message, uintptr_t wParam) {
    if (!wParam) return;
    switch (message) {
    case RTM_SET_WINDOW: delete Record<RenderOwner_t>(wParam); break;
    case RTM_SET_RENDER_SIZE: delete Record<RenderSizeMsg_t>(wParam); break;
    case RTM_SET_SOURCE: delete Record<SourceMsg_t>(wParam); break;
    case RTM_SET_DUAL_SOURCE: delete Record<DualSourceMsg_t>(wParam); break;
    case RTM_SET_TEXTURE_FORMAT: delete Record<TextureFormat_t>(wParam); break;
    case RTM_SET_DEVICE_RESET_CALLBACK: delete Record<DeviceResetMsg_t>(wParam); break;
    case RTM_DRAG_VIEW: delete Record<ViewDeltaMsg_t>(wParam); break;
    case RTM_SET_VIEW_ANGLE:
    case RTM_RESET_ROTATION: delete Record<ViewAngleMsg_t>(wParam); break;
    case RTM_SLERP_VIEW: delete Record<SlerpView_t>(wParam); break;
    case RTM_INTERPOLATE_VIEW: delete Record<InterpolateView_t>(wParam); break;
    case RTM_SET_LENS_PARAM: delete Record<LensParamMsg_t>(wParam); break;
    case RTM_CREATE_TILE: {
        TileSource_t* m = Record<TileSource_t>(wParam);
        // The buffers were allocated as uint8_t arrays and are kept as void*, which cannot be
        // deleted without the cast. Null entries are harmless to delete[].
        for (void* image : m->images) delete[] static_cast<uint8_t*>(image);
        delete m;
        break;
    }
    case RTM_PB_CREATE: {
        ProgressBarImages_t* m = Record<ProgressBarImages_t>(wParam);
        for (OverlayImage_t& image : m->images) delete[] static_cast<uint8_t*>(image.pixels);
        delete m;
        break;
    }
    case RTM_TL_CREATE: {
        TimeLabelImage_t* m = Record<TimeLabelImage_t>(wParam);
        delete[] static_cast<uint8_t*>(m->pixels);
        delete m;
        break;
    }
    case RTM_SHOW_TILE: delete Record<TileShowMsg_t>(wParam); break;
    case RTM_MOVE_TILE: delete Record<TileMoveMsg_t>(wParam); break;
    case RTM_SET_TILE_STATE: delete Record<TileStateMsg_t>(wParam); break;
    case RTM_PB_MOVE:
    case RTM_TL_MOVE: delete Record<RECT>(wParam); break;
    case RTM_PB_SET_POS: delete Record<ProgressPosMsg_t>(wParam); break;
    case RTM_PB_SET_MARK: delete Record<ProgressMarkMsg_t>(wParam); break;
    case RTM_PB_SET_TOTAL_TIME:
    case RTM_TL_SET_TIME_SOURCE: delete Record<int64_t>(wParam); break;
    case RTM_INIT_SUB_VIEWS:
    // A null record, which switches the calibration views off, has already returned at the top.
    case RTM_INIT_CALIB_VIEWS: delete Record<SubViewDesc_t>(wParam); break;
    case RTM_SET_LENS_ROTATION:
    case RTM_SET_LENS_RADIUS: delete Record<LensFractionMsg_t>(wParam); break;
    case RTM_SET_LENS_CENTER: delete Record<LensCenterMsg_t>(wParam); break;
    case RTM_SET_STITCH_ANGLE: delete Record<float>(wParam); break;
    case RTM_ZOOM:
    case RTM_SET_ZOOM:
    case RTM_SET_CONTRAST:
    case RTM_SET_BRIGHTNESS:
    case RTM_SET_SATURATION:
    case RTM_SET_SHARPNESS:
    case RTM_SET_BLUR: delete Record<float>(wParam); break;
    // Allocated with new float[3], so it needs delete[], unlike the single floats above.
    case RTM_SET_COLOR_COEFF: delete[] Record<float>(wParam); break;
    default: break;  // caller's records, buffers and plain values
    }
}
