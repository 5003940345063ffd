/*
 * A radio button that shares the ids 525 and 526 with the front-back choice and differs from it in
 * m_textId.
 */
#pragma once
#include "app/render/radio_button_base_dxlt.h"

// Stitch page's up-down view choice.
class CStchUpDnDXTL : public CRadioButtonBaseDXLT {
public:
    CStchUpDnDXTL() : CRadioButtonBaseDXLT("StchUpDn") { m_textId = 1096; }
    using CRadioButtonBaseDXLT::Create;
    BOOL Create(CHolderOwner* owner) override { return Create(owner, 525, 526); }
    BOOL Layout() override;
};
