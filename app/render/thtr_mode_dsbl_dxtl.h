#pragma once
#include "app/render/tile_holder.h"

// Theater-mode switch (off) in the view's top-right corner.
class CThtrModeDsblDXTL : public CBasicTileHolder {
public:
    CThtrModeDsblDXTL() : CBasicTileHolder("ThtrModeDsbl") {}
    BOOL Create(CHolderOwner* owner) override { return create(owner, 308, 309, 0, 0); }
    BOOL Layout() override;
};
