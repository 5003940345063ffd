#pragma once
// The report list of the program's file lists: rows of texts under column headings, each row
// carrying a pointer to the owner's record of it. Rows whose record reports a problem are drawn in
// red. Files dropped on the list are passed on to the parent, which reads and releases them.
// UI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/ui_types.h"

// Custom-draw stages and results (Windows' values).
inline constexpr uint32_t CDDS_PREPAINT = 0x00000001;
inline constexpr uint32_t CDDS_ITEMPREPAINT = 0x00010001;
inline constexpr uint32_t CDRF_DODEFAULT = 0x00000000;
inline constexpr uint32_t CDRF_NOTIFYITEMDRAW = 0x00000020;

// WM_NOTIFY code sent to the parent (NMHDR only) when the user changed the selection.
inline constexpr uint32_t LVN_ITEMCHANGED = static_cast<uint32_t>(-101);

class CCustomListCtrl : public platform::ui::Window {
public:
    // The start of the owner's record of a row: owners derive their records from it and keep them
    // alive while the row shows them. A state of 0 means usable; bit 3 (8) alone is no problem.
    struct ItemRecord_t {
        std::string path;
        uint32_t state = 0;
    };

    // One stage of drawing: at CDDS_ITEMPREPAINT `item` and `record` name the row, and the text
    // colours may be changed for it.
    struct CustomDraw_t {
        uint32_t draw_stage = CDDS_PREPAINT;
        int item = -1;
        const ItemRecord_t* record = nullptr;
        COLORREF text_colour = 0;
        COLORREF text_bk_colour = 0;
    };

    static constexpr int kRowHeight = 20;
    static constexpr int kHeaderHeight = 20;
    static constexpr COLORREF kProblemTextColour = RGB(0xFF, 0, 0);

    CCustomListCtrl() = default;
    ~CCustomListCtrl() override;

    // Creates the list as a child window that accepts dropped files. style: WS_VISIBLE, WS_DISABLED.
    virtual bool Create(uint32_t style, const Rect& rect, platform::ui::Window* parent, int id);
    // Asks for item stages at CDDS_PREPAINT; at an item's stage paints the text of a row whose
    // record has a state bit other than 8 in kProblemTextColour. Returns CDRF_* flags.
    virtual uint32_t OnCustomDraw(CustomDraw_t& draw);

    // Inserts a column before `index` (past the end: at the end); its index.
    int InsertColumn(int index, const std::string& heading, int width);
    int GetColumnCount() const { return static_cast<int>(m_columns.size()); }
    // Inserts a row with the text of its first column; its index.
    int InsertItem(int index, const std::string& text);
    bool SetItemText(int item, int column, const std::string& text);
    std::string GetItemText(int item, int column) const;  // empty for a bad index
    bool SetItemData(int item, const ItemRecord_t* record);
    const ItemRecord_t* GetItemData(int item) const;  // null for a bad index
    bool DeleteItem(int item);
    void DeleteAllItems();
    int GetItemCount() const { return static_cast<int>(m_rows.size()); }

    bool SetItemSelected(int item, bool selected);
    bool IsItemSelected(int item) const;
    std::vector<int> GetSelectedItems() const;
    int GetTopIndex() const { return m_nTopIndex; }
    // The client rectangle of a row (empty for a bad index; may lie outside the client area).
    Rect GetItemRect(int item) const;
    // The row under a client point, or -1.
    int HitTest(Point client) const;
    // The text colour a row is drawn in, by the custom drawing.
    COLORREF GetItemTextColor(int item);

    void SetBkColor(COLORREF colour);
    void SetTextColor(COLORREF colour);
    void SetTextBkColor(COLORREF colour);

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

protected:
    struct Column {
        std::string heading;
        int width = 0;
    };
    struct Row {
        std::vector<std::string> texts;
        const ItemRecord_t* record = nullptr;
        bool selected = false;
    };

    void Paint();
    void OnLButtonDown(uint32_t flags, Point point);
    void ScrollTo(int top);
    int VisibleRows() const;
    void NotifySelectionChanged();

    std::vector<Column> m_columns;
    std::vector<Row> m_rows;
    int m_nTopIndex = 0;
    COLORREF m_crBk = RGB(0x28, 0x28, 0x28);
    COLORREF m_crText = RGB(0xFF, 0xFF, 0xFF);
    COLORREF m_crTextBk = RGB(0x28, 0x28, 0x28);
};
