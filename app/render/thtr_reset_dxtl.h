#pragma once
#include "app/render/tile_holder.h"

// Theater bar's reset button (caption "Reset"); its owner places it with MoveTo.
class CThtrResetDXTL : public CBasicTileHolder {
public:
    CThtrResetDXTL() : CBasicTileHolder("ThtrReset") {}
    BOOL Create(CHolderOwner* owner) override { return createEx(owner, 1198, 269, 270, 0, 268); }
    BOOL Layout() override;
};
