#pragma once
#include "app/render/tile_holder.h"

// Stitch page's export button (caption "Export") in the desktop's bottom-right corner.
class CStchExportDXTL : public CBasicTileHolder {
public:
    CStchExportDXTL() : CBasicTileHolder("StchExport") {}
    BOOL Create(CHolderOwner* owner) override { return createEx(owner, 1072, 269, 270, 0, 268); }
    BOOL Layout() override;
};
