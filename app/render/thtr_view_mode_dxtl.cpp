/*
 * Releases the old tile first, since create refuses a holder that has one.
 */
#include "app/render/thtr_view_mode_dxtl.h"

BOOL CThtrViewModeDXTL::SetImages(CHolderOwner* owner, int normalId, int hoverId, int disabledId) {
    Release();
    return create(owner, normalId, hoverId, hoverId, disabledId);
}
