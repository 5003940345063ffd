#pragma once
#include "app/render/tile_holder.h"

// Stitch page's effect button (caption "Effect") left of the export button.
class CStchEffectDXTL : public CBasicTileHolder {
public:
    CStchEffectDXTL() : CBasicTileHolder("StchEffect") {}
    BOOL Create(CHolderOwner* owner) override { return createEx(owner, 1026, 269, 270, 0, 268); }
    BOOL Layout() override;
};
