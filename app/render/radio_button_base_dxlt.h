#pragma once
#include "app/render/tile_holder.h"

// A two-state picture button with a caption right of its icon (the stitch page's view choices). It
// shows its checked picture while checked; it has no hover.
class CRadioButtonBaseDXLT : public CDxTileHolder {
public:
    using CDxTileHolder::CDxTileHolder;
    using CDxTileHolder::Create;
    BOOL OnMouseMove(const platform::ui::Point*) override { return FALSE; }
    BOOL OnClick(const platform::ui::Point* pt, HolderClickCB callback, void* context) override;
    // Tile of the normal picture (state 0) and the checked one (state 2), each with the caption.
    virtual BOOL Create(CHolderOwner* owner, int checkedId, int normalId);
    virtual BOOL SetCheck(int checked);

    int m_textId = 0;  // string-table id of the caption, set by the owner; 0: no caption
    int IsChecked() const { return m_bChecked; }

protected:
    int m_bChecked = 0;
};
