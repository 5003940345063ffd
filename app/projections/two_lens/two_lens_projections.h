#pragma once
#include <cstdint>
#include <memory>

#include "app/render/base_expander.h"

// The projections of a two-lens source (SourceKind_DualGlobal) and of an equirectangular source
// (SourceKind_Equirectangular) for the VRExpMode: 1 MagicFlat, 2 FishEye, 3 LittlePlanet, and the
// flat view (the stitched panorama of a two-lens source) for 0 EqRect and any other mode. Null for
// every other source kind.
std::unique_ptr<CBaseExpander> CreateTwoLensProjection(int32_t sourceKind, int32_t mode);
