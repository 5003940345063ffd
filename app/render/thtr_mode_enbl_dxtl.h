#pragma once
#include "app/render/tile_holder.h"

// Theater-mode switch (on) in the view's top-right corner.
class CThtrModeEnblDXTL : public CBasicTileHolder {
public:
    CThtrModeEnblDXTL() : CBasicTileHolder("ThtrModeEnbl") {}
    BOOL Create(CHolderOwner* owner) override { return create(owner, 295, 296, 0, 0); }
    BOOL Layout() override;
};
