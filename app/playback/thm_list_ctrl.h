#pragma once
// The thumbnail grid of the Playback browser: one element per listed file, laid out in rows of
// equal cells with a caption line under each, filtered by file type and picture aspect, scrolled
// in half-row steps, with selection by click, Ctrl+click and rubber band, a hover veil, and
// double-clicks reported to the parent. The browser obtains the thumbnails and hands each in with
// SetThumbnail. UI thread only.
//
// The list keeps its scroll range and position itself and draws its vertical scroll bar (a child
// along its right edge, taking that strip from the cells while shown), which reports WM_VSCROLL
// with the usual SB_* codes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/ui_types.h"
#include "ui/v_scroll_bar.h"

// Posted to the parent: wParam the element's index, lParam its known-camera flag.
inline constexpr uint32_t WM_THMLIST_DBLCLK = WM_APP + 4;

class CThmListCtrl : public platform::ui::Window {
public:
    struct Element_t {
        int32_t state = 0;       // 0 not loaded, 1 thumbnail set, 2 none obtainable
        std::string folder;      // with its trailing '/'
        std::string name;        // base name
        std::string extension;   // without the dot
        std::unique_ptr<CImage> thumbnail;
        int32_t index = 0;       // always the element's position
        int32_t selected = 0;
        int32_t hidden = 0;
        int32_t knownCamera = 0;
        int32_t viewKind = -1;
        int32_t width = 0;
        int32_t height = 0;
        Rect rect;               // content coordinates; empty while hidden or not laid out
        void* itemData = nullptr;  // the caller's, not owned
    };
    using SelChangeCallback = void (*)(void* context);

    static constexpr int kCaptionBand = 28;
    static constexpr int kTopMargin = 10;

    CThmListCtrl();
    ~CThmListCtrl() override;

    virtual bool Create(uint32_t style, const Rect& rect, platform::ui::Window* parent, int id);
    virtual void SetSelChangeCallback(SelChangeCallback callback, void* context);
    virtual void SetCellSize(const Size* size);
    // 0 to 4; other values behave as 2 but are kept.
    virtual void SetThumbSize(int type);
    virtual void SetColumns(int columns);
    // key 0: the index; 1: the base name (byte order, case-sensitive). False when it failed.
    virtual bool Sort(int key, bool descending);
    // 0 all, 1 "mp4" only, 2 "jpg" only.
    virtual void SetTypeFilter(int filter);
    // 0 all, 1 2:1, 2 16:9, 3 4:3, 4 1:1, 5 16:9 4:3 and 3:2; files without a size always show.
    virtual void SetAspectFilter(int filter);
    // The index of the new element; -1 when the list is full.
    virtual int AddLocalFile(const std::string& path, void* data);
    virtual int AddCameraFile(const std::string& path, void* data);
    virtual int GetCount() const { return static_cast<int>(m_elements.size()); }
    virtual bool GetItemData(int index, void** data) const;
    // Takes the image (null: none obtainable). False for an index out of range (the image is
    // then deleted).
    virtual bool SetThumbnail(int index, CImage* image);
    virtual bool RemoveAt(int index);
    virtual bool RemoveSelected();
    virtual void RemoveAll();
    virtual int GetSelectedCount() const;
    virtual int GetSelectedPaths(std::vector<std::string>* paths) const;
    virtual int GetSelectedItemData(std::vector<void*>* data) const;
    virtual int GetSelectedIndexes(std::vector<unsigned>* indexes) const;
    virtual int GetSelectedPositions(std::vector<unsigned>* positions) const;
    virtual int GetPendingIndexes(std::vector<unsigned>* indexes) const;
    virtual void Refresh();
    // First element with that path (ignoring case); -1 when none.
    virtual int FindPath(const std::string& path) const;
    // False (nothing changed) when the window is too small to lay out.
    virtual bool Relayout(bool reset);

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // Inspection.
    const Element_t* GetElement(int index) const;
    Rect GetScrolledRect(int index) const;
    int GetRows() const { return m_nRows; }
    int GetColumns() const { return m_nColumns; }
    int GetContentHeight() const { return m_nContentHeight; }
    int GetHoverIndex() const { return m_nHover; }
    int GetScrollPos() const { return m_nScrollPos; }
    int GetScrollMax() const { return m_nScrollMax; }
    bool IsScrollBarShown() const { return m_bScrollShown; }
    CVScrollBar& GetScrollBar() { return m_scrollBar; }
    int GetScrollUnit() const { return (m_cellSize.cy + kCaptionBand) / 2; }
    Size GetCellSize() const { return m_cellSize; }
    int GetThumbSizeType() const { return m_nSizeType; }
    bool IsSelecting() const { return m_bSelecting; }

protected:
    static std::string PathOf(const Element_t& element);
    bool Passes(const Element_t& element) const;
    int HitTest(Point client) const;
    void LoadBadges(int type);
    void OnPaint();
    void OnSize(int cx, int cy);
    void OnLButtonDown(WPARAM flags, Point point);
    void OnMouseMove(WPARAM flags, Point point);
    void OnLButtonUp();
    void OnLButtonDblClk(Point point);
    void OnMouseWheel(int delta);
    void OnVScroll(int code, int position);
    void SetScrollPos(int position);
    void QuickSort(int key, bool descending, int low, int high);
    int Append(const std::string& path, bool camera, void* data);
    void Renumber();
    // Lays the visible elements out in rows across width pixels; the number laid out.
    int layoutCells(int width);
    // Shows, places and sets the scroll bar after a layout.
    void placeScrollBar();

    Size m_cellSize{0, 0};
    Point m_dragStart{0, 0};
    Point m_current{0, 0};
    int m_nRows = 0;
    int m_nColumns = 0;
    int m_nContentHeight = 0;
    int m_nHover = -1;
    int m_nTypeFilter = 0;
    int m_nAspectFilter = 0;
    bool m_bSelecting = false;
    CImage m_backBitmap;
    std::unique_ptr<CDC> m_backDC;
    std::vector<std::unique_ptr<Element_t>> m_elements;
    CImage m_badgeMovie;
    CImage m_badgeMovie360;
    CImage m_badgePhoto360;
    CImage m_wash;
    SelChangeCallback m_pfnSelChange = nullptr;
    void* m_pSelChangeContext = nullptr;
    int m_nSizeType = 2;
    int m_nScrollPos = 0;
    int m_nScrollMax = 0;
    bool m_bScrollShown = false;
    CVScrollBar m_scrollBar;
};
