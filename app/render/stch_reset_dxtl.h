#pragma once
#include "app/render/tile_holder.h"

// Stitch page's reset button (caption "Reset").
class CStchResetDXTL : public CBasicTileHolder {
public:
    CStchResetDXTL() : CBasicTileHolder("StchReset") {}
    BOOL Create(CHolderOwner* owner) override { return createEx(owner, 1198, 269, 270, 0, 268); }
    BOOL Layout() override;
};
