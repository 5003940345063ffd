#pragma once
#include "app/render/tile_holder.h"

// Stitch page's recover button, near the desktop's top-right corner.
class CStchRecoverDXTL : public CBasicTileHolder {
public:
    CStchRecoverDXTL() : CBasicTileHolder("StchRecover") {}
    BOOL Create(CHolderOwner* owner) override { return create(owner, 308, 309, 0, 0); }
    BOOL Layout() override;
};
