#include "app/render/thtr_reset_dxtl.h"

BOOL CThtrResetDXTL::Layout() {
    return FALSE;  // placed by the owner with MoveTo
}
