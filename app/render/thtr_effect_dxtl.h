#pragma once
#include "app/render/tile_holder.h"

// Theater bar's effect button (caption "Effect"); its owner places it with MoveTo. It travels
// with the reset button's name.
class CThtrEffectDXTL : public CBasicTileHolder {
public:
    CThtrEffectDXTL() : CBasicTileHolder("ThtrReset") {}
    BOOL Create(CHolderOwner* owner) override { return createEx(owner, 1026, 269, 270, 0, 268); }
    BOOL Layout() override;
};
