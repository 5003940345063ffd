#pragma once
// A plain single-selection list of text lines, drawn in the dialogs' field colours. Clicks and the
// Up, Down, Home and End keys select; a changed selection reaches the parent as WM_COMMAND
// (MAKEWPARAM(id, LBN_SELCHANGE), handle), as a Windows list box with LBS_NOTIFY does. Lines that
// do not fit scroll with the wheel. UI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/ui_types.h"

class CSeqListBox : public platform::ui::Window {
public:
    static constexpr uint16_t LBN_SELCHANGE = 1;
    static constexpr int kItemHeight = 18;

    // style: WS_VISIBLE, WS_DISABLED.
    bool Create(uint32_t style, const Rect& rect, platform::ui::Window* parent, int id);

    void ResetContent();
    // Appends a line; its index.
    int AddString(const std::string& text);
    int GetCount() const { return static_cast<int>(m_items.size()); }
    std::string GetText(int index) const;
    // -1 when nothing is selected.
    int GetCurSel() const { return m_nSel; }
    // Selects index (-1: none) without notifying the parent, scrolling it into view.
    void SetCurSel(int index);
    // The client rectangle of a line (empty when it is scrolled out of view).
    Rect GetItemRect(int index) const;

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    void paint();
    int visibleLines() const;
    void scrollTo(int top);
    // Selects from user input and tells the parent when the selection changed.
    void select(int index);

    std::vector<std::string> m_items;
    int m_nSel = -1;
    int m_nTop = 0;  // first line shown
};
