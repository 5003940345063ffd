// CQivExpander: overlays (tiles, progress bar, time label), view control, two-lens stitching
// controls, the stitch page's sub views and target tracking.
#include <algorithm>
#include <numbers>
#include <vector>

#include "app/render/dx_progress_bar.h"
#include "app/render/dx_tile.h"
#include "app/render/dx_time_label.h"
#include "app/render/qiv_expander.h"
#include "app/render/target_tracking.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

using namespace platform::gfx;

namespace {

// This is the size of the off-screen picture the tracker works on, whatever the window's size. The
// colour and depth textures must both use it. One picture takes 1280 x 720 x 4 = 3,686,400 bytes
// when read into memory.
constexpr int32_t kTrackingWidth = 1280;
constexpr int32_t kTrackingHeight = 720;

}  // namespace

// This is defined here because the header only forward-declares CTargetTracking. The delete needs
// the complete type for its destructor to run.
void CQivExpander::TrackerDeleter::operator()(CTargetTracking* tracker) const { delete tracker; }

// ---- tiles ----

uintptr_t CQivExpander::CreateTile(const TileSource_t& source) {
    auto tile = std::make_unique<CDxTile>(source.name);
    // The source is set before the tile is registered, so a failure destroys the tile with the
    // local pointer and uses up no identifier.
    const HRESULT hr = tile->SetSource(m_pDevice.get(), source);
    if (hr < 0) {
        LogException(SetException("CQivExpander::CreateTile", __LINE__, hr));
        return 0;
    }
    // The counter starts at 1, which keeps 0 free as the failure answer. It only goes up: after
    // tiles 1 and 2, releasing 1 still gives the next tile 3.
    const uintptr_t id = m_nNextTileId++;
    // m_tiles holds plain pointers in order of creation, while m_tileMap owns the objects. The
    // pointer has to be taken before the move below, which leaves tile empty.
    m_tiles.push_back(tile.get());
    m_tileMap[id] = std::move(tile);
    return id;
}

// The pointer is borrowed from m_tileMap, so it must not be kept beyond the tile's release.
CDxTile* CQivExpander::findTile(uintptr_t id) const {
    const auto it = m_tileMap.find(id);
    return it == m_tileMap.end() ? nullptr : it->second.get();
}

bool CQivExpander::SetTileRect(uintptr_t id, const RECT& rect) {
    CDxTile* tile = findTile(id);
    // False means either an unknown identifier or a rectangle the tile refused; the caller cannot
    // tell which.
    return tile && tile->SetRect(rect);
}

bool CQivExpander::ShowTile(uintptr_t id, bool show) {
    CDxTile* tile = findTile(id);
    if (!tile) return false;
    tile->SetVisible(show);
    return true;
}

bool CQivExpander::SetTileState(uintptr_t id, int32_t state) {
    CDxTile* tile = findTile(id);
    return tile && tile->SetState(state);
}

void CQivExpander::ReleaseTile(uintptr_t id) {
    const auto it = m_tileMap.find(id);
    if (it == m_tileMap.end()) return;
    // The plain pointer has to leave m_tiles first. Erasing the map entry destroys the tile and
    // invalidates the iterator, and m_tiles would then hold a dangling pointer.
    m_tiles.erase(std::remove(m_tiles.begin(), m_tiles.end(), it->second.get()), m_tiles.end());
    m_tileMap.erase(it);
}

void CQivExpander::ReleaseAllTiles() { releaseTiles(); }

void CQivExpander::SetDrawOverlays(bool draw) { m_bDrawOverlays = draw; }

// ---- progress bar and time label ----

CDxProgressBar* CQivExpander::progressBar() {
    // All progress bar operations come through here, so position, marks or bookmarks may be set
    // before CreateProgressBar supplies the images.
    if (!m_pProgressBar) m_pProgressBar = std::make_unique<CDxProgressBar>();
    return m_pProgressBar.get();
}

CDxTimeLabel* CQivExpander::timeLabel() {
    if (!m_pTimeLabel) m_pTimeLabel = std::make_unique<CDxTimeLabel>();
    return m_pTimeLabel.get();
}

void CQivExpander::ShowProgressBar(bool show) { progressBar()->SetVisible(show); }

HRESULT CQivExpander::CreateProgressBar(const ProgressBarImages_t& images) {
    // On failure the bar object stays in place with whatever was set on it, so the call can be
    // repeated later.
    const HRESULT hr = progressBar()->Create(m_pDevice.get(), images);
    if (hr < 0) LogException(SetException("CQivExpander::CreateProgressBar", __LINE__, hr));
    return hr;
}

void CQivExpander::SetProgressBarRect(const RECT& rect) { progressBar()->SetRect(rect); }
void CQivExpander::SetProgressPos(const ProgressPos_t& pos, int64_t seconds) { progressBar()->SetPos(pos, seconds); }

void CQivExpander::SetProgressMark(int32_t which, const ProgressPos_t& pos) {
    if (which != 0)
        progressBar()->SetStartMark(pos);
    else
        progressBar()->SetEndMark(pos);
}

void CQivExpander::GetProgressBarHitRect(RECT* out) {
    // A null out does nothing at all; otherwise even this query makes the bar if there is none
    // yet.
    if (out) *out = progressBar()->GetHitRect();
}

void CQivExpander::SetProgressTotalTime(int64_t seconds) { progressBar()->SetTotalTime(seconds); }
int32_t CQivExpander::AddBookmark(int64_t value) { return progressBar()->AddBookmark(value); }
int32_t CQivExpander::AddMarker() { return progressBar()->AddMarker(); }

bool CQivExpander::UpdateBookmark(int32_t id, int64_t first, int64_t second, bool secondStyle) {
    return progressBar()->UpdateBookmark(id, first, second, secondStyle);
}

bool CQivExpander::RemoveBookmark(int32_t id) { return progressBar()->RemoveBookmark(id); }
void CQivExpander::ClearBookmarks() { progressBar()->ClearBookmarks(); }
void CQivExpander::ShowTimeLabel(bool show) { timeLabel()->SetVisible(show); }

HRESULT CQivExpander::CreateTimeLabel(const TimeLabelImage_t& image) {
    const HRESULT hr = timeLabel()->SetResource(m_pDevice.get(), image);
    if (hr < 0) LogException(SetException("CQivExpander::CreateTimeLabel", __LINE__, hr));
    return hr;
}

void CQivExpander::SetTimeLabelRect(const RECT& rect) { timeLabel()->SetRect(rect); }
void CQivExpander::SetTimeLabelTime(int64_t seconds) { timeLabel()->SetTime(seconds); }

// ---- view and stitching ----

bool CQivExpander::SetDragging(bool dragging) {
    if (!m_pExpander) return false;
    // The projection gives no answer here, so true only means that there was one to tell.
    m_pExpander->SetDragging(dragging);
    return true;
}

bool CQivExpander::GetViewRotation(qivexputil::CQuaternion* out) {
    return m_pExpander && out && m_pExpander->GetViewRotation(out);
}

bool CQivExpander::SlerpView(const SlerpView_t& record) { return m_pExpander && m_pExpander->SlerpView(record); }

bool CQivExpander::InterpolateView(const InterpolateView_t& record) {
    return m_pExpander && m_pExpander->InterpolateView(record);
}

bool CQivExpander::ResetRotation() {
    if (!m_pExpander) return false;
    m_pExpander->ResetRotation();
    return true;
}

bool CQivExpander::SetStitchAngle(float angle) { return m_pExpander && m_pExpander->SetStitchAngle(angle); }
bool CQivExpander::GetStitchAngle(float* out) { return m_pExpander && m_pExpander->GetStitchAngle(out); }

// Shared read, change and write back for the three lens setters. The edit is a plain function
// pointer, so the lambdas passed in cannot capture anything; their values travel through a and b
// instead.
bool CQivExpander::editLensParam(uint8_t lens, const char* what, void (*edit)(LensParam_t&, float, float), float a,
                                    float b) {
    if (!m_pExpander) {
        LogPrint(1, "CQivExpander::editLensParam", __LINE__, "%s: no projection\n", what);
        return false;
    }
    LensParam_t param;  // offsets 0, radius 1.0, roll 0 unless the projection fills it
    // The whole record is read first so that fields the edit leaves alone survive. SetLensRadius,
    // for example, must not move a centre set earlier by SetLensCenter.
    m_pExpander->GetLensParam(lens, &param);
    edit(param, a, b);
    // The lens number is not checked in this method; the projection's answer is what the caller
    // gets.
    return m_pExpander->SetLensParam(lens, param);
}

bool CQivExpander::SetLensCenter(uint8_t lens, float x, float y) {
    return editLensParam(
               lens, "SetLensCenter",
               [](LensParam_t& p, float a, float b) {
                   p.offsetX = a;
                   p.offsetY = b;
               },
               x, y);
}

bool CQivExpander::SetLensRadius(uint8_t lens, float radius) {
    return editLensParam(lens, "SetLensRadius", [](LensParam_t& p, float a, float) { p.radiusCoef = a; }, radius,
                         0.0f);
}

bool CQivExpander::SetLensRotation(uint8_t lens, float degrees) {
    // Degrees become radians as a fraction of a full turn: 90 / 360 x 2 pi is about 1.571. The
    // value is not wrapped, so 450 degrees is stored as about 7.854.
    return editLensParam(
               lens, "SetLensRotation",
               [](LensParam_t& p, float a, float) { p.roll = a / 360.0f * 2.0f * std::numbers::pi_v<float>; },
               degrees, 0.0f);
}

void CQivExpander::SetNarrowSeam(bool narrow) {
    // The setting is kept even when there is no projection, unlike the optical flow switch below,
    // which is simply dropped then.
    m_bNarrowSeam = narrow;
    if (m_pExpander) m_pExpander->SetNarrowSeam(narrow);
}

void CQivExpander::SetOpticalFlowStitch(bool enable) {
    if (m_pExpander) m_pExpander->SetOpticalFlowStitch(m_pDevice.get(), enable);
}

bool CQivExpander::GetOpticalFlowStitch() { return m_pExpander && m_pExpander->GetOpticalFlowStitch(); }

// ---- sub views ----

void CQivExpander::releaseSubView(int32_t index) {
    // An index of -1 empties all four slots, the stitch page's (0 and 1) and the calibration ones
    // (2 and 3). Other values outside 0 to 3 are ignored.
    if (index == -1) {
        for (RenderTarget_t& sub : m_subViews) sub = RenderTarget_t{};
        return;
    }
    if (index >= 0 && index < 4) m_subViews[index] = RenderTarget_t{};
}

HRESULT CQivExpander::initSubView(const SubViewDesc_t::Entry_t& entry, int32_t index) {
    if (index < 0 || index > 3) return E_INVALIDARG;
    if (!m_pDevice) return D3DERR_INVALIDCALL;
    // The answer 1 means skipped. It is positive, so callers that test for hr < 0 carry on. A
    // target already in the slot stays, because the slot is emptied only after this check.
    if (entry.width < 1 || entry.height < 1 || !entry.hwnd) return 1;
    // The old target goes before a new swap chain is made, since both may be for the same window.
    // If a later step fails, the slot therefore stays empty.
    releaseSubView(index);
    // Everything is collected in a local target and moved into the slot at the end, so a
    // half-built sub view never shows up in m_subViews.
    RenderTarget_t made;
    try {
        HRESULT hr = m_pDevice->CreateSwapChain(entry.width, entry.height, entry.hwnd, &made.swapChain);
        if (hr < 0) throw SetException("CQivExpander::initSubView", __LINE__, hr);
        std::shared_ptr<Texture2D> depth;
        // The depth buffer takes the swap chain's size, because Direct3D wants depth and colour
        // targets that are bound together to match.
        const TextureDesc depthDesc{entry.width, entry.height, Format::D24_UNORM_S8_UINT, Usage::Default,
                                    BIND_DEPTH_STENCIL};
        hr = m_pDevice->CreateTexture2D(depthDesc, nullptr, &depth);
        if (hr >= 0) hr = m_pDevice->CreateDepthStencilView(depth, &made.dsv);
        if (hr < 0) throw SetException("CQivExpander::initSubView", __LINE__, hr);
        std::shared_ptr<Texture2D> buffer;
        hr = made.swapChain->GetBuffer(0, &buffer);
        if (hr >= 0) hr = m_pDevice->CreateRenderTargetView(buffer, &made.rtv);
        if (hr < 0) throw SetException("CQivExpander::initSubView", __LINE__, hr);
    } catch (const CQivException& e) {
        LogException(e);
        return static_cast<HRESULT>(e.value);
    }
    made.hwnd = entry.hwnd;
    m_subViews[index] = std::move(made);
    return S_OK;
}

HRESULT CQivExpander::InitSubViews(const SubViewDesc_t& desc) {
    for (int32_t i = 0; i < 2; ++i) {
        const HRESULT hr = initSubView(desc.entries[i], i);
        // A skipped entry returns 1 and passes this test, so the result is S_OK even if both were
        // skipped. If the second entry fails, the first sub view remains.
        if (hr < 0) {
            LogException(SetException("CQivExpander::InitSubViews", __LINE__, hr));
            return hr;
        }
    }
    return S_OK;
}

void CQivExpander::ReleaseSubViews() { releaseSubView(-1); }

void CQivExpander::EnableSubViews(bool enable) {
    if (m_pExpander) m_pExpander->EnableSubViews(enable);
}

HRESULT CQivExpander::InitStchCalibViews(const SubViewDesc_t* desc) {
    if (desc && desc->entries[0].hwnd && desc->entries[1].hwnd) {
        for (int32_t i = 0; i < 2; ++i) {
            // Entries 0 and 1 go to slots 2 and 3, which leaves the stitch page's sub views
            // untouched.
            const HRESULT hr = initSubView(desc->entries[i], 2 + i);
            if (hr < 0) {
                LogException(SetException("CQivExpander::InitStchCalibViews", __LINE__, hr));
                if (m_pExpander) m_pExpander->EnableCalibViews(false);
                return hr;
            }
        }
        if (m_pExpander) m_pExpander->EnableCalibViews(true);
        return S_OK;
    }
    // Drawing is switched off before the targets go, so the projection is not left enabled for
    // empty slots.
    if (m_pExpander) m_pExpander->EnableCalibViews(false);
    releaseSubView(2);
    releaseSubView(3);
    return S_OK;
}

// ---- target tracking ----

void CQivExpander::SetTargetTracker(CTargetTracking* tracker) { m_pTracker.reset(tracker); }

// Drops only the drawing target and its size. The tracker itself stays, so a target lost with its
// device can be made again in the middle of tracking.
void CQivExpander::releaseTargetTracking() {
    m_trackingTarget = RenderTarget_t{};
    m_pTrackingDevice = nullptr;
    m_szTracking = {};
}

HRESULT CQivExpander::allocTargetTracking() {
    // A target made on a device that has since been replaced cannot be drawn into.
    if (m_trackingTarget.texture && m_pTrackingDevice != m_pDevice.get()) releaseTargetTracking();
    // The texture doubles as the mark that the target is complete. This runs at each tracking
    // step, and normally ends here without making anything.
    if (m_trackingTarget.texture) return S_OK;
    try {
        if (!m_pDevice) throw SetException("CQivExpander::allocTargetTracking", __LINE__, D3DERR_INVALIDCALL);
        RenderTarget_t made;
        made.offscreen = 1;
        const TextureDesc colorDesc{kTrackingWidth, kTrackingHeight, Format::R8G8B8A8_UNORM, Usage::Default,
                                    BIND_RENDER_TARGET | BIND_SHADER_RESOURCE};
        // Each later step runs only while hr is still good, so the first failure is the one thrown
        // below.
        HRESULT hr = m_pDevice->CreateTexture2D(colorDesc, nullptr, &made.texture);
        std::shared_ptr<Texture2D> depth;
        const TextureDesc depthDesc{kTrackingWidth, kTrackingHeight, Format::D24_UNORM_S8_UINT, Usage::Default,
                                    BIND_DEPTH_STENCIL};
        if (hr >= 0) hr = m_pDevice->CreateTexture2D(depthDesc, nullptr, &depth);
        if (hr >= 0) hr = m_pDevice->CreateDepthStencilView(depth, &made.dsv);
        if (hr >= 0) hr = m_pDevice->CreateRenderTargetView(made.texture, &made.rtv);
        if (hr < 0) throw SetException("CQivExpander::allocTargetTracking", __LINE__, hr);
        m_trackingTarget = std::move(made);
        // Remembered only for comparison with the current device at the next step; it is not owned
        // and never dereferenced here.
        m_pTrackingDevice = m_pDevice.get();
        m_szTracking = {kTrackingWidth, kTrackingHeight};
        return S_OK;
    } catch (const CQivException& e) {
        releaseTargetTracking();
        LogException(e);
        return static_cast<HRESULT>(e.value);
    }
}

HRESULT CQivExpander::execTargetTracking(TrackRequest_t* request) {
    if (!request) throw SetException("CQivExpander::execTargetTracking", __LINE__, 0);
    request->result = 0;
    if (!m_pExpander) return 1;
    if (!m_pTracker) m_pTracker.reset(new CTargetTracking());
    // The result is not needed: a failure has been logged and leaves no texture, which the next
    // line turns into the answer 1.
    allocTargetTracking();
    if (!m_trackingTarget.texture) return 1;
    const int32_t width = m_szTracking.width;
    const int32_t height = m_szTracking.height;
    // Over-sized: only the first width x height x 4 bytes are used.
    std::vector<uint8_t> buffer(static_cast<size_t>(width) * height * 16);
    // The angles are read before drawing, so they belong to the very picture the tracker is given.
    GetViewAngle(&request->pan, &request->tilt);
    const HRESULT hr = Rendering(buffer.data(), &m_trackingTarget);
    // This also stops on 1 (nothing to draw), so the tracker never gets a buffer without a
    // picture. The window is not drawn in that case.
    if (hr != S_OK) return hr;
    if (request->start) {
        // The picture has to be handed over before Init or Update, which take no pixels
        // themselves. A row is 1280 x 4 = 5120 bytes.
        m_pTracker->SetFrame(0, width, height, width * 4, buffer.data(), 0);
        m_pTracker->Init();
        request->result = 1;
    } else {
        m_pTracker->SetFrame(1, width, height, width * 4, buffer.data(), 0);
        // Update writes into copies, so the request keeps the angles the step started from, as its
        // sender expects.
        float pan = request->pan;
        float tilt = request->tilt;
        // When the target is not found, the view stays where it is and result keeps the 0 set at
        // the top.
        if (m_pTracker->Update(&pan, &tilt)) {
            request->result = 1;
            SetViewAngle(pan, tilt);
        }
    }
    buffer = {};
    // The same frame is now drawn into the window, already turned to the new angle if the target
    // was found. The return value is this drawing's; whether tracking succeeded is told only by
    // request->result.
    return Rendering(nullptr, nullptr);
}

HRESULT CQivExpander::TrackAndRender(TrackRequest_t* request) { return execTargetTracking(request); }

void CQivExpander::ResetTargetTracking() {
    // The tracker object is kept, including one given through SetTargetTracker. The drawing target
    // is made again at the next step.
    if (m_pTracker) m_pTracker->Release();
    releaseTargetTracking();
}
