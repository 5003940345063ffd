/*
 * Picks an expander class from a source kind and a mode number and returns a new object that the
 * caller owns. The kind is tested first: a front source ignores the mode, two-lens and
 * equirectangular sources pass both numbers on, and only a single global lens uses the switch.
 * Registering hands over the function itself, so no expander is created at that point.
 */
#include "app/projections/projection_factory.h"

#include <cmath>

#include "app/projections/adjust_expander.h"
#include "app/projections/dome_expander.h"
#include "app/projections/ext_expander.h"
#include "app/projections/front_expander.h"
#include "app/projections/in_dome_expander.h"
#include "app/projections/panorama_expander.h"
#include "app/projections/quad_expander.h"
#include "app/projections/ring_expander.h"
#include "app/projections/seg_expander.h"
#include "app/projections/sg_eq_rect_expander.h"
#include "app/projections/throw_out_expander.h"
#include "app/projections/two_lens/two_lens_projections.h"
#include "app/render/expander_factory.h"

std::unique_ptr<CBaseExpander> CreateProjection(int32_t sourceKind, int32_t mode) {
    if (sourceKind == SourceKind_Front) return std::make_unique<CFrontExpander>(1.0f, 1.0f);
    if (sourceKind == SourceKind_DualGlobal || sourceKind == SourceKind_Equirectangular)
        return CreateTwoLensProjection(sourceKind, mode);
    // A kind not handled by now gives null, while an unknown mode of a single global source still
    // gives a front view.
    if (sourceKind != SourceKind_SingleGlobal) return nullptr;
    switch (mode) {
    case SGExpMode_Front43:
        // Both sides are divided by the rectangle's diagonal: 4 / 5 = 0.8 and 3 / 5 = 0.6, whose
        // squares add up to 1. For 16:9 the values are about 0.87 and 0.49.
        return std::make_unique<CFrontExpander>(4.0f / std::sqrt(25.0f), 3.0f / std::sqrt(25.0f));
    case SGExpMode_Front169:
        return std::make_unique<CFrontExpander>(16.0f / std::sqrt(337.0f), 9.0f / std::sqrt(337.0f));
    case SGExpMode_Adjust: return std::make_unique<CAdjustExpander>();
    case SGExpMode_Dome: return std::make_unique<CDomeExpander>();
    case SGExpMode_MagicFlat: return std::make_unique<CInDomeExpander>();
    case SGExpMode_Panorama: return std::make_unique<CPanoramaExpander>();
    case SGExpMode_Extract: return std::make_unique<CExtExpander>();
    case SGExpMode_Quad: return std::make_unique<CQuadExpander>();
    case SGExpMode_Ring: return std::make_unique<CRingExpander>();
    case SGExpMode_Seg: return std::make_unique<CSegExpander>();
    case SGExpMode_ThrowOut: return std::make_unique<CThrowOutExpander>();
    case SGExpMode_SGEqRect: return std::make_unique<CSGEqRectExpander>();
    default:  // None, Mirror and any unknown mode
        return std::make_unique<CFrontExpander>(1.0f, 1.0f);
    }
}

void RegisterProjections() { SetDefaultExpanderFactory(&CreateProjection); }
