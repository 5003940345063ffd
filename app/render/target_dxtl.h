#pragma once
#include "app/render/tile_holder.h"

// The tracking target's marker in the middle of the view; it neither hovers nor takes clicks.
class CTargetDXTL : public CDxTileHolder {
public:
    CTargetDXTL() : CDxTileHolder("Target") {}
    BOOL Create(CHolderOwner* owner) override;
    BOOL Layout() override;
    BOOL OnMouseMove(const platform::ui::Point*) override { return FALSE; }
    BOOL OnClick(const platform::ui::Point*, HolderClickCB, void*) override { return FALSE; }
};
