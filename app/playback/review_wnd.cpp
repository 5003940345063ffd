/*
 * Runs the page as a switch between two panes that fill the same area. Requests arrive as posted
 * messages in WindowProc, and Open does the switching, keeping m_bShowViewer and m_nCurIndex in
 * step with what is shown. Disk work is finished within the handler, but camera work is only
 * started there: a static callback posts the answer back as another message, and the panes are
 * updated when that arrives. m_nSourceKind decides whether a record is opened as a disk or a
 * camera file.
 */
#include "app/playback/review_wnd.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/camera/file_info.h"
#include "app/camera/wifi_manager.h"
#include "app/playback/camera_answer_target.h"
#include "app/playback/multi_review_wnd.h"
#include "app/playback/render_calls.h"
#include "common/base/debug_log.h"

namespace {

// Panes start hidden at a token size; MovePanes gives them the client area and Open or
// OnShowWindow shows one.
platform::ui::CreateParams PaneParams(platform::ui::Window* parent, int id) {
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::Child;
    params.parent = parent;
    params.rect = Rect{0, 0, 10, 10};
    params.visible = false;
    params.control_id = id;
    return params;
}

}  // namespace

// The factory receives a page still under construction, with no browser yet, so it may keep the
// pointer but must not call the page through it.
CReviewWnd::CReviewWnd(std::unique_ptr<CReviewBrowserPane> browser, ViewerFactory makeViewer)
    : m_pViewer(makeViewer ? makeViewer(this) : std::make_unique<CSingleReviewWnd>(this)),
      m_pBrowser(browser ? std::move(browser) : std::make_unique<CMultiReviewWnd>()) {}

CReviewWnd::~CReviewWnd() {
    if (m_pBrowser) m_pBrowser->DestroyWindow();
    m_pBrowser.reset();
    if (m_pViewer) m_pViewer->DestroyWindow();
    m_pViewer.reset();
}

// The base class handles creation first; if it refuses with a non-zero result, no pane window is
// created.
int CReviewWnd::OnCreate(LPARAM lParam) {
    const LRESULT result = CTabChildWnd::WindowProc(WM_CREATE, 0, lParam);
    if (result != 0) return static_cast<int>(result);
    m_pViewer->CreateEx(PaneParams(this, kViewerId));
    m_pViewer->SetSourceKind(m_nSourceKind);
    m_pBrowser->CreateEx(PaneParams(this, kBrowserId));
    m_pBrowser->SetSourceKind(m_nSourceKind);
    return 0;
}

bool CReviewWnd::Close() {
    m_pViewer->Close();
    m_pBrowser->Close();
    return true;
}

void CReviewWnd::OnFrameMoved() { m_pViewer->OnFrameMoved(); }

void CReviewWnd::Activate(bool shown) {
    if (!shown) {
        // The page comes back with the browser; a movie must not play on unseen and unheard-of.
        m_pViewer->PausePlayback();
        Open(nullptr);
        return;
    }
    playback::PostRender(RTM_SET_NARROW_SEAM, 1);
    // The browser draws nothing through the renderer: the viewer takes it when a file is opened,
    // so that a page that only browses loads no graphics driver.
    if (m_bShowViewer) m_pViewer->AttachView();
    else m_pViewer->ReleaseView();
}

void CReviewWnd::OnFileCreated(const std::string& path) {
    if (!path.empty()) m_pBrowser->OnFileCreated(path);
}

void CReviewWnd::OnResize(int cx, int cy) {
    if (m_backDC) m_backDC->FillSolidRect(Rect{0, 0, cx, cy}, kBackColour);
    MovePanes();
}

void CReviewWnd::MovePanes() {
    const Rect client = GetClientRect();
    m_pBrowser->MoveWindow(client, true);
    m_pViewer->MoveWindow(client, true);
}

// A null record means the browser. On a hidden page both panes stay hidden, but m_bShowViewer is
// already set, so OnShowWindow later shows the right one and Activate attaches the view that was
// skipped here.
void CReviewWnd::Open(const reviewfileinfo::FileInfo_t* record) {
    m_bShowViewer = record != nullptr;
    const bool pageVisible = IsWindowVisible();
    if (record) {
        if (pageVisible && !m_pViewer->HoldsView()) m_pViewer->AttachView();
        m_pBrowser->ShowWindow(false);
        m_pViewer->ShowWindow(pageVisible);
        if (m_nSourceKind == 1) {
            m_pBrowser->CancelCameraLoads();
            m_pViewer->OpenCameraFile(record);
        } else {
            // The browser keeps the full path of a local file in every string of its record.
            m_pViewer->OpenFile(record->name.value_or(std::string()));
        }
    } else {
        // With -1 a neighbour request that arrives late does nothing.
        m_nCurIndex = -1;
        m_pViewer->ShowWindow(false);
        m_pBrowser->ShowWindow(pageVisible);
    }
    MovePanes();
}

// The index is stored before Open, because a null record makes Open reset it to -1.
void CReviewWnd::OnOpenFile(WPARAM index, LPARAM record) {
    m_nCurIndex = static_cast<int32_t>(index);
    Open(reinterpret_cast<const reviewfileinfo::FileInfo_t*>(record));
}

// The browser writes the new index straight into m_nCurIndex, so the next request steps on from
// the file opened here.
void CReviewWnd::OnNeighbourFile(WPARAM next) {
    if (m_nCurIndex == -1) return;
    const std::optional<std::string> path = m_pBrowser->GetNeighbourFile(&m_nCurIndex, next != 0);
    if (path) m_pViewer->OpenFile(*path);
}

bool CReviewWnd::DeleteLocalFile(const std::string& path) { return std::remove(path.c_str()) == 0; }

// Takes ownership, so the record is freed on every return. A disk file leaves the browser's list
// only once it is really deleted; a camera file waits for WM_REVIEW_CAMERA_DELETED.
void CReviewWnd::OnDelete(ReviewDelete_t* record) {
    std::unique_ptr<ReviewDelete_t> owned(record);
    if (!owned) return;
    if (owned->isLocal) {
        if (owned->path.empty()) return;
        if (DeleteLocalFile(owned->path)) {
            m_pBrowser->OnFileDeleted(owned->path);
            return;
        }
        // Told as the browser's own delete tells it; a file that is gone already needs no word.
        std::error_code error;
        // With an error_code, exists returns false instead of throwing when the path cannot be
        // examined, so that case stays silent too.
        if (std::filesystem::exists(owned->path, error)) showWarning(CMultiReviewWnd::NotDeletedWarning({owned->path}));
        return;
    }
    CameraDeleteFile(owned->dcfIndex);
}

intptr_t CReviewWnd::showWarning(const WarningParam_t& param) {
    CWarningDlg warning(param, this);
    return warning.DoModal();
}

int CReviewWnd::GetCameraProduct() {
    CWiFiManager manager;
    return manager.GetProduct();
}

// The manager is gone when this returns, so the answer cannot rely on it: it comes through the
// static callback and the target passed here.
bool CReviewWnd::CameraSetMode(int mode) {
    CWiFiManager manager;
    return manager.SetMode(mode, &CReviewWnd::_setModeCBR, CameraAnswerTarget(*this));
}

bool CReviewWnd::CameraDeleteFile(int dcfIndex) {
    CWiFiManager manager;
    const int indexes[1] = {dcfIndex};
    return manager.DeleteFiles(indexes, 1, &CReviewWnd::_deletedCBR, CameraAnswerTarget(*this));
}

// For the camera the panes are not told yet: they follow on WM_REVIEW_MODE_SET, once the mode
// change has answered. Product 1 is sent mode 4, products 0 and 2 mode 2, and -1 sends nothing.
void CReviewWnd::OnSourceKind(int kind) {
    m_nSourceKind = kind;
    if (kind == 1) {
        // The second generation plays its files back only in the video playback mode.
        const int product = GetCameraProduct();
        if (product >= 0) CameraSetMode(product == 1 ? 4 : 2);
        return;
    }
    m_pBrowser->SetSourceKind(kind);
    m_pViewer->SetSourceKind(m_nSourceKind);
}

void CReviewWnd::_setModeCBR(int result, void* target) {
    PostCameraAnswer(target, WM_REVIEW_MODE_SET, static_cast<WPARAM>(result));
}

void CReviewWnd::_deletedCBR(int result, void* target) {
    LogPrint(1, "CReviewWnd::_deletedCBR", __LINE__, "err:%d\n", result);
    PostCameraAnswer(target, WM_REVIEW_CAMERA_DELETED, static_cast<WPARAM>(result));
}

void CReviewWnd::OnShowWindow(bool shown) {
    if (shown) {
        platform::ui::Window* active = m_bShowViewer ? static_cast<platform::ui::Window*>(m_pViewer.get()) : m_pBrowser.get();
        platform::ui::Window* inactive = m_bShowViewer ? static_cast<platform::ui::Window*>(m_pBrowser.get()) : m_pViewer.get();
        // Hiding comes first so that the two panes are never visible together.
        inactive->ShowWindow(false);
        active->ShowWindow(true);
    } else {
        m_pBrowser->ShowWindow(false);
        m_pViewer->ShowWindow(false);
    }
}

void CReviewWnd::OnPaint() {
    if (!m_backDC) {
        BeginPaint();
        return;
    }
    m_backDC->FillSolidRect(GetClientRect(), kBackColour);
    PaintFromBackBuffer();
}

LRESULT CReviewWnd::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: return OnCreate(lParam);
    case WM_PAINT: OnPaint(); return 0;
    case WM_SHOWWINDOW: {
        const LRESULT result = CTabChildWnd::WindowProc(message, wParam, lParam);
        OnShowWindow(wParam != 0);
        return result;
    }
    case WM_REVIEW_OPEN: OnOpenFile(wParam, lParam); return 0;
    case WM_REVIEW_BACK: Open(nullptr); return 0;
    case WM_REVIEW_SOURCE: OnSourceKind(static_cast<int>(wParam)); return 0;
    case WM_REVIEW_NEIGHBOUR: OnNeighbourFile(wParam); return 0;
    case WM_REVIEW_FILE_CREATED: {
        std::unique_ptr<std::string> path(reinterpret_cast<std::string*>(wParam));
        if (path) m_pBrowser->OnFileCreated(*path);
        return 0;
    }
    case WM_REVIEW_DELETE: OnDelete(reinterpret_cast<ReviewDelete_t*>(wParam)); return 0;
    case WM_REVIEW_MODE_SET:
        // Passes on the present kind, not the one the mode change was for: if the browser went
        // back to disk meanwhile, both panes get 0.
        m_pBrowser->SetSourceKind(m_nSourceKind);
        m_pViewer->SetSourceKind(m_nSourceKind);
        return 0;
    // The answer does not say which file it was for, so the browser reads its whole list again.
    case WM_REVIEW_CAMERA_DELETED: m_pBrowser->OnFileDeleted(std::nullopt); return 0;
    default: break;
    }
    return CTabChildWnd::WindowProc(message, wParam, lParam);
}
