/*
 * Swaps pictures by rebuilding the tile, which sits at 0,0 until MoveTo.
 */
#include "app/render/thtr_color_dxtl.h"

BOOL CThtrColorDXTL::SetImages(CHolderOwner* owner, int normalId, int hoverId, int disabledId) {
    Release();
    return create(owner, normalId, hoverId, hoverId, disabledId);
}
