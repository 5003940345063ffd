#pragma once
#include <string>

#include "app/render/tile_holder.h"

// The viewer's file label in the top-right corner: the file's text in white, outlined in black.
// It neither hovers nor takes clicks.
class CFileInfoDXTL : public CDxTileHolder {
public:
    CFileInfoDXTL() : CDxTileHolder("FileInfo") {}
    BOOL Create(CHolderOwner*) override { return FALSE; }
    BOOL Layout() override;
    BOOL OnMouseMove(const platform::ui::Point*) override { return FALSE; }
    BOOL OnClick(const platform::ui::Point*, HolderClickCB, void*) override { return FALSE; }

    // 70 pixels lower when lowered (to make room for what the viewer shows above it).
    virtual BOOL SetLowered(int lowered);
    // Makes the label anew with text (null: empty), or with the string-table entry textId. A label
    // that was hidden stays hidden.
    virtual BOOL Create(CHolderOwner* owner, const char* text);
    virtual BOOL Create(CHolderOwner* owner, int textId);

protected:
    virtual BOOL createRGBXBuffer(CHolderOwner* owner, const std::string& text, HolderPicture_t* picture);

private:
    BOOL createLabel(CHolderOwner* owner, const std::string& text);
    int m_bLowered = 0;
};
