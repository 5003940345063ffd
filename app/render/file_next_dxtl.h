#pragma once
#include "app/render/tile_holder.h"

// Viewer's next-file arrow at the view's right edge, vertically centred. A click shows the hover
// picture before the owner's callback runs.
class CFileNextDXTL : public CDxTileHolder {
public:
    CFileNextDXTL() : CDxTileHolder("FileNext") {}
    BOOL Create(CHolderOwner* owner) override;
    BOOL Layout() override;
    BOOL OnMouseMove(const platform::ui::Point* pt) override { return trackHover(pt); }
    BOOL OnClick(const platform::ui::Point* pt, HolderClickCB callback, void* context) override;
};
