#include "app/render/thtr_effect_dxtl.h"

BOOL CThtrEffectDXTL::Layout() {
    return FALSE;  // placed by the owner with MoveTo
}
