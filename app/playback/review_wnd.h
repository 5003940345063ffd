#pragma once
// The Playback tab page: the file browser and the viewer fill it, one of them visible at a time.
// The page passes a file from the browser to the viewer, carries out what the viewer asks of it
// (back, previous and next file, deletes, newly written files) and switches a connected camera
// into its playback mode when the browser turns to the camera's files. A disk file the file system
// keeps when the viewer deletes it is named in an error message, as the browser's delete names it.
// UI thread only; the camera link's completion callbacks only post to it.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/playback/review_browser_pane.h"
#include "app/playback/review_messages.h"
#include "app/playback/single_review_wnd.h"
#include "app/page/tab_child_wnd.h"
#include "ui/warning_dlg.h"

namespace reviewfileinfo {
struct FileInfo_t;
}

class CReviewWnd : public CTabChildWnd {
public:
    static constexpr int kViewerId = 2100;
    static constexpr int kBrowserId = 2098;
    static constexpr COLORREF kBackColour = RGB(0x5B, 0x5B, 0x5B);

    using ViewerFactory = std::function<std::unique_ptr<CSingleReviewWnd>(CReviewWnd* page)>;

    // Without arguments: the empty browser pane and the real viewer. The browser is the seam for
    // the thumbnail browser; the factory lets a caller give the viewer a subclass.
    explicit CReviewWnd(std::unique_ptr<CReviewBrowserPane> browser = nullptr, ViewerFactory makeViewer = {});
    // Destroys the browser, then the viewer.
    ~CReviewWnd() override;

    // Tab-page operations.
    bool Close() override;
    void OnFrameMoved() override;
    void Activate(bool shown) override;
    void OnFileCreated(const std::string& path) override;
    void OnResize(int cx, int cy) override;
    // Shows the viewer with the record's file (the record stays the caller's), or the browser
    // without one.
    virtual void Open(const reviewfileinfo::FileInfo_t* record);

    // Camera-link completions; run on the link's thread and only post. target: CameraAnswerTarget
    // of the page.
    static void _setModeCBR(int result, void* target);
    static void _deletedCBR(int result, void* target);

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    bool IsShowingViewer() const { return m_bShowViewer != 0; }
    int GetCurrentIndex() const { return m_nCurIndex; }
    int GetSourceKind() const { return m_nSourceKind; }
    CSingleReviewWnd& GetViewer() { return *m_pViewer; }
    CReviewBrowserPane& GetBrowser() { return *m_pBrowser; }

protected:
    // The camera link, each through a connection facade held for the call: the connected
    // camera's generation (0, 1, 2; -1 none), a mode change and a one-file delete, which answer
    // false without a camera (nothing is called back then).
    virtual int GetCameraProduct();
    virtual bool CameraSetMode(int mode);
    virtual bool CameraDeleteFile(int dcfIndex);
    // Deletes a file on disk; false when it could not be deleted.
    virtual bool DeleteLocalFile(const std::string& path);
    // A message box over the page; returns the button chosen.
    virtual intptr_t showWarning(const WarningParam_t& param);

private:
    int OnCreate(LPARAM lParam);
    void OnOpenFile(WPARAM index, LPARAM record);
    void OnNeighbourFile(WPARAM next);
    void OnDelete(ReviewDelete_t* record);
    void OnSourceKind(int kind);
    void OnShowWindow(bool shown);
    void OnPaint();
    void MovePanes();

    int32_t m_bShowViewer = 0;
    std::unique_ptr<CSingleReviewWnd> m_pViewer;
    std::unique_ptr<CReviewBrowserPane> m_pBrowser;
    int32_t m_nCurIndex = -1;
    int32_t m_nSourceKind = 0;
};
