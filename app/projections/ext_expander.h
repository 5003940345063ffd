#pragma once
#include "app/projections/panorama_expander.h"

// The extract view: the panorama view started, and reset, at the zoom at which the band exactly
// fills the height of a 16:9 view (2 / (f 2 / pi 16 / 9) = 2.2089324 for f = 0.8).
class CExtExpander : public CPanoramaExpander {
public:
    CExtExpander();
    ~CExtExpander() override = default;

    bool ResetView() override;
    float InitialZoom() const;
};
