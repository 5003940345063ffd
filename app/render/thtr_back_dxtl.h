#pragma once
#include "app/render/tile_holder.h"

// Theater bar's back button; its owner places it with MoveTo.
class CThtrBackDXTL : public CBasicTileHolder {
public:
    CThtrBackDXTL() : CBasicTileHolder("ThtrBack") {}
    BOOL Create(CHolderOwner* owner) override { return create(owner, 282, 283, 0, 0); }
    BOOL Layout() override;
};
