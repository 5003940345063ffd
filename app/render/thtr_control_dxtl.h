#pragma once
#include "app/render/tile_holder.h"

// Theater bar's control button; its owner places it with MoveTo.
class CThtrControlDXTL : public CBasicTileHolder {
public:
    CThtrControlDXTL() : CBasicTileHolder("ThtrControl") {}
    BOOL Create(CHolderOwner* owner) override { return create(owner, 266, 267, 0, 0); }
    BOOL Layout() override;
};
