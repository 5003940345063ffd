/*
 * A radio button with its own pair of ids, 522 and 524, whose one-argument Create forwards to the
 * base's longer one.
 */
#pragma once
#include "app/render/radio_button_base_dxlt.h"

// Stitch page's rotation choice.
class CStchRotateDXTL : public CRadioButtonBaseDXLT {
public:
    CStchRotateDXTL() : CRadioButtonBaseDXLT("StchRotate") { m_textId = 1205; }
    using CRadioButtonBaseDXLT::Create;
    BOOL Create(CHolderOwner* owner) override { return Create(owner, 522, 524); }
    BOOL Layout() override;
};
