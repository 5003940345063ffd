#pragma once
// The playback bar's buttons and seek bars: what they tell their owner.
#include "app/render/tile_holder.h"

// A button press: the button's code and a null param; a press on the seek bar: code 10 and a heap
// PlaySeekClick_t that the callee owns and deletes.
using PlayCtrlClickCB = void (*)(intptr_t code, void* param, void* context);
// A drag on the seek bar: fraction points at {position, 100} (valid during the call only); event 0
// position, 1 start mark, 2 end mark.
using SeekDragCB = void (*)(const int* fraction, int event, void* context);

// Where a press on the seek bar landed: x from 5 pixels left of the bar, and the bar's width.
struct PlaySeekClick_t {
    int x = 0;
    int width = 0;
};

// A button of the playback bar, placed by the bar it sits in.
class CPlayButtonBase : public CDxTileHolder {
public:
    using CDxTileHolder::CDxTileHolder;
    BOOL Create(CHolderOwner*) override { return FALSE; }
    BOOL Layout() override { return FALSE; }
    BOOL OnClick(const platform::ui::Point*, HolderClickCB, void*) override { return FALSE; }
    BOOL OnMouseMove(const platform::ui::Point* pt) override { return trackHover(pt); }

    // Loads the button's pictures and makes its tile inside bar.
    virtual BOOL CreateInBar(CHolderOwner* owner, const RECT* bar);
    virtual BOOL PlaceInBar(const RECT* bar);
    // TRUE when the visible button lies under pt (screen): Notify then ran.
    virtual BOOL OnLButtonDown(const platform::ui::Point* pt, PlayCtrlClickCB cb, void* context);
    // relative: the point from the tile's top-left corner.
    virtual BOOL Notify(const platform::ui::Point* relative, PlayCtrlClickCB cb, void* context);

    int GetCode() const { return m_code; }

protected:
    CPlayButtonBase(const char* name, int code, int normalId, int hoverId, int disabledId)
        : CDxTileHolder(name), m_code(code), m_ids{normalId, hoverId, 0, disabledId} {}
    // The tile from the pictures (pictures[0] must exist), then PlaceInBar.
    BOOL create(CHolderOwner* owner, const RECT* bar, const HolderPicture_t* pictures[4]);
    // Left edge of the button in bar; every button is centred vertically.
    virtual int leftInBar(const RECT& bar) const = 0;
    int tileWidth() const { return m_rect.right - m_rect.left; }

    int m_code = 0;
    int m_ids[4] = {0, 0, 0, 0};
};
