#include "app/render/thtr_lens_calib_dxtl.h"

BOOL CThtrLensCalibDXTL::Layout() {
    return FALSE;  // placed by the owner with MoveTo
}
