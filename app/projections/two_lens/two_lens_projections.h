#pragma once
#include <cstdint>
#include <memory>

#include "app/render/base_expander.h"

// The projections of a two-lens source (SourceKind_DualGlobal: VRExpMode 0 EqRect, 1 MagicFlat,
// 2 FishEye, 3 LittlePlanet) and of an equirectangular source (SourceKind_Equirectangular: 1
// MagicFlat, 2 FishEye, 3 LittlePlanet, and the flat view for 0 and any other mode). Null for every
// other source kind and for other modes of a two-lens source.
std::unique_ptr<CBaseExpander> CreateTwoLensProjection(int32_t sourceKind, int32_t mode);
