#include "app/projections/projection_factory.h"

#include <cmath>

#include "app/projections/front_expander.h"
#include "app/render/expander_factory.h"

std::unique_ptr<CBaseExpander> CreateProjection(int32_t sourceKind, int32_t mode) {
    if (sourceKind == SourceKind_Front) return std::make_unique<CFrontExpander>(1.0f, 1.0f);
    if (sourceKind != SourceKind_SingleGlobal) return nullptr;
    switch (mode) {
    case SGExpMode_Front43:
        return std::make_unique<CFrontExpander>(4.0f / std::sqrt(25.0f), 3.0f / std::sqrt(25.0f));
    case SGExpMode_Front169:
        return std::make_unique<CFrontExpander>(16.0f / std::sqrt(337.0f), 9.0f / std::sqrt(337.0f));
    case SGExpMode_Adjust: case SGExpMode_Dome: case SGExpMode_Extract: case SGExpMode_MagicFlat:
    case SGExpMode_Panorama: case SGExpMode_Quad: case SGExpMode_Ring: case SGExpMode_Seg:
    case SGExpMode_ThrowOut: case SGExpMode_SGEqRect:
        return nullptr;
    default:  // None, Mirror and any unknown mode
        return std::make_unique<CFrontExpander>(1.0f, 1.0f);
    }
}

void RegisterProjections() { SetDefaultExpanderFactory(&CreateProjection); }
