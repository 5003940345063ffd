/*
 * Chooses the view class by source kind first and mode second, and hands the new object to the
 * caller, who owns it; both inner switches return on every path, so control reaches the final null
 * only for a source kind that neither branch handles.
 */
#include "app/projections/two_lens/two_lens_projections.h"

#include "app/projections/two_lens/dg_eq_rect_expander.h"
#include "app/projections/two_lens/dg_fish_eye_expander.h"
#include "app/projections/two_lens/dg_in_dome_expander.h"
#include "app/projections/two_lens/dg_little_planet_expander.h"
#include "app/projections/two_lens/er_in_dome_expander.h"
#include "app/projections/two_lens/fish_eye_expander.h"
#include "app/projections/two_lens/little_planet_expander.h"
#include "app/projections/two_lens/raw_eqrect_expander.h"

std::unique_ptr<CBaseExpander> CreateTwoLensProjection(int32_t sourceKind, int32_t mode) {
    if (sourceKind == SourceKind_DualGlobal) {
        switch (mode) {
        case VRExpMode_EqRect: return std::make_unique<CDGEqRectExpander>();
        case VRExpMode_MagicFlat: return std::make_unique<CDGInDomeExpander>();
        case VRExpMode_FishEye: return std::make_unique<CDGFishEyeExpander>();
        case VRExpMode_LittlePlanet: return std::make_unique<CDGLittlePlanetExpander>();
        default: return std::make_unique<CDGEqRectExpander>();  // any other mode shows the flat stitch
        }
    }
    if (sourceKind == SourceKind_Equirectangular) {
        switch (mode) {
        case VRExpMode_MagicFlat: return std::make_unique<CERInDomeExpander>();
        case VRExpMode_FishEye: return std::make_unique<CFishEyeExpander>();
        case VRExpMode_LittlePlanet: return std::make_unique<CLittlePlanetExpander>();
        // VRExpMode_EqRect has no case of its own here: it lands in the default with the unknown
        // modes, so modes 0 and 7 alike give the raw flat view.
        default: return std::make_unique<CRawEqrectExpander>();
        }
    }
    return nullptr;
}
