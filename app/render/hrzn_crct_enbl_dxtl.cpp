/*
 * Builds a label of an icon with a caption beside it, in a normal and a hover picture, and places
 * it near the top-left corner. create paints both pictures, makes the tile from them and then
 * calls Place, which needs that tile.
 */
#include "app/render/hrzn_crct_enbl_dxtl.h"

#include "common/base/qiv_exception.h"

BOOL CHrznCrctEnblDXTL::Place(int shifted) {
    if (m_tile == 0) return FALSE;
    const int w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
    m_rect = RECT{5, 5, 5 + w, 5 + h};
    // Moves the corner from (5, 5) to (35, 55).
    if (shifted) m_rect = holderutil::Offset(m_rect, 30, 50);
    moveTile();
    return TRUE;
}

BOOL CHrznCrctEnblDXTL::create(CHolderOwner* owner, int iconId, int plus) {
    static const char kFunction[] = "CHrznCrctEnblDXTL::create";
    if (!checkOwner(owner, kFunction)) return FALSE;
    HolderPicture_t icon;
    if (!owner->LoadPicture(iconId, &icon)) {
        LogException(SetException(kFunction, __LINE__, 0));
        // Forgets the owner, so the holder does not look created after a failed load.
        m_pOwner = nullptr;
        return FALSE;
    }
    std::string caption = owner->LoadString(1275);
    // Added before the caption is measured, so the width includes it.
    if (plus) caption += " +";
    // An icon 20 wide and a caption 100 wide give 125, with the caption from 25 to 125.
    const int width = icon.width + owner->TextExtent(caption, 0).cx + 5;
    constexpr int kHeight = 20;
    const RECT captionRect{icon.width + 5, 0, width, kHeight};
    constexpr uint32_t kFormat = DT_WORD_ELLIPSIS | DT_SINGLELINE | DT_VCENTER;
    HolderPicture_t pictures[4];
    pictures[0] = holderutil::Blank(width, kHeight);
    holderutil::Blend(&pictures[0], icon, 0, 0);
    owner->DrawText(&pictures[0], caption, captionRect, 0xFFFFFF, kFormat, 0, CHolderOwner::OutlinedText);
    // Hover: the red caption drawn over the first pass.
    pictures[1] = pictures[0];
    owner->DrawText(&pictures[1], caption, captionRect, 0x0000FF, kFormat, 0, CHolderOwner::OutlinedText);
    const HolderPicture_t* given[4] = {&pictures[0], &pictures[1], nullptr, nullptr};
    if (!createTile(owner, given, kFunction)) return FALSE;
    Place(0);
    return m_pOwner ? TRUE : FALSE;
}
