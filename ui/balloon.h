#pragma once
// A speech-balloon chooser: a hidden layered popup showing up to 12 icon items (each with an
// optional label) on a balloon picture sized by the item count. The item under the pointer lights
// up; a click on an item hides the balloon and reports (index, value, context) to the click
// callback. With a double-click callback set, a click waits the double-click time first, and a
// double click goes to that callback only. Losing the focus hides the balloon. UI thread.
#include <array>
#include <cstdint>

#include "ui/ui_types.h"

// Called on the UI thread after the balloon has hidden itself.
using BalloonCallback = void (*)(int item_index, int item_value, void* context);

class CBalloon : public platform::ui::Window {
public:
    // One item as owners list them; a list ends at the first record whose state-0 picture is 0.
    struct Item_t {
        int32_t image[4] = {0, 0, 0, 0};  // PNG identifiers of states 0 (normal) to 3
        int32_t value = 0;                // handed back to the callbacks
        int32_t text_id = 0;              // label string identifier; 0 for none
    };
    static_assert(sizeof(Item_t) == 24);

    static constexpr int kMaxItems = 12;
    static constexpr int kCellSize = 38;
    static constexpr uintptr_t kClickTimer = 0;

    CBalloon(BalloonCallback callback, void* context);
    ~CBalloon() override;

    virtual void SetDblClkCallback(BalloonCallback callback, void* context);
    // Creates the hidden layered popup at (0, 0), 10 x 10, owned by `owner`.
    virtual bool Create(platform::ui::Window* owner);
    // Shows the balloon with its pointer tip at a screen point; nothing without items.
    virtual void ShowAt(Point point);
    // Null clears the items. Otherwise counts the records before the terminator (looking at no
    // more than 13); a count of 0 or above 12 returns false and changes nothing.
    virtual bool SetItems(const Item_t* items);
    // Draws the balloon and its items and hands the surface to the layered window.
    virtual bool updateLayer();
    // Draws PNG `png_id` (premultiplied, at its own size) with alpha at `top_left`.
    virtual void DrawIcon(CDC& dc, Point top_left, int png_id);
    // The cell of item `index` in the current layout; nothing for a null rectangle.
    virtual void GetItemRect(int index, Rect* rect) const;

    int GetItemCount() const { return m_nItemCount; }
    int GetLayout() const { return m_nLayout; }
    int GetHoverIndex() const { return m_nHoverIndex; }

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

protected:
    struct Slot {
        int state = 0;  // 0 normal, 1 under the pointer
        int image[4] = {0, 0, 0, 0};
        int value = 0;
        int text_id = 0;
    };

    // Lights the item under a client point (the last one whose cell holds it) and redraws on a change.
    void updateHover(Point point);
    void hideAndReport(BalloonCallback callback, void* context, int index);

    CImage m_imgBalloon;
    int m_nItemCount = 0;
    int m_nHoverIndex = -1;
    int m_nPendingIndex = -1;
    int m_nLayout = -1;
    std::array<Slot, kMaxItems> m_items{};
    BalloonCallback m_pfnCallback = nullptr;
    void* m_pContext = nullptr;
    BalloonCallback m_pfnDblClkCallback = nullptr;
    void* m_pDblClkContext = nullptr;
};
