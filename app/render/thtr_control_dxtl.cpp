#include "app/render/thtr_control_dxtl.h"

BOOL CThtrControlDXTL::Layout() {
    return FALSE;  // placed by the owner with MoveTo
}
