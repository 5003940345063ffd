#pragma once
// The dark owner-drawn drop-down list of the program's windows. Filled and read like a standard
// combo box, through the operations below or the CB_* messages. The parent hears, as WM_COMMAND
// (MAKEWPARAM(id, code), own handle): CBN_DROPDOWN before the list opens, CBN_CLOSEUP when it
// closes, then CBN_SELCHANGE when the user's choice changed the selection (also by the arrow keys
// on the closed box). Choices made through SetCurSel are silent. Every item
// is drawn by DrawItem, the closed box's row with ODS_COMBOBOXEDIT. UI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/ui_types.h"

// Combo-box messages (Windows' values). Texts travel as const char* (UTF-8) in lParam.
inline constexpr uint32_t CB_ADDSTRING = 0x0143;       // lParam text -> index
inline constexpr uint32_t CB_DELETESTRING = 0x0144;    // wParam index -> count left
inline constexpr uint32_t CB_GETCOUNT = 0x0146;
inline constexpr uint32_t CB_GETCURSEL = 0x0147;
inline constexpr uint32_t CB_INSERTSTRING = 0x014A;    // wParam index (-1: end), lParam text -> index
inline constexpr uint32_t CB_RESETCONTENT = 0x014B;
inline constexpr uint32_t CB_SETCURSEL = 0x014E;       // wParam index (-1: none) -> index
inline constexpr uint32_t CB_SHOWDROPDOWN = 0x014F;    // wParam open or close
inline constexpr uint32_t CB_GETITEMDATA = 0x0150;     // wParam index
inline constexpr uint32_t CB_SETITEMDATA = 0x0151;     // wParam index, lParam data
inline constexpr uint32_t CB_GETDROPPEDSTATE = 0x0157;
inline constexpr LRESULT CB_ERR = -1;

// Notification codes (high word of WM_COMMAND's wParam).
inline constexpr uint32_t CBN_SELCHANGE = 1;
inline constexpr uint32_t CBN_DROPDOWN = 7;
inline constexpr uint32_t CBN_CLOSEUP = 8;

// Style bits of the combo box.
inline constexpr uint32_t CBS_DROPDOWNLIST = 0x0003;
inline constexpr uint32_t CBS_OWNERDRAWFIXED = 0x0010;
inline constexpr uint32_t CBS_HASSTRINGS = 0x0200;

inline constexpr uint32_t ODT_COMBOBOX = 3;
inline constexpr uint32_t ODS_COMBOBOXEDIT = 0x1000;

class CCustomCB : public platform::ui::Window {
public:
    // What DrawItem paints: one row of the open list, or the closed box's row.
    struct DrawItem_t {
        uint32_t ctl_type = ODT_COMBOBOX;
        int ctl_id = 0;
        int item_id = -1;         // -1: no item (the closed box with nothing selected)
        uint32_t item_state = 0;  // ODS_SELECTED, ODS_DISABLED, ODS_FOCUS, ODS_COMBOBOXEDIT
        CDC* dc = nullptr;
        Rect item_rect;
    };

    // Rows shown at most in the open list; the wheel scrolls through longer lists.
    static constexpr int kMaxVisibleRows = 12;
    // Width of the drop button at the right end of the closed box.
    static constexpr int kDropButtonWidth = 18;

    CCustomCB();
    ~CCustomCB() override;

    // Creates the closed box as a child window. style: WS_VISIBLE, WS_DISABLED; the owner-drawn
    // fixed-height drop-down list style is always used.
    virtual bool Create(uint32_t style, const Rect& rect, platform::ui::Window* parent, int id);
    // Paints one item (see DrawItem_t).
    virtual void DrawItem(const DrawItem_t& info);
    // Height of every item in pixels.
    virtual int MeasureItem() const { return 20; }

    int AddString(const std::string& text);
    // Inserts before `index` (-1 or past the end: at the end); the index of the new item.
    int InsertString(int index, const std::string& text);
    // The number of items left, or CB_ERR for a bad index.
    int DeleteString(int index);
    void ResetContent();
    int GetCount() const { return static_cast<int>(m_items.size()); }
    int GetCurSel() const { return m_nCurSel; }
    // Selects an item (-1 for none); CB_ERR, and no selection, for an index out of range.
    int SetCurSel(int index);
    std::string GetLBText(int index) const;  // empty for a bad index
    // CB_ERR for a bad index.
    int SetItemData(int index, uintptr_t data);
    uintptr_t GetItemData(int index) const;  // CB_ERR as uintptr_t for a bad index
    void ShowDropDown(bool show);
    bool GetDroppedState() const;
    // The open list's window (for tests and owners that place it); null before creation.
    platform::ui::Window* GetDropList() const;
    // The first row shown in the open list.
    int GetTopIndex() const { return m_nTopIndex; }

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    class DropList;
    friend class DropList;

    struct Item {
        std::string text;
        uintptr_t data = 0;
    };

    void PaintBox();
    void NotifyParent(uint32_t code);
    // A choice made by the user: selects, closes the list and notifies.
    void ChooseFromList(int index);
    void ScrollTo(int top);

    std::vector<Item> m_items;
    int m_nCurSel = -1;
    int m_nTopIndex = 0;
    std::unique_ptr<DropList> m_pList;
};
