#pragma once
#include "app/render/tile_holder.h"

// Theater bar's colour button. Its owner picks the pictures at run time with SetImages and places it
// with MoveTo.
class CThtrColorDXTL : public CBasicTileHolder {
public:
    CThtrColorDXTL() : CBasicTileHolder("ThtrColor") {}
    BOOL Create(CHolderOwner*) override { return FALSE; }
    BOOL Layout() override { return FALSE; }
    // Drops the tile and makes it anew with these pictures (the hover picture also shows pressed).
    BOOL SetImages(CHolderOwner* owner, int normalId, int hoverId, int disabledId);
};
