/*
 * Overrides just the starting zoom of the panorama view; the constructor relies on the base
 * constructor having set m_fRadiusRange first.
 */
#include "app/projections/ext_expander.h"

#include <numbers>

CExtExpander::CExtExpander() { m_fZoom = InitialZoom(); }

float CExtExpander::InitialZoom() const {
    return 2.0f / (m_fRadiusRange * 2.0f / std::numbers::pi_v<float> * 16.0f / 9.0f);
}

bool CExtExpander::ResetView() {
    m_fZoom = InitialZoom();
    m_fPan = 0.0f;
    m_fTilt = 0.0f;
    return true;
}
