// Live view on the Wi-Fi page: the camera's live-view parameters turned into a renderer source,
// the surface fitted to it and bound to the render thread.
#include <memory>

#include "app/camera/http_streaming_mk1.h"
#include "app/camera/http_streaming_mk2.h"
#include "app/camera/http_streaming_mk3.h"
#include "app/camera/page/camera_mode.h"
#include "app/camera/page/stop_lv_thread.h"
#include "app/camera/page/wifi_ctrl_wnd.h"
#include "app/camera/page/wifi_page_messages.h"
#include "app/render/render_thread.h"
#include "app/render/source_desc.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "resources/string_table.h"

namespace {
// One live-view size: kind selects the source setter in startLiveView, and kind 0 marks a size
// that cannot be shown.
struct LVSizeEntry {
    const char* name;
    int kind;  // 0 none, 1 front, 2 two-lens or equirectangular, 3 single-global
    int width;
    int height;
};
// By LVSize -1 .. 18.
constexpr LVSizeEntry kLVSizes[] = {
    {"NONE", 0, 0, 0},          {"QVGA", 1, 320, 240},        {"WQVGAP", 1, 427, 240},
    {"HVGAW", 1, 640, 360},     {"VGA", 1, 640, 480},         {"WVGA", 1, 800, 480},
    {"FWVGA", 1, 854, 480},     {"XGA", 1, 1024, 768},        {"HD", 1, 1280, 720},
    {"WXGA", 1, 1280, 768},     {"QuadVGA", 1, 1280, 960},    {"FHD", 1, 1920, 1080},
    {"4K", 1, 3840, 2160},      {"480x240", 2, 480, 240},     {"Unknown", 0, 0, 0},
    {"1440x720", 2, 1440, 720}, {"896x504", 2, 896, 504},     {"1536x864", 2, 1536, 864},
    {"512x512", 3, 512, 512},   {"1024x1024", 3, 1024, 1024},
};
const LVSizeEntry& lvSizeEntry(int32_t size) {
    static constexpr LVSizeEntry kUnknown{"Unknown", 0, 0, 0};
    // The table starts at -1, hence the shift by one: size 7 reads kLVSizes[8], "HD" with 1280 x
    // 720. Anything outside -1 to 18 gets an entry of kind 0 instead of a read past the table.
    return size >= -1 && size <= 18 ? kLVSizes[size + 1] : kUnknown;
}

bool isMovieMode(uint32_t value) { return value == 0x40 || value == 0x2000 || value == 0x8000 || value == 0x10000; }

// Lens types by product: front and single-global, two-lens and equirectangular.
int32_t lensType(int product, bool dual) {
    if (product < 0 || product > 2) return -1;
    // Each product has two neighbouring numbers, the even one for a single lens and the odd one
    // for two: product 1 gives 2 or 3. An unknown product gives -1.
    return product * 2 + (dual ? 1 : 0);
}

// Matches the whole value, so zero or a value with two bits set matches nothing. The shift is made
// in 64 bits because the movie lists go up to bit 42.
template <size_t N>
bool oneOfBits(uint64_t value, const int (&bits)[N]) {
    for (int bit : bits)
        if (value == (uint64_t{1} << bit)) return true;
    return false;
}
}  // namespace

// Fits the picture below the bar with a margin of 5 and keeps its aspect. For a 1000 x 700 client,
// a bar bottom of 95 and 16:9, the free area is 990 x 595. The picture is wider in shape than
// that, so it takes the width 990 and the height 556, and starts at y = 100 + 39 / 2 = 119.
Rect CWiFiCtrlWnd::liveViewRect(const Rect& client, int bar_bottom, float aspect_w, float aspect_h) {
    const int top = bar_bottom + 5;
    const int bottom = client.bottom - 5;
    const int avail_w = client.Width() - 10;
    const int avail_h = bottom - top;
    // Too small a window gives an empty rectangle. This also keeps the division by avail_h below
    // from meeting a zero.
    if (avail_w <= 0 || avail_h <= 0) return Rect{5, top, 5, top};
    const float ratio = aspect_w / aspect_h;
    if (ratio > static_cast<float>(avail_w) / static_cast<float>(avail_h)) {
        const int width = avail_w / 2 * 2;
        const int height = static_cast<int>(static_cast<float>(width) * aspect_h / aspect_w);
        const int y = top + (avail_h - height) / 2;
        return Rect{5, y, 5 + width, y + height};
    }
    // Here the height is the limit, rounded down to an even number, and the picture is centred
    // sideways. In the same client a 1:1 picture is 594 x 594 and starts at x = 396 / 2 + 5 = 203.
    const int height = avail_h / 2 * 2;
    const int width = static_cast<int>(static_cast<float>(height) * aspect_w / aspect_h);
    const int x = (client.Width() - 10 - width) / 2 + 5;
    return Rect{x, top, x + width, top + height};
}

// A kind of -1 stands for the current camera mode. Callers set the source first, since the front
// aspect is taken from m_srcSize.
void CWiFiCtrlWnd::layoutLiveView(int kind) {
    if (!m_wndLiveView.IsWindow()) return;
    if (kind == -1) kind = static_cast<int>(cameraMode());
    // 16:9 holds wherever no case below replaces it, such as a front camera whose size is not yet
    // known.
    float w = 16.0f, h = 9.0f;
    if (kind == CameraMode_VR) {
        if (queryRender(RTM_GET_EXP_MODE, -1) == 0) w = 2.0f, h = 1.0f;
    } else if (kind == CameraMode_Front) {
        if (m_srcSize.cx > 0 && m_srcSize.cy > 0) w = static_cast<float>(m_srcSize.cx), h = static_cast<float>(m_srcSize.cy);
    } else if (kind == CameraMode_Dome) {
        const int32_t projection = queryRender(RTM_GET_EXP_MODE, -1);
        if (projection == SGExpMode_SGEqRect) w = 2.0f, h = 1.0f;
        else if (projection == SGExpMode_Front43) w = 4.0f, h = 3.0f;
    }
    const Rect capture = ScreenToClient(GetButton(IDC_CAPTURE_MODE).GetWindowRect());
    const Rect place = liveViewRect(GetClientRect(), capture.bottom, w, h);
    m_wndLiveView.MoveWindow(place);
    OnFrameMoved();
    // A hidden page or an empty rectangle sends no size, so the renderer keeps the last usable
    // one.
    if (IsWindowVisible() && place.Width() > 0 && place.Height() > 0) {
        postRender(RTM_SET_RENDER_SIZE, reinterpret_cast<uintptr_t>(new RenderSizeMsg_t{place.Width(), place.Height()}),
                   [](uintptr_t p) { delete reinterpret_cast<RenderSizeMsg_t*>(p); });
    }
}

void CWiFiCtrlWnd::bindRenderTarget() {
    if (!m_bBindPending) return;
    // Cleared before the work, so that a further call does not bind again until something sets the
    // flag anew.
    m_bBindPending = false;
    CRenderThread::SetWindow(&m_wndLiveView, &CWiFiCtrlWnd::_renderWindowCBR, this);
    CRenderThread::SetDeviceResetCallback(nullptr, nullptr);
    // Comes after SetWindow, so that the source is posted once the render thread has its window.
    // With an LVSize of -1 it only lays the surface out.
    startLiveView(&m_lvParam, 0);
    setOsdStatus(OS_None);
    sendRender(RTM_SET_DRAW_OVERLAYS, reinterpret_cast<void*>(uintptr_t{1}));
}

// ---- sources ----

void CWiFiCtrlWnd::setFrontSource(int width, int height) {
    // Stored even when the link is down, because layoutLiveView takes the front picture's aspect
    // from it.
    m_srcSize = Size{width, height};
    LogPrint(1, QIV_HERE, "width:%d height:%d\n", width, height);
    if (!m_pWiFi->IsConnected()) return;
    auto* msg = new SourceMsg_t;
    msg->expMode = -1;
    msg->sourceKind = SourceKind_Front;
    msg->source = SourceDesc_t{lensType(m_pWiFi->GetProduct(), false), 0, width, height, {width, width, width}};
    postRender(RTM_SET_SOURCE, reinterpret_cast<uintptr_t>(msg), [](uintptr_t p) { delete reinterpret_cast<SourceMsg_t*>(p); });
}

void CWiFiCtrlWnd::setVRSource(int width, int height) {
    m_srcSize = Size{width, height};
    LogPrint(1, QIV_HERE, "width:%d height:%d\n", width, height);
    if (!m_pWiFi->IsConnected()) return;
    int32_t projection = queryRender(RTM_GET_EXP_MODE, -1);
    // The renderer gave no projection, so the source starts with 1. Otherwise the one in use is
    // kept when the source changes.
    if (projection == -1) projection = 1;
    bool dual = false;
    if (m_nCaptureMode == DM_MOVIE) {
        // Movies are dual only when bit 44 is the whole current value. Stills go the other way
        // round: they are dual unless the value is exactly bit 28 or bit 29.
        dual = m_dscParams.Word64(DscParamOffset::kInfo11Current) == uint64_t{1} << 44;
    } else if (m_nCaptureMode == DM_STILL) {
        const uint32_t still = m_dscParams.Word(DscParamOffset::kInfo10Current);
        dual = still != (1u << 28) && still != (1u << 29);
    } else {
        // Any other capture mode posts no source, though m_srcSize has already changed.
        return;
    }
    const SourceDesc_t desc{lensType(m_pWiFi->GetProduct(), true), 0, width, height, {width, width, width}};
    if (dual) {
        auto* msg = new DualSourceMsg_t;
        msg->expMode = projection;
        msg->source = desc;
        postRender(RTM_SET_DUAL_SOURCE, reinterpret_cast<uintptr_t>(msg),
                   [](uintptr_t p) { delete reinterpret_cast<DualSourceMsg_t*>(p); });
    } else {
        auto* msg = new SourceMsg_t;
        msg->expMode = projection;
        msg->sourceKind = SourceKind_Equirectangular;
        msg->source = desc;
        postRender(RTM_SET_SOURCE, reinterpret_cast<uintptr_t>(msg), [](uintptr_t p) { delete reinterpret_cast<SourceMsg_t*>(p); });
    }
}

void CWiFiCtrlWnd::setSGSource(int width, int height) {
    m_srcSize = Size{width, height};
    LogPrint(1, QIV_HERE, "width:%d height:%d\n", width, height);
    if (!m_pWiFi->IsConnected()) return;
    int32_t projection = queryRender(RTM_GET_EXP_MODE, -1);
    if (projection == -1) projection = SGExpMode_MagicFlat;
    auto* msg = new SourceMsg_t;
    msg->expMode = projection;
    msg->sourceKind = SourceKind_SingleGlobal;
    msg->source = SourceDesc_t{lensType(m_pWiFi->GetProduct(), false), 0, width, height, {width, width, width}};
    postRender(RTM_SET_SOURCE, reinterpret_cast<uintptr_t>(msg), [](uintptr_t p) { delete reinterpret_cast<SourceMsg_t*>(p); });
    postRender(RTM_RENDER, 0, nullptr);
}

// ---- starts ----

void CWiFiCtrlWnd::createHttpStream(int product) {
    m_wndLiveView.SetIdleColour(false);
    // An existing stream is kept, so repeated starts share one object. stopLiveView gives it away,
    // after which the next call can create another.
    if (m_pStream) return;
    switch (product) {
    case 0:
        LogPrint(1, QIV_HERE, "DVMk1\n");
        m_pStream = std::make_unique<CHttpStreamingMk1>(&CWiFiCtrlWnd::_streamEventCBR, this);
        break;
    case 1:
        LogPrint(1, QIV_HERE, "DVMk2\n");
        m_pStream = std::make_unique<CHttpStreamingMk2>(&CWiFiCtrlWnd::_streamEventCBR, this);
        break;
    case 2:
        LogPrint(1, QIV_HERE, "DVMk3\n");
        m_pStream = std::make_unique<CHttpStreamingMk3>(&CWiFiCtrlWnd::_streamEventCBR, this);
        break;
    // m_pStream stays null here, which startStream turns into a result of 0.
    default: LogPrint(1, QIV_HERE, "Unknown product\n"); break;
    }
}

int CWiFiCtrlWnd::startStream() {
    if (!m_pStream) {
        LogPrint(1, QIV_HERE, "HttpStream is NULL!!\n");
        return 0;
    }
    return m_pStream->Start() ? 1 : 0;
}

// Sets the source, creates and starts the stream, then lays out the surface. Returns 1 only if the
// stream started, which OnRecStarted uses to decide whether it must announce the recording itself.
// A null param counts as size -1.
int CWiFiCtrlWnd::startLiveView(const LVParam_t* param, int) {
    const int32_t size = param ? param->LVSize : -1;
    const LVSizeEntry& entry = lvSizeEntry(size);
    if (size == -1) {
        m_bLiveViewEnabled = false;
        layoutLiveView(-1);
        return 0;
    }
    switch (entry.kind) {
    case 1: setFrontSource(entry.width, entry.height); break;
    case 2: setVRSource(entry.width, entry.height); break;
    case 3: setSGSource(entry.width, entry.height); break;
    default:
        LogPrint(1, QIV_HERE, "Invalid LV size(%d).\n", size);
        m_bLiveViewEnabled = false;
        layoutLiveView(-1);
        return 0;
    }
    m_bLiveViewEnabled = true;
    createHttpStream(m_pWiFi->GetProduct());
    const int started = startStream();
    layoutLiveView(-1);
    return started;
}

// Derives the picture size from the camera's current movie or still setting. A still value of 0x10
// is bit 4, found in kStillVGA, so kind becomes 2 and the source 640 x 480.
int CWiFiCtrlWnd::startOldLiveView(const DscParams_t* params, int forRecording) {
    static constexpr int kMovieWide[] = {15, 16, 18, 19, 22, 23, 30};
    static constexpr int kMovieVGA[] = {33, 34};
    static constexpr int kMovieSquare[] = {31, 32, 39, 40, 41, 42};
    static constexpr int kStillWide[] = {2};
    static constexpr int kStillVGA[] = {4, 5};
    static constexpr int kStillSquare[] = {8, 10};
    const int square_side = forRecording ? 512 : 1024;
    int kind = 0;  // 1 front 640 x 360, 2 front 640 x 480, 3 single-global
    if (params) {
        if (isMovieMode(params->Word(DscParamOffset::kInfo18Current))) {
            const uint64_t movie = params->Word64(DscParamOffset::kInfo11Current);
            if (oneOfBits(movie, kMovieWide)) kind = 1;
            else if (oneOfBits(movie, kMovieVGA)) kind = 2;
            else if (oneOfBits(movie, kMovieSquare)) kind = 3;
        } else {
            const uint32_t still = params->Word(DscParamOffset::kInfo10Current);
            if (oneOfBits(still, kStillWide)) kind = 1;
            else if (oneOfBits(still, kStillVGA)) kind = 2;
            else if (oneOfBits(still, kStillSquare)) kind = 3;
        }
    }
    // Reached with no parameters or with a setting in none of the lists: live view is marked off,
    // but the surface still gets its place.
    if (kind == 0) {
        m_bLiveViewEnabled = false;
        layoutLiveView(CameraMode_Front);
        return 0;
    }
    if (kind == 3) setSGSource(square_side, square_side);
    else setFrontSource(640, kind == 1 ? 360 : 480);
    m_bLiveViewEnabled = true;
    const int started = startStream();
    // The mode is passed outright so that the aspect follows the source just chosen, not what
    // cameraMode() reports.
    layoutLiveView(kind == 3 ? CameraMode_Dome : CameraMode_Front);
    return started;
}

void CWiFiCtrlWnd::stopLiveView() {
    if (!m_pStream) return;
    // A stop thread started at destruction has no window to tell.
    const platform::ui::WindowHandle page = m_bDestroying || !IsWindow() ? 0 : GetSafeHwnd();
    // Ownership of the stream goes to the stop thread, so the caller does not wait for the stream
    // to end.
    CStopLVThread::Launch(page, std::move(m_pStream));
}

// ---- messages ----

int CWiFiCtrlWnd::_streamEventCBR(int event, void* page) {
    // Only posts: OnStreamError waits for the stream's workers, and that wait must not happen
    // inside the stream's own callback.
    if (event == CHttpStreaming::SE_Exception) postPlain(page, WM_WIFI_STREAM_ERROR, 0);
    return 0;
}

void CWiFiCtrlWnd::OnGetLVParam(int code, LVParam_t* record) {
    std::unique_ptr<LVParam_t> owned(record);
    LogPrint(1, QIV_HERE, "err:%d type:%d\n", code, owned ? owned->LVSize : -1);
    if (!m_pWiFi->IsConnected()) return;
    if (code != 0) {
        // Forgetting the old parameters keeps a later bindRenderTarget from starting a live view
        // the camera did not confirm. Of the failures, only a time-out is told to the user.
        m_lvParam = LVParam_t{};
        m_lvParam.LVSize = -1;
        if (code == kWiFiResultTimeout) showToast(resources::LoadResString(kNoAnswerTextId));
        return;
    }
    // A success without a record keeps the parameters from before.
    if (owned) {
        LogPrint(1, QIV_HERE, "%s\n", lvSizeEntry(owned->LVSize).name);
        m_lvParam = *owned;
    }
    if (!isShown()) {
        // The page's activation asks again and starts it.
        LogPrint(1, QIV_HERE, "live view waits for the page\n");
        return;
    }
    if (m_lvParam.version == 2) startLiveView(&m_lvParam, 0);
    else startOldLiveView(&m_dscParams, 0);
    int images[3] = {0, 0, 0};
    switch (cameraMode()) {
    case CameraMode_VR: images[0] = 338, images[1] = images[2] = 339; break;
    case CameraMode_Front: images[0] = 330, images[1] = images[2] = 331; break;
    case CameraMode_Dome: images[0] = 334, images[1] = images[2] = 335; break;
    default: break;
    }
    // An unknown camera mode leaves the button's pictures alone.
    if (images[0] != 0) GetButton(IDC_CAMERA_MODE).SetImages(CBmpButton::Param_t{"", images[0], images[1], images[2]});
    // Asked only after the live-view answer has been handled, and not at all after a failure or
    // while the page is hidden.
    requestParameters();
}

void CWiFiCtrlWnd::OnLiveViewState(bool enabled) {
    m_bLiveViewEnabled = enabled;
    // Turning live view off only clears the flag, which makes OnStreamError ignore later errors.
    // The stream itself is not stopped here.
    if (enabled && m_pStream && isShown()) m_pStream->Start();
}

void CWiFiCtrlWnd::OnStreamError() {
    if (!m_bLiveViewEnabled || !m_pStream) return;
    // On the UI thread: waits for the stream's workers, up to 10 s each.
    m_pStream->Stop();
    // A hidden page leaves the stream stopped but the flag set, so live view still counts as
    // enabled.
    if (isShown()) m_pStream->Start();
}
