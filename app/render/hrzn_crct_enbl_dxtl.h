#pragma once
#include "app/render/tile_holder.h"

// The viewer's horizon-correction switch in the top-left corner: an icon with the caption
// "Horizontal Alignment" (" +" appended for the variants that add stabilisation). The caption turns
// red under the pointer. Its owner places it with Place.
class CHrznCrctEnblDXTL : public CBasicTileHolder {
public:
    CHrznCrctEnblDXTL() : CHrznCrctEnblDXTL("HrznCrctEnbl", 522, 0) {}
    BOOL Create(CHolderOwner* owner) override { return create(owner, m_iconId, m_plus); }
    BOOL Layout() override { return FALSE; }
    // (5, 5) with the tile's size, moved by (30, 50) when shifted; FALSE without a tile.
    virtual BOOL Place(int shifted);

protected:
    CHrznCrctEnblDXTL(const char* name, int iconId, int plus) : CBasicTileHolder(name), m_iconId(iconId), m_plus(plus) {}
    BOOL create(CHolderOwner* owner, int iconId, int plus);

private:
    int m_iconId;
    int m_plus;
};

class CHrznCrctDsblDXTL : public CHrznCrctEnblDXTL {
public:
    CHrznCrctDsblDXTL() : CHrznCrctEnblDXTL("HrznCrctDsbl", 524, 0) {}
};

// The "+" variants travel with the disabled switch's name.
class CHrznCrctEnblPlsDXTL : public CHrznCrctEnblDXTL {
public:
    CHrznCrctEnblPlsDXTL() : CHrznCrctEnblDXTL("HrznCrctDsbl", 522, 1) {}
};

class CHrznCrctDsblPlsDXTL : public CHrznCrctEnblDXTL {
public:
    CHrznCrctDsblPlsDXTL() : CHrznCrctEnblDXTL("HrznCrctDsbl", 524, 1) {}
};
