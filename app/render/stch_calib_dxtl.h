/*
 * Makes a captioned button and places it one button width plus 10 pixels in from the window's
 * right edge.
 */
#pragma once
#include "app/render/tile_holder.h"

// Stitch page's calibration button (caption "Calibration").
class CStchCalibDXTL : public CBasicTileHolder {
public:
    CStchCalibDXTL() : CBasicTileHolder("StchCalib") {}
    BOOL Create(CHolderOwner* owner) override { return createEx(owner, 1208, 269, 270, 0, 0); }
    BOOL Layout() override;
};
