#pragma once
// The program's own drop-down menu: a borderless popup listing text rows over row pictures, the
// row under the pointer lit. A click on a row hides the menu and then calls the callback with the
// row's index; losing the focus (a click elsewhere) hides it without a choice. Every row has the
// size of the normal row picture, which the owner loads (premultiplied) right after constructing
// the menu; without it the rows are kPlainRowSize and drawn plain, and showing logs the fault.
// UI thread only; the callback runs from inside the menu's message handling.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/ui_types.h"

using PopupMenuCallback = void (*)(int row, void* context);

class CFlatPopupMenu : public platform::ui::Window {
public:
    // The size of a row when the normal row picture is missing.
    static constexpr Size kPlainRowSize{180, 26};

    CFlatPopupMenu(PopupMenuCallback callback, void* context) : m_pCallback(callback), m_pContext(context) {}
    ~CFlatPopupMenu() override;

    // Keeps copies of `count` texts (a null text counts as empty) and creates the hidden popup
    // owned by `owner`. Create once, show many times; a later call only replaces the texts.
    virtual bool Create(const char* const* texts, int count, platform::ui::Window* owner);
    // Shows the menu with its top-left corner at a screen point, sized to its rows. False with no
    // rows; otherwise whether it was visible before.
    virtual bool ShowAt(Point screen);
    virtual void ClearItems();
    // The client rectangle of a row; false when there is no such row. `rect` may be null.
    virtual bool GetItemRect(int row, Rect* rect) const;

    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    int GetHoverItem() const { return m_nHover; }

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    CImage m_imgRow;       // normal row picture; its size is every row's size
    CImage m_imgRowHover;  // picture of the row under the pointer

protected:
    // The normal row picture's size, or kPlainRowSize without it.
    Size RowSize() const;
    // The row under client y, or -1.
    int RowFromY(int y) const;
    void InvalidateRow(int row);
    void Paint();

    PopupMenuCallback m_pCallback = nullptr;
    void* m_pContext = nullptr;
    std::vector<std::string> m_items;
    CImage m_memBitmap;
    std::unique_ptr<CDC> m_memDC;
    int m_nHover = -1;
    bool m_bTracking = false;
};
