#pragma once
#include "app/render/tile_holder.h"

// Theater bar's delete button, right of the bar.
class CThtrDeleteDXTL : public CBasicTileHolder {
public:
    CThtrDeleteDXTL() : CBasicTileHolder("ThtrDelete") {}
    BOOL Create(CHolderOwner* owner) override { return create(owner, 288, 289, 289, 287); }
    BOOL Layout() override;
};
