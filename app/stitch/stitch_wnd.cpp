/*
 * Builds the stitch page's controls, places them, paints the page and dispatches its messages.
 * Menu picks, dialog results, pipe replies and film strip events come in as window messages, many
 * with a heap record that WindowProc or the handler it calls must free. m_bProjectOpen, m_bVideo
 * and m_bFullScreen decide what is shown, laid out and painted, so they have to be right before
 * ShowControls, Layout or OnPaint runs. Layout prepares the off-screen bitmap that OnPaint draws
 * on and tells the render thread the new sizes. Results of the calibration and effect dialogs end
 * up in m_project.
 */
#include "app/stitch/stitch_wnd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <utility>

#include "app/render/hdr_que.h"
#include "app/render/render_messages.h"
#include "app/render/render_thread.h"
#include "app/pipe/reply_decoder.h"
#include "app/stitch/stitch_render.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "common/ipc/cache_manager.h"
#include "platform/base/clock.h"
#include "platform/base/known_folders.h"
#include "platform/base/private_file.h"
#include "platform/base/process.h"
#include "platform/ipc/shared_object_refusal.h"
#include "resources/string_table.h"
#include "ui/named_warning.h"
#include "ui/png_resource.h"
#include "ui/ui_text.h"

namespace {

constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kPageFill = RGB(0x5B, 0x5B, 0x5B);
constexpr COLORREF kLabelFill = RGB(0x78, 0x78, 0x78);
constexpr uint32_t kLine = DT_SINGLELINE | DT_VCENTER | DT_WORD_ELLIPSIS;
constexpr int kBackgroundResource = 577;
constexpr int kMenuRowPng = 531;     // the File menu's row, 180 x 26
constexpr int kMenuRowLitPng = 532;  // the row under the pointer
// There is no wait after the last try, so opening the cache blocks for at most four waits of 500
// ms, two seconds in all.
constexpr int kCacheAttempts = 5;
constexpr uint32_t kCacheRetryMs = 500;
// Height left free below the two columns. The strip area begins 135 above the bottom edge, so 145
// leaves a gap of 10; photos have no strips and need only the margin.
constexpr int kVideoReserve = 145;
constexpr int kPhotoReserve = 10;

// Tells a view's ready callback which view and page it belongs to. Each one is allocated in
// OnCreate and freed by the callback, or by OnCreate if the view could not be created.
struct HolderContext_t {
    int index;
    CStitchWnd* page;
};

// Accepts both kinds of separator: "/v/a.mp4" gives "a.mp4", a name without a folder comes back
// whole, and a path that ends in a separator gives an empty string.
std::string FileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// ---- construction ----

CStitchWnd::CStitchWnd(platform::ui::Window* strip) : m_pOwner(strip) {
    // Neutral start values as numerator and denominator: rotation 0/10, centre offsets 0/1000 and
    // radius 100/100, which is a factor of 1. The denominators must never be 0.
    for (StchLensCalib_t& calib : m_lensCalib) {
        calib.roll[0] = 0;
        calib.roll[1] = 10;
        calib.centerX[0] = 0;
        calib.centerX[1] = 1000;
        calib.centerY[0] = 0;
        calib.centerY[1] = 1000;
        calib.radius[0] = 100;
        calib.radius[1] = 100;
    }
    // OnCreate gives the film strips pointers to these entries, so they are members and live as
    // long as the page.
    m_stripContext[0] = {0, this};
    m_stripContext[1] = {1, this};
    m_pAccessor = std::make_unique<CPipeAccessor>("StitchWnd", StitchWndReplyCallback, this);
    // The receiver is set before the subscription, so that the first frame notice already finds
    // it.
    m_pAccessor->SetNotifyCallback(StitchWndReplyCallback, this);
    m_pAccessor->Subscribe(CPipeAccessor::RM_FS_FRAME_NOTIFY);
    m_pMenu = std::make_unique<CFlatPopupMenu>(
        [](int item, void* context) { static_cast<CStitchWnd*>(context)->PostMessage(WM_STITCH_MENU, static_cast<WPARAM>(item), 0); },
        this);
    for (const auto& [id, picture] : {std::pair{kMenuRowPng, &m_pMenu->m_imgRow}, std::pair{kMenuRowLitPng, &m_pMenu->m_imgRowHover}})
        if (!LoadPngResource(id, *picture, true)) LogPrint(1, "CStitchWnd::CStitchWnd", __LINE__, "menu picture %d missing\n", id);
}

CStitchWnd::~CStitchWnd() {
    // The window goes first, because OnDestroy still uses the page's members. The accessor goes
    // last, after the subscription that ran through it has ended.
    if (IsWindow()) DestroyWindow();
    if (m_pAccessor) m_pAccessor->Unsubscribe(CPipeAccessor::RM_FS_FRAME_NOTIFY);
    m_pCache.reset();
    m_pAccessor.reset();
}

// Close deletes the stills under the names given here, so whoever writes them has to ask this
// method for the paths. Either output may be null.
void CStitchWnd::GetTempStillPaths(std::string* first, std::string* second) const {
    // Fixed names in a shared folder would let another user plant a link there, or read the
    // user's photos: the stills live in the user's private runtime folder.
    if (first) *first = platform::PrivateFilePath("orvika_1st.jpg");
    if (second) *second = platform::PrivateFilePath("orvika_2nd.jpg");
}

// 3725 seconds give "01:02:05". From 24 hours on, 86400 seconds and more, dashes stand in for the
// time.
std::string CStitchWnd::FormatSeconds(int64_t seconds) {
    const int64_t hours = seconds / 3600;
    if (hours > 23) return "--:--:--";
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(hours),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

int CStitchWnd::OnCreate() {
    // The thumbnail cache is looked up under this process's own id.
    const uint32_t pid = static_cast<uint32_t>(platform::CurrentProcessId());
    std::optional<platform::SharedObjectRefusal> refused;
    // Ends when the cache is open, when it is refused or after the last try. Without a cache the
    // page is still created.
    for (int attempt = 1; attempt <= kCacheAttempts && !m_pCache && !refused; ++attempt) {
        m_pCache = CCacheManager::Open(pid);
        // Another user's cache (or one open to others) stays refused however long we wait.
        if (!m_pCache) refused = platform::LastSharedObjectRefusal();
        if (!m_pCache && !refused && attempt < kCacheAttempts) platform::SleepMs(kCacheRetryMs);
    }
    if (!m_pCache) LogPrint(1, "CStitchWnd::OnCreate", __LINE__, "no thumbnail cache\n");
    // The film strips stay empty: the user is told once, when the page's window is up.
    if (refused) {
        m_cacheRefused = refused->object;
        PostMessage(WM_STITCH_CACHE_REFUSED);
    }

    // A placeholder size; Layout gives the controls their real places once the page is visible.
    const Rect small = Rect::FromSize(0, 0, 10, 10);
    struct ButtonSpec { Button which; int id; int caption; int normal, hover, third; bool visible; int style; };
    // A caption of 0 means a button with a picture only. Just the two open buttons start visible,
    // since a new page has no project; ShowControls brings up the others.
    const ButtonSpec buttons[] = {
        {kOpenFiles, IDC_OPEN_FILES, 1186, 269, 270, 270, true, 1},
        {kOpenProject, IDC_OPEN_PROJECT, 1187, 269, 270, 270, true, 1},
        {kLock, IDC_LOCK, 0, 341, 342, 342, false, 0},
        {kAudioSync, IDC_AUDIO_SYNC, 1194, 269, 270, 270, false, 0},
        {kExport, IDC_EXPORT, 1072, 269, 270, 270, false, 0},
        {kEffect, IDC_EFFECT, 1026, 269, 270, 270, false, 0},
        {kReset, IDC_RESET, 1198, 269, 270, 270, false, 0},
        {kCalibration, IDC_CALIBRATION, 1208, 269, 270, 270, false, 0},
        {kFileMenu, IDC_FILE_MENU, 1249, 529, 530, 530, false, 1},
        {kFullScreen, IDC_FULL_SCREEN, 0, 295, 296, 296, false, 0},
    };
    for (const ButtonSpec& b : buttons) {
        const std::string caption = b.caption ? resources::LoadResString(static_cast<uint32_t>(b.caption)) : "";
        // The File menu button gets its final place here, because no layout method moves it.
        const Rect rect = b.which == kFileMenu ? Rect{10, 10, 60, 36} : small;
        CBmpButton& button = m_buttons[static_cast<size_t>(b.which)];
        if (!button.Create({caption.c_str(), b.normal, b.hover, b.third}, WS_CHILD | (b.visible ? WS_VISIBLE : 0), rect, this, b.id)) {
            LogPrint(1, "CStitchWnd::OnCreate", __LINE__, "button %d not created\n", b.id);
            // A button that fails is logged and skipped; the page opens without it.
            continue;
        }
        button.SetTextColors(kWhite, kWhite, kWhite);
        if (b.style) button.SetTextStyle(b.style);
    }

    CSeekBar::Param_t preview;
    preview.markers = 1;
    preview.progress = 1;
    preview.knob = 537;
    preview.track = 0xFFFFFF;
    preview.background = 0;
    preview.in_marker = 559;
    preview.out_marker = 558;
    m_sbPreview.Create(preview, WS_CHILD, small, this, IDC_PREVIEW_BAR);

    // View 0 is the preview, 1 is source A and 2 is source B. The layout methods and SetupSubViews
    // rely on this order.
    for (int i = 0; i < 3; ++i) {
        auto* context = new HolderContext_t{i, this};
        m_views[static_cast<size_t>(i)].SetCallback(
            [](CPlaceHolder* holder, void* c) {
                auto* ctx = static_cast<HolderContext_t*>(c);
                ctx->page->PostMessage(WM_STITCH_HOLDER_READY, static_cast<WPARAM>(ctx->index), reinterpret_cast<LPARAM>(holder));
                // The context dies with this call, so the callback may run only once for each
                // view.
                delete ctx;
            },
            context);
        // Without a window the callback is not expected, so the context is freed here instead.
        if (!m_views[static_cast<size_t>(i)].Create(small, this, IDC_PREVIEW + i, false)) delete context;
        // Plain pictures: the page takes the mouse over them (dragging and zooming the preview,
        // the full-screen tiles).
        m_views[static_cast<size_t>(i)].SetTransparentForMouse(true);
    }

    for (int row = 0; row < 2; ++row) {
        StitchSource_t& source = Source(row);
        source.stripWnd.row = row;
        platform::ui::CreateParams params;
        params.parent = this;
        params.rect = small;
        params.visible = false;
        params.control_id = row == 0 ? IDC_STRIP_A : IDC_STRIP_B;
        // The strip is initialized only on a window that exists. It reports through
        // m_stripContext, which carries the row and the page.
        if (source.stripWnd.CreateEx(params))
            source.strip.Initialize(&source.stripWnd, FilmStripCallbackProc, &m_stripContext[row], kThumbSide, kThumbSide);
        CSeekBar::Param_t bar;
        bar.knob = 537;
        bar.track = 0xFFFFFF;
        // The same grey as kPageFill, so the bar blends into the page.
        bar.background = 0x5B5B5B;
        source.seekBar.Create(bar, WS_CHILD, small, this, row == 0 ? IDC_STRIP_BAR_A : IDC_STRIP_BAR_B);
    }

    static constexpr int kMenuStrings[5] = {1186, 1187, 1188, 1189, 1190};
    std::string texts[5];
    const char* items[5];
    for (int i = 0; i < 5; ++i) {
        texts[i] = resources::LoadResString(static_cast<uint32_t>(kMenuStrings[i]));
        // These pointers lead into texts, whose strings must stay unchanged until the menu's
        // Create has returned.
        items[i] = texts[i].c_str();
    }
    m_pMenu->Create(items, 5, this);

    // The project's art draws the chosen look in 525 (radio) and 522 (check box).
    struct RadioSpec { Radio which; int id; int caption; int on, off; bool checked; };
    // Front/back starts as the chosen view direction. Little planet has no caption, only its
    // pictures.
    const RadioSpec radios[] = {
        {kFrontBack, IDC_FRONT_BACK, 1097, 525, 526, true},
        {kUpDown, IDC_UP_DOWN, 1096, 525, 526, false},
        {kRotation, IDC_ROTATION, 1205, 522, 524, false},
        {kLittlePlanet, IDC_LITTLE_PLANET, 0, 307, 305, false},
    };
    for (const RadioSpec& r : radios) {
        const std::string caption = r.caption ? resources::LoadResString(static_cast<uint32_t>(r.caption)) : "";
        CRadioButton& radio = m_radios[static_cast<size_t>(r.which)];
        if (!radio.Create({caption.c_str(), RGB(0x5B, 0x5B, 0x5B), r.on, r.off}, WS_CHILD, small, this, r.id)) continue;
        radio.SetCheck(r.checked ? 1 : 0);
    }
    return 0;
}

// ---- geometry and layout ----

Rect CStitchWnd::GetPreviewRect() const {
    // The right three quarters of the page, less margins. A client of 1200x800 with a video gives
    // left 1200 - 900 + 5 = 305, top 40, right 1190 and bottom 655.
    const Rect client = GetClientRect();
    const int w = client.Width();
    const int h = client.Height();
    const int reserve = m_bVideo ? kVideoReserve : kPhotoReserve;
    return Rect{w - 3 * w / 4 + 5, 40, w - 10, h - reserve};
}

Rect CStitchWnd::GetSourceRect() const {
    // The left quarter. For the same 1200x800 client it ends at x 295, which leaves 10 pixels
    // before the preview area at 305.
    const Rect client = GetClientRect();
    const int reserve = m_bVideo ? kVideoReserve : kPhotoReserve;
    return Rect{10, 40, client.Width() / 4 - 5, client.Height() - reserve};
}

Rect CStitchWnd::GetStripRect() const {
    // A band 125 high across the page, shared by the two film strip rows.
    const Rect client = GetClientRect();
    return Rect{10, client.Height() - 135, client.Width() - 10, client.Height() - 10};
}

void CStitchWnd::OnResize(int cx, int cy) {
    // Sizes of 10 or less in either direction leave no room for the page and are ignored.
    if (cx > 10 && cy > 10) Layout(cx, cy);
}

void CStitchWnd::Layout(int cx, int cy) {
    // A hidden page is not laid out, so sizes that arrive meanwhile have no effect; Activate calls
    // Layout again at its end.
    if (!IsWindowVisible()) return;
    CStitchViewWnd& preview = m_views[0];
    // In full screen the preview takes the whole client area and the two source views are switched
    // off in the renderer. The other controls are not placed here; the other branch places them
    // again.
    if (m_bFullScreen) {
        stitch_render::Post(RTM_ENABLE_SUB_VIEWS, 0);
        preview.MoveWindow(Rect{0, 0, cx, cy});
    } else {
        prepareBackGround(cx, cy);
        layoutStartButtons(cx, cy);
        layoutSources();
        layoutPreview();
        layoutStrips();
        SetupSubViews();
    }
    // Read back after the move, so that the renderer gets the size the preview really has. Without
    // a preview window it gets 0 by 0.
    const Rect client = preview.IsWindow() ? preview.GetClientRect() : Rect{};
    stitch_render::PostRecord(RTM_SET_RENDER_SIZE, new RenderSizeMsg_t{client.Width(), client.Height()});
}

// The two buttons start 110 apart and are 101 wide, which leaves 9 pixels between them around the
// middle of the page.
void CStitchWnd::layoutStartButtons(int cx, int cy) {
    const int top = (cy - 29) / 2;
    m_buttons[kOpenFiles].MoveWindow(Rect::FromSize((cx - 101) / 2 - 55, top, 101, 29));
    m_buttons[kOpenProject].MoveWindow(Rect::FromSize((cx - 101) / 2 + 55, top, 101, 29));
}

void CStitchWnd::layoutPreview() {
    const Rect p = GetPreviewRect();
    // The picture is the largest 16:9 area in a band that leaves 80 above and 60 below for
    // controls. With the preview area 305 to 1190 and 40 to 655, the full width 885 would need a
    // height of 497, but the band has only 475; so the height becomes 475, the width 475 * 16 / 9
    // = 844, and x 305 + 41 / 2 = 325.
    const int bandTop = p.top + 80;
    const int bandBottom = p.bottom - 60;
    const int bandHeight = bandBottom - bandTop;
    int w = p.Width();
    int h = w * 9 / 16;
    if (h > bandHeight) {
        h = bandHeight;
        w = bandHeight * 16 / 9;
    }
    const int x = p.left + (p.Width() - w) / 2;
    const int y = bandTop + (bandHeight - h) / 2;
    // In a very low window the band's height turns negative, and the sizes are held at 0.
    m_views[0].MoveWindow(Rect::FromSize(x, y, std::max(w, 0), std::max(h, 0)));

    // The rows above and below follow the picture's edges, y and b, and not those of the band, so
    // they stay next to a picture that the width has limited.
    m_buttons[kReset].MoveWindow(Rect::FromSize(p.right - 111, y - 39, 101, 29));
    m_buttons[kCalibration].MoveWindow(Rect::FromSize(p.right - 222, y - 39, 101, 29));
    m_radios[kFrontBack].MoveWindow(Rect::FromSize(p.left + 10, y - 30, 100, 20));
    m_radios[kUpDown].MoveWindow(Rect::FromSize(p.left + 120, y - 30, 100, 20));
    m_radios[kRotation].MoveWindow(Rect::FromSize(p.left + 230, y - 30, 100, 20));

    const int b = y + h + 10;
    m_buttons[kExport].MoveWindow(Rect::FromSize(p.right - 111, b + 10, 101, 29));
    const Rect effect = Rect::FromSize(p.right - 222, b + 10, 101, 29);
    m_buttons[kEffect].MoveWindow(effect);
    Size planet = m_radios[kLittlePlanet].GetBoxSize();
    // Falls back to 40x40 when the radio button cannot tell its size.
    if (planet.cx <= 0) planet = {40, 40};
    const Rect planetRect = Rect::FromSize(effect.left - 10 - planet.cx, b + (50 - planet.cy) / 2, planet.cx, planet.cy);
    m_radios[kLittlePlanet].MoveWindow(planetRect);
    // The seek bar fills what is left up to the little planet button, so planetRect has to be
    // worked out before it. The total time ends at the same right edge.
    m_sbPreview.MoveWindow(Rect{p.left + 10, b, planetRect.left - 10, b + 35});
    m_rcCurrentTime = Rect{p.left + 10, b + 35, p.left + 110, b + 47};
    m_rcTotalTime = Rect{planetRect.left - 110, b + 35, planetRect.left - 10, b + 47};
    m_buttons[kFullScreen].MoveWindow(Rect::FromSize(p.right - 30, p.top + 10, 20, 20));
}

void CStitchWnd::layoutSources() {
    const Rect s = GetSourceRect();
    // Keeps 50 pixels at the foot of the column for the audio sync button, which starts 39 above
    // the end and is 29 high.
    const int bottom = s.bottom - 50;
    // The caption strip is also source A's name line; B's name line sits above B's view. Each
    // view is the largest square in its half of the column below its name line.
    m_rcCaption = Rect{s.left, s.top, s.right, s.top + 30};
    m_srcA.nameLine = m_rcCaption;
    auto square = [&](int top, int areaBottom) {
        // The side is the smaller of the column's width and the height at hand, never below 0; the
        // spare room is split evenly on both sides.
        const int side = std::max(0, std::min(s.Width(), areaBottom - top));
        return Rect::FromSize(s.left + (s.Width() - side) / 2, top + (areaBottom - top - side) / 2, side, side);
    };
    m_views[1].MoveWindow(square(s.top + 30, bottom - (bottom - s.top - 30) / 2));
    const int m = s.top + (bottom - s.top) / 2;
    m_srcB.nameLine = Rect{s.left, m, s.right, m + 30};
    m_views[2].MoveWindow(square(m + 30, bottom));
    m_buttons[kAudioSync].MoveWindow(Rect::FromSize(s.left + (s.Width() - 101) / 2, s.bottom - 39, 101, 29));
}

void CStitchWnd::layoutStrips() {
    const Rect t = GetStripRect();
    // The band of 125 is halved: with its top at 665 and its bottom at 790, row B starts at 790 -
    // 62 = 728. Its three lines take 60, so they end at 788, still inside the band.
    const int mB = t.bottom - (t.bottom - t.top) / 2;
    for (int row = 0; row < 2; ++row) {
        StitchSource_t& source = Source(row);
        const int top = row == 0 ? t.top : mB;
        source.timeLine1 = Rect{t.left + 10, top + 2, t.left + 160, top + 20};
        source.timeLine2 = Rect{t.left + 10, top + 22, t.left + 160, top + 40};
        source.timeLine3 = Rect{t.left + 10, top + 42, t.left + 160, top + 60};
        const int lineBottom = source.timeLine3.bottom;
        source.stripWnd.MoveWindow(Rect{t.left + 208, lineBottom - 30, t.right - 10, lineBottom});
        // Follows the move, so that the strip takes up its window's new size.
        source.strip.UpdateWndSize();
        source.seekBar.MoveWindow(Rect{t.left + 208, lineBottom - 55, t.right - 10, lineBottom - 35});
    }
    // The lock stands between the time lines, which end at 160, and the strips, which start at
    // 208, halfway down so that it belongs to both rows.
    m_buttons[kLock].MoveWindow(Rect::FromSize(t.left + 170, t.top + (t.Height() - 28) / 2, 28, 28));
}

void CStitchWnd::SetupSubViews() {
    // Hands the two source views and their sizes to the render thread. Both Layout and Activate
    // call this, so the renderer learns of new windows as well as new sizes.
    if (!IsWindowVisible()) return;
    auto* views = new SubViewDesc_t;
    for (int i = 0; i < 2; ++i) {
        CStitchViewWnd& view = m_views[static_cast<size_t>(i + 1)];
        const Rect client = view.IsWindow() ? view.GetClientRect() : Rect{};
        views->entries[i] = {view.IsWindow() ? &view : nullptr, client.Width(), client.Height()};
    }
    // The renderer gets the views only as a pair. PostRecord frees the record if it cannot be
    // queued; in the other branch nobody else has it, so it is deleted there.
    if (views->entries[0].hwnd && views->entries[1].hwnd)
        stitch_render::PostRecord(RTM_INIT_SUB_VIEWS, views);
    else
        delete views;
    // Undoes the 0 that Layout posts for full screen, and comes after the views have been queued.
    stitch_render::Post(RTM_ENABLE_SUB_VIEWS, 1);
}

void CStitchWnd::prepareBackGround(int cx, int cy) {
    // The DC is dropped before the bitmap it may still have selected.
    m_drawDC.reset();
    m_drawBitmap.Destroy();
    // With a project open a blank bitmap will do, because OnPaint draws the whole page on it each
    // time. Without one the background is drawn here once and OnPaint only copies it.
    if (m_bProjectOpen) {
        m_drawBitmap.Create(cx, cy, 32);
        return;
    }
    try {
        // The background picture is the centre of a large resource picture.
        CImage picture;
        if (!LoadPngResource(kBackgroundResource, picture, false) || picture.IsNull())
            throw SetException("CStitchWnd::prepareBackGround", __LINE__, E_FAIL);
        if (!m_drawBitmap.Create(cx, cy, 32)) throw SetException("CStitchWnd::prepareBackGround", __LINE__, E_FAIL);
        CDC d(m_drawBitmap);
        d.FillSolidRect(Rect{0, 0, cx, cy}, kBlack);
        // A picture 1920 wide on a page 1200 wide is copied from x 360 on. The offsets stop at 0
        // for a picture smaller than the page.
        d.BitBlt(0, 0, cx, cy, picture, std::max(0, (picture.Width() - cx) / 2), std::max(0, (picture.Height() - cy) / 2));
    } catch (const CQivException& e) {
        // A failure here is not fatal: the bitmap stays null, and OnPaint fills the page with a
        // plain colour instead.
        LogException(e);
        m_drawDC.reset();
        m_drawBitmap.Destroy();
    }
}

// ---- painting ----

void CStitchWnd::OnPaint() {
    auto dc = BeginPaint();
    if (!dc) return;
    const Rect client = GetClientRect();
    m_drawDC.reset();  // a DC is kept only while drawing, so the picture can be copied out
    // Redraws the whole project page off screen. Without a project the bitmap already holds the
    // background from prepareBackGround and must not be drawn over.
    if (!m_drawBitmap.IsNull() && m_bProjectOpen) {
        CDC d(m_drawBitmap);
        d.FillSolidRect(client, kPageFill);
        d.FillSolidRect(GetPreviewRect(), kBlack);
        d.FillSolidRect(GetSourceRect(), kBlack);
        d.SetBkMode(TRANSPARENT);
        d.SetTextColor(kWhite);
        // The caption strip is also A's name line, whose name stands at its bottom: the caption
        // keeps to the strip's top so that the two never cover each other.
        DrawUIText(d, resources::LoadResString(1196), m_rcCaption, DT_SINGLELINE | DT_TOP | DT_CENTER | DT_WORD_ELLIPSIS, 10, 0);
        DrawUIText(d, FileNameOf(m_srcA.path), m_srcA.nameLine, DT_SINGLELINE | DT_BOTTOM | DT_CENTER | DT_WORD_ELLIPSIS, 0, 0);
        DrawUIText(d, FileNameOf(m_srcB.path), m_srcB.nameLine, DT_SINGLELINE | DT_BOTTOM | DT_CENTER | DT_WORD_ELLIPSIS, 0, 0);
        const Rect p = GetPreviewRect();
        DrawUIText(d, resources::LoadResString(1197), Rect{p.left, p.top, p.right, p.top + 30}, kLine | DT_CENTER, 10, 0);
        if (m_bVideo) {
            const std::string frameFormat = resources::LoadResString(1195);
            for (int row = 0; row < 2; ++row) {
                StitchSource_t& source = Source(row);
                d.SetTextColor(kWhite);
                DrawUIText(d, FileNameOf(source.path), source.timeLine1, kLine | DT_LEFT, 1, 0);
                d.FillSolidRect(source.timeLine2, kLabelFill);
                d.FillSolidRect(source.timeLine3, kLabelFill);
                d.SetTextColor(kBlack);
                DrawUIText(d, source.startTimeText, source.timeLine2, kLine | DT_CENTER, 0, 0);
                char frame[64];
                // Frames are counted from 0 inside and from 1 for the user, so startFrame 0 shows
                // as 1. String 1195 serves as the format and must take exactly one int.
                std::snprintf(frame, sizeof frame, frameFormat.c_str(), static_cast<int>(source.startFrame + 1));
                DrawUIText(d, frame, source.timeLine3, kLine | DT_CENTER, 0, 0);
            }
            // The times appear only when a total is known.
            if (m_nTotalTime > 0) {
                d.SetTextColor(kWhite);
                DrawUIText(d, FormatSeconds(m_nCurrentTime), m_rcCurrentTime, kLine | DT_LEFT, 1, 0);
                DrawUIText(d, FormatSeconds(m_nTotalTime), m_rcTotalTime, kLine | DT_RIGHT, 1, 0);
            }
        }
    }
    if (!m_drawBitmap.IsNull()) {
        // Copies just the part that needs painting, or the whole client area if none is given.
        const Rect area = PaintRect().IsEmpty() ? client : PaintRect();
        dc->BitBlt(area.left, area.top, area.Width(), area.Height(), m_drawBitmap, area.left, area.top);
    } else {
        dc->FillSolidRect(client, RGB(0x18, 0x18, 0x18));
    }
    // The strips draw themselves after the page has been copied, and only for videos.
    if (m_bProjectOpen && m_bVideo) {
        m_srcA.strip.Render();
        m_srcB.strip.Render();
    }
}

CImage CStitchWnd::Screenshot() {
    // Carries out any pending painting first, so that the picture shows the current state.
    UpdateWindow();
    CImage shot = Snapshot();
    // Windows carry no alpha; the grab leaves the page's own pixels at 0.
    for (int y = 0; y < shot.Height(); ++y)
        for (int x = 0; x < shot.Width(); ++x) {
            platform::ui::Bgra p = shot.GetPixel(x, y);
            p.a = 255;
            shot.SetPixel(x, y, p);
        }
    return shot;
}

// ---- showing and hiding ----

void CStitchWnd::ShowControls() {
    // Shows everything that belongs to an open project. The lock, the seek bars and the strips
    // follow m_bVideo, so for a photo pair this call hides them.
    for (CStitchViewWnd& view : m_views) view.ShowWindow(true);
    for (Button b : {kFileMenu, kFullScreen, kReset, kCalibration, kExport, kEffect}) m_buttons[b].ShowWindow(true);
    for (CRadioButton& radio : m_radios) radio.ShowWindow(true);
    m_buttons[kLock].ShowWindow(m_bVideo);
    m_sbPreview.ShowWindow(m_bVideo);
    for (int row = 0; row < 2; ++row) {
        Source(row).stripWnd.ShowWindow(m_bVideo);
        Source(row).seekBar.ShowWindow(m_bVideo);
    }
    m_buttons[kAudioSync].ShowWindow(m_bVideo && m_bAudioSync);
    // Empties the strips and returns their selection to 0, so no thumbnails of an earlier pair
    // remain.
    for (int row = 0; row < 2; ++row) {
        CFilmStripCtrl& strip = Source(row).strip;
        strip.ClearImages();
        strip.SetSelection(0, 0.0f);
    }
}

// With fullScreen set the preview stays visible, since it is what fills the screen. The two open
// buttons are not touched here; Activate shows them itself when no project is open.
void CStitchWnd::HideControls(bool fullScreen) {
    m_views[1].ShowWindow(false);
    m_views[2].ShowWindow(false);
    if (!fullScreen) m_views[0].ShowWindow(false);
    for (Button b : {kFileMenu, kFullScreen, kReset, kCalibration, kExport, kEffect, kLock, kAudioSync})
        m_buttons[b].ShowWindow(false);
    m_sbPreview.ShowWindow(false);
    for (CRadioButton& radio : m_radios) radio.ShowWindow(false);
    for (int row = 0; row < 2; ++row) {
        Source(row).stripWnd.ShowWindow(false);
        Source(row).seekBar.ShowWindow(false);
    }
}

// ---- activation and closing ----

void CStitchWnd::Activate(bool shown) {
    if (!shown) {
        DragAcceptFiles(false);
        // Full screen ends before the project closes, so the page is back in its normal state when
        // it is hidden.
        if (m_bFullScreen) SetFullScreen(false);
        CloseProject();
        return;
    }
    // Every control's visibility follows the page's state.
    if (m_bProjectOpen) {
        ShowControls();
    } else {
        HideControls(false);
        m_buttons[kOpenFiles].ShowWindow(true);
        m_buttons[kOpenProject].ShowWindow(true);
    }
    // The preview becomes the render thread's window before the source views and the render size
    // are sent.
    if (m_views[0].IsWindow()) CRenderThread::SetWindow(&m_views[0], [](int, void*) {}, this);
    SetupSubViews();
    if (m_bProjectOpen) {
        OpenSources(m_srcA.path, m_srcB.path);
        m_sbPreview.SetPos(0);
    }
    stitch_render::Post(RTM_SET_NARROW_SEAM, 0);
    int32_t large = 1;
    // The number itself travels in the pointer parameter; it is no address and must not be
    // dereferenced.
    stitch_render::Send(RTM_RESIZE_DECODE_QUEUE, reinterpret_cast<void*>(static_cast<uintptr_t>(large)));
    DragAcceptFiles(true);
    const Rect client = GetClientRect();
    // Needed even when the size is unchanged, because Layout skipped every change that came while
    // the page was hidden.
    Layout(client.Width(), client.Height());
}

bool CStitchWnd::Close() {
    // The source is let go first, so that the stills deleted below are less likely to be in use.
    m_pAccessor->CloseFile();
    std::string first, second;
    GetTempStillPaths(&first, &second);
    // With an error code exists does not throw; a failed query counts as no file.
    std::error_code ec;
    if (std::filesystem::exists(first, ec)) {
        // Tries up to ten times, 200 ms apart, but only while the file is busy; any other error
        // ends the loop at once. errno is read straight after remove, before a log call can change
        // it.
        for (int attempt = 1; attempt <= 10; ++attempt) {
            if (std::remove(first.c_str()) == 0) break;
            // A file still open elsewhere; POSIX reports that as busy.
            if (errno != EBUSY && errno != ETXTBSY) break;
            LogPrint(1, "CStitchWnd::Close", __LINE__, "Retry:%d\n", attempt);
            platform::SleepMs(200);
        }
    }
    // The second still gets one try and its result is ignored; Close reports true in any case.
    if (std::filesystem::exists(second, ec)) std::remove(second.c_str());
    return true;
}

void CStitchWnd::OnDestroy() {
    // The views take themselves back from the render thread as they go with the page.
    // The dialogs are the page's own windows: they may have gone with it already.
    m_pCalibDlg.Close();
    m_pEffectDlg.Close();
    ReleaseTiles();
    // The window is destroyed before its object is dropped.
    if (m_pProcessing) m_pProcessing->DestroyWindow();
    m_pProcessing.reset();
    m_drawDC.reset();
}

// ---- commands and dialogs ----

void CStitchWnd::OnCommand(int id) {
    switch (id) {
    case IDC_OPEN_FILES: OnOpenFiles(nullptr, nullptr); break;
    case IDC_OPEN_PROJECT: OnOpenProjectCommand(); break;
    case IDC_AUDIO_SYNC: OnAudioSync(); break;
    case IDC_EXPORT: OnExport(); break;
    case IDC_RESET: stitch_render::Post(RTM_RESET_VIEW); break;
    case IDC_FILE_MENU: {
        const Rect button = m_buttons[kFileMenu].GetWindowRect();
        // GetWindowRect gives screen coordinates, so the menu opens right below the button. The
        // pick arrives later as WM_STITCH_MENU.
        m_pMenu->ShowAt(Point{button.left, button.bottom});
        break;
    }
    case IDC_FRONT_BACK: SetViewDir(true); break;
    case IDC_UP_DOWN: SetViewDir(false); break;
    case IDC_ROTATION: ToggleRotation(); break;
    case IDC_LITTLE_PLANET: ToggleLittlePlanet(); break;
    case IDC_FULL_SCREEN: SetFullScreen(true); break;
    case IDC_LOCK:
        m_bLock = !m_bLock;
        m_buttons[kLock].SetImages(m_bLock ? CBmpButton::Param_t{"", 341, 342, 342} : CBmpButton::Param_t{"", 343, 344, 344});
        break;
    case IDC_CALIBRATION:
        // The calibration and effect dialogs exclude each other: either opens only when neither is
        // up and a project is open.
        if (!m_pCalibDlg && !m_pEffectDlg && m_bProjectOpen) {
            m_pCalibDlg.Adopt(new CStchCalibDlg(
                {m_srcA.path, m_srcB.path}, m_lensCalib,
                [](StchLensCalib_t* result, void* context) {
                    auto* page = static_cast<CStitchWnd*>(context);
                    // The array passes to the page with the message. If the message cannot be
                    // posted nobody else would free it, so that happens here.
                    if (!page->PostMessage(WM_STITCH_CALIB_CLOSED, reinterpret_cast<WPARAM>(result), 0)) delete[] result;
                },
                this, this));
        }
        break;
    case IDC_EFFECT:
        if (!m_pEffectDlg && !m_pCalibDlg && m_bProjectOpen) {
            // Owned by the page, so that in full screen it stays above the page's own window.
            m_pEffectDlg.Adopt(new CStitchEffectDlg(
                m_effect, this,
                [](const StitchEffectParam_t* result, void* owner) {
                    auto* page = static_cast<CStitchWnd*>(owner);
                    // The dialog lends its result as const, so the page posts a copy of its own. A
                    // null result travels on as null and means no change.
                    auto* copy = result ? new StitchEffectParam_t(*result) : nullptr;
                    if (!page->PostMessage(WM_STITCH_EFFECT_CLOSED, reinterpret_cast<WPARAM>(copy), 1)) delete copy;
                },
                this));
        }
        break;
    default: break;
    }
}

void CStitchWnd::OnCalibClosed(StchLensCalib_t* result) {
    // The dialog is forgotten before the null check, so that a cancelled one does not keep the
    // next from opening.
    m_pCalibDlg.Forget();
    if (!result) return;
    // The page's own calibration is refreshed from the project when a pair or project opens.
    for (int row = 0; row < 2; ++row) {
        InputFileData_t& input = m_project.input[row];
        SetRational(input.rollAngle, result[row].roll);
        SetRational(input.centerOffsetX, result[row].centerX);
        SetRational(input.centerOffsetY, result[row].centerY);
        SetRational(input.radiusCoefficient, result[row].radius);
    }
    delete[] result;
}

void CStitchWnd::OnEffectClosed(StitchEffectParam_t* result) {
    // As with calibration, this comes first so that a cancelled dialog also frees the way for the
    // next.
    m_pEffectDlg.Forget();
    if (!result) return;
    m_effect = *result;
    Effect_t& effect = m_project.effect;
    // Only sharpness can be switched off: level -1 is stored as {0, -1}, while level 3 becomes {1,
    // 3}. The other three always have 1 in front.
    effect.sharpness = {static_cast<int16_t>(result->sharpness.level != -1 ? 1 : 0), static_cast<int16_t>(result->sharpness.level)};
    effect.contrast = {1, static_cast<int16_t>(result->contrast.level)};
    effect.brightness = {1, static_cast<int16_t>(result->brightness.level)};
    effect.saturation = {1, static_cast<int16_t>(result->saturation.level)};
    effect.stitchPosition = SRATIONAL_t(result->position[0], result->position[1]);
    effect.effectFlag = 1;
    delete result;
}

LRESULT CStitchWnd::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        // The base class sets the window up before the page adds its children; -1 cancels the
        // creation.
        const LRESULT base = CTabChildWnd::WindowProc(message, wParam, lParam);
        if (base == -1) return -1;
        return OnCreate();
    }
    // Breaks rather than returns, so the base class gets the message too.
    case WM_DESTROY: OnDestroy(); break;
    case WM_PAINT: OnPaint(); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_CLOSE:
        // Closed by the window system while full screen: back into the tab strip, not gone.
        if (m_bFullScreen) SetFullScreen(false);
        return 0;
    case WM_COMMAND: OnCommand(LOWORD(wParam)); return 0;
    case WM_SEEKBAR_POS:
    case WM_SEEKBAR_TRIM_START:
    case WM_SEEKBAR_TRIM_END:
        // lParam packs two 16-bit values, the low word first.
        OnSeekBar(message, static_cast<int>(wParam), LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam)));
        return 0;
    case WM_STITCH_HOLDER_READY: return 0;
    case WM_STITCH_INPUTS_REPLY: {
        auto* reply = reinterpret_cast<StitchInputsResult_t*>(wParam);
        // The reply is freed right after the handler, so a handler must copy what it wants to
        // keep. The same holds for the other replies below.
        if (reply) OnInputsReply(reply);
        FreeReplyObject(reply);
        return 0;
    }
    case WM_STITCH_OFFSETS_REPLY: {
        auto* reply = reinterpret_cast<StitchOffsetsResult_t*>(wParam);
        if (reply) OnOffsetsReply(reply);
        FreeReplyObject(reply);
        return 0;
    }
    case WM_STITCH_SEEK_REPLY:
        // Unlike the input and offset handlers, this one and OnAudioSyncReply are called even when
        // the reply is null.
        OnSeekReply(reinterpret_cast<void*>(wParam));
        FreeReplyObject(reinterpret_cast<void*>(wParam));
        return 0;
    case WM_STITCH_AUDIO_SYNC_REPLY:
        OnAudioSyncReply(reinterpret_cast<AudioSyncResult_t*>(wParam));
        FreeReplyObject(reinterpret_cast<void*>(wParam));
        return 0;
    case WM_STITCH_FS_FRAME: {
        auto* notice = reinterpret_cast<FsFrameNotify_t*>(wParam);
        if (notice) OnFsFrame(notice);
        FreeReplyObject(notice);
        return 0;
    }
    case WM_STITCH_STRIP_HOVER: OnStripHover(wParam, lParam); return 0;
    case WM_STITCH_STRIP_CHUNK: {
        auto* record = reinterpret_cast<CStitchWnd::StripChunk_t*>(lParam);
        if (record && m_bVideo) {
            if (wParam == 1) m_pAccessor->FsNextChunk(record->row, record->frame);
            else m_pAccessor->FsPrevChunk(record->row, record->frame);
        }
        // Freed for photo pages too, where the request itself is ignored.
        delete record;
        return 0;
    }
    case WM_STITCH_STRIP_SEEK:
        if (m_bVideo) {
            const auto packed = static_cast<uint32_t>(static_cast<uintptr_t>(lParam));
            // Two 16-bit values share lParam: 0x00020005 gives 5 and then 2.
            m_pAccessor->FsSeekTime(static_cast<int32_t>(wParam), static_cast<uint16_t>(packed & 0xFFFF), static_cast<uint16_t>(packed >> 16));
        }
        return 0;
    case WM_STITCH_STRIP_OFFSET: {
        auto* record = reinterpret_cast<FilmStripSelection_t*>(wParam);
        if (record && m_bVideo) {
            // Only the low 32 bits hold the row, read as signed: 0xFFFFFFFF becomes -1 and fails
            // the test below.
            const int row = static_cast<int32_t>(static_cast<uint32_t>(record->row & 0xFFFFFFFF));
            if (row == 0 || row == 1) {
                StitchOffsets_t offsets{};
                Fraction64_t& place = row == 0 ? offsets.offset0 : offsets.offset1;
                // The start is given as a fraction, the chosen frame over the source's frame
                // count; the other row's entry keeps its zeroed value.
                place = {record->frame, static_cast<int64_t>(Source(row).info.frameCount)};
                // The project takes the new start only if the request was accepted, so the two do
                // not drift apart.
                if (m_pAccessor->StitchSetStartOffset(offsets)) {
                    const int64_t pair[2] = {place.num, place.den};
                    SetRational(m_project.input[row].startOffset, pair);
                }
            }
        }
        delete record;
        return 0;
    }
    case WM_STITCH_STRIP_FIRST_FRAME: {
        auto* frame = reinterpret_cast<int64_t*>(lParam);
        if (frame) LogPrint(1, "CStitchWnd::OnFsNotify1stFrame", __LINE__, "1stFrm:%lld\n", static_cast<long long>(*frame));
        delete frame;
        return 0;
    }
    case WM_STITCH_MENU: OnMenu(static_cast<int>(wParam)); return 0;
    case WM_STITCH_TILE: OnTile(static_cast<int>(wParam), lParam); return 0;
    case WM_STITCH_CACHE_REFUSED:
        // Taking the name out empties m_cacheRefused, so a second message would show nothing.
        if (!m_cacheRefused.empty()) showWarning(NamedWarning(kCacheRefusedText, std::exchange(m_cacheRefused, {})));
        return 0;
    case WM_DROPFILES: OnDropFiles(static_cast<uintptr_t>(wParam)); return 0;
    // The GET_X and GET_Y macros keep the sign, which matters for drags that go beyond the
    // window's left or top edge.
    case WM_LBUTTONDOWN: OnLButtonDown(Point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return 0;
    case WM_MOUSEMOVE: OnMouseMove(static_cast<uint32_t>(wParam), Point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return 0;
    case WM_LBUTTONUP: OnLButtonUp(Point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return 0;
    case WM_KEYDOWN:
        // Escape leaves full screen, as the Recover tile does.
        if (wParam == VK_ESCAPE && m_bFullScreen) {
            SetFullScreen(false);
            return 0;
        }
        break;
    case WM_MOUSEWHEEL:
        // The cast keeps the wheel's direction: a high word of 0xFF88 is -120 and not 65416.
        OnMouseWheel(static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(wParam))), Point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    // The handler becomes the owner of the record, so nothing is freed here; the effect message
    // works the same way.
    case WM_STITCH_CALIB_CLOSED: OnCalibClosed(reinterpret_cast<StchLensCalib_t*>(wParam)); return 0;
    case WM_STITCH_EFFECT_CLOSED: OnEffectClosed(reinterpret_cast<StitchEffectParam_t*>(wParam)); return 0;
    default: break;
    }
    return CTabChildWnd::WindowProc(message, wParam, lParam);
}

