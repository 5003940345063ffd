/*
 * Builds the two pictures of a captioned check button, reports clicks on it and switches its tile
 * between them. Create must use the same state numbers as SetCheck, 0 for normal and 2 for
 * checked.
 */
#include "app/render/radio_button_base_dxlt.h"

#include "app/render/render_thread.h"
#include "common/base/qiv_exception.h"

// A hit counts as handled even without a callback; a hidden or ownerless button takes no clicks.
BOOL CRadioButtonBaseDXLT::OnClick(const platform::ui::Point* pt, HolderClickCB callback, void* context) {
    if (!m_bVisible || !GetOwner() || !pt || !holderutil::Contains(screenRect(), *pt)) return FALSE;
    if (callback) callback(context);
    return TRUE;
}

BOOL CRadioButtonBaseDXLT::Create(CHolderOwner* owner, int checkedId, int normalId) {
    static const char kFunction[] = "CRadioButtonBaseDXLT::Create";
    if (!checkOwner(owner, kFunction)) return FALSE;
    const std::string caption = m_textId ? owner->LoadString(m_textId) : std::string();
    HolderPicture_t normal, checked;
    if (!owner->LoadPicture(normalId, &normal) || !owner->LoadPicture(checkedId, &checked)) {
        LogException(SetException(kFunction, __LINE__, 0));
        m_pOwner = nullptr;
        return FALSE;
    }
    // Icon, a gap of 5, then the caption: a 20 wide icon and a 40 wide text give 65, with the text
    // starting at 25.
    const int width = normal.width + owner->TextExtent(caption, 0).cx + 5;
    const int height = normal.height;
    const RECT captionRect{normal.width + 5, 0, width, height};
    constexpr uint32_t kFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_WORD_ELLIPSIS;
    HolderPicture_t pictures[4];
    const HolderPicture_t* given[4] = {};
    const HolderPicture_t* images[2] = {&normal, &checked};
    // Slots 1 and 3 stay null in given, as this button has no picture for them.
    const int slots[2] = {0, 2};
    for (int i = 0; i < 2; ++i) {
        HolderPicture_t& picture = pictures[slots[i]];
        picture = holderutil::Blank(width, height);
        holderutil::Blend(&picture, *images[i], 0, 0);
        owner->DrawText(&picture, caption, captionRect, 0xFFFFFF, kFormat, 0, CHolderOwner::OutlinedText);
        given[slots[i]] = &picture;
    }
    if (!createTile(owner, given, kFunction)) return FALSE;
    Layout();
    return m_pOwner ? TRUE : FALSE;
}

BOOL CRadioButtonBaseDXLT::SetCheck(int checked) {
    m_bChecked = checked;
    CRenderThread::SetTileState(m_tile, checked ? 2 : 0);
    return TRUE;
}
