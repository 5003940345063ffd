#include "app/render/file_info_dxtl.h"

#include "common/base/qiv_exception.h"

BOOL CFileInfoDXTL::Layout() {
    if (!m_pOwner) return FALSE;
    const RECT client = m_pOwner->GetClientRect();
    const int w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
    const int right = client.right - 25;
    const int top = 5 + (m_bLowered ? 70 : 0);
    m_rect = RECT{right - w, top, right, top + h};
    moveTile();
    return TRUE;
}

BOOL CFileInfoDXTL::SetLowered(int lowered) {
    m_bLowered = lowered;
    return Layout();
}

BOOL CFileInfoDXTL::Create(CHolderOwner* owner, const char* text) { return createLabel(owner, text ? text : ""); }

BOOL CFileInfoDXTL::Create(CHolderOwner* owner, int textId) {
    return createLabel(owner, owner ? owner->LoadString(textId) : std::string());
}

BOOL CFileInfoDXTL::createRGBXBuffer(CHolderOwner* owner, const std::string& text, HolderPicture_t* picture) {
    try {
        // Measured in the font the label is drawn with, so that a long name is not cut; the text
        // stands one pixel in, where its outline still fits.
        const platform::ui::Size size = owner->FileLabelTextExtent(text);
        if (size.cx <= 2 || size.cy <= 2) throw SetException("CFileInfoDXTL::createRGBXBuffer", __LINE__, 0);
        *picture = holderutil::Blank(size.cx, size.cy);
        if (!owner->DrawText(picture, text, RECT{1, 1, size.cx - 1, size.cy - 1}, 0xFFFFFF, DT_SINGLELINE | DT_VCENTER, -1,
                             CHolderOwner::FileLabelText))
            throw SetException("CFileInfoDXTL::createRGBXBuffer", __LINE__, 0);
    } catch (const CQivException& e) {
        LogException(e);
        return FALSE;
    }
    return TRUE;
}

BOOL CFileInfoDXTL::createLabel(CHolderOwner* owner, const std::string& text) {
    static const char kFunction[] = "CFileInfoDXTL::Create";
    // Release shows the holder again; a label that was hidden must come back hidden.
    const int visible = m_bVisible;
    if (m_pOwner) Release();
    m_bVisible = visible;
    if (!checkOwner(owner, kFunction)) return FALSE;
    HolderPicture_t picture;
    const HolderPicture_t* given[4] = {};
    if (createRGBXBuffer(owner, text, &picture)) given[0] = &picture;
    if (!createTile(owner, given, kFunction)) return FALSE;
    Layout();
    if (!m_bVisible) SetVisible(0);
    return m_pOwner ? TRUE : FALSE;
}
