#pragma once
#include "app/render/tile_holder.h"

// Theater bar's lens-calibration button; its owner places it with MoveTo.
class CThtrLensCalibDXTL : public CBasicTileHolder {
public:
    CThtrLensCalibDXTL() : CBasicTileHolder("ThtrLensCalib") {}
    BOOL Create(CHolderOwner* owner) override { return create(owner, 563, 564, 0, 0); }
    BOOL Layout() override;
};
