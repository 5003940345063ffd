#include "app/render/thtr_back_dxtl.h"

BOOL CThtrBackDXTL::Layout() {
    return FALSE;  // placed by the owner with MoveTo
}
