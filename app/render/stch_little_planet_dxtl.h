#pragma once
#include "app/render/radio_button_base_dxlt.h"

// Stitch page's little-planet choice (no caption), bottom right of the desktop.
class CStchLittlePlanetDXTL : public CRadioButtonBaseDXLT {
public:
    CStchLittlePlanetDXTL() : CRadioButtonBaseDXLT("StchLP") { m_textId = 0; }
    using CRadioButtonBaseDXLT::Create;
    BOOL Create(CHolderOwner* owner) override { return Create(owner, 305, 306); }
    BOOL Layout() override;
};
