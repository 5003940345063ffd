#pragma once
#include "app/render/tile_holder.h"

// Theater bar's export button (caption "Export"), at the bar's right end.
class CThtrTrimDXTL : public CBasicTileHolder {
public:
    CThtrTrimDXTL() : CBasicTileHolder("ThtrTrim") {}
    BOOL Create(CHolderOwner* owner) override { return createEx(owner, 1072, 279, 280, 0, 278); }
    BOOL Layout() override;
};
