/*
 * Changes pictures by rebuilding; create refuses a holder that has a tile.
 */
#include "app/render/thtr_exp_mode_dxtl.h"

BOOL CThtrExpModeDXTL::SetImages(CHolderOwner* owner, int normalId, int hoverId, int disabledId) {
    Release();
    return create(owner, normalId, hoverId, hoverId, disabledId);
}
