/*
 * A radio button made from two fixed ids and then laid out at a fixed spot.
 */
#pragma once
#include "app/render/radio_button_base_dxlt.h"

// Stitch page's front-back view choice.
class CStchFrontBackDXTL : public CRadioButtonBaseDXLT {
public:
    CStchFrontBackDXTL() : CRadioButtonBaseDXLT("StchFrontBack") { m_textId = 1097; }
    using CRadioButtonBaseDXLT::Create;
    // Without the using declaration above, this override would hide the base's Create that it
    // calls.
    BOOL Create(CHolderOwner* owner) override { return Create(owner, 525, 526); }
    BOOL Layout() override;
};
