#pragma once
#include "app/projections/dome_expander.h"

// The in-dome view: the dome view's cap seen from its centre through a perspective camera whose
// horizontal field of view is (2 - zoom) x 56 + 77.33 degrees (zoom 1..2). Pan turns about Y, tilt
// about X (degrees); for a lens pointing up or down the tilt is kept where the view's lower edge
// stays inside the lens's field (see setup). Render thread only.
class CInDomeExpander : public CDomeExpander {
public:
    CInDomeExpander();
    ~CInDomeExpander() override = default;

    void SetLensType(int32_t index) override;
    void SetRenderSize(Device* device, const Size_t& size) override;
    void SetViewDir(Device* device, int32_t viewDir) override;
    bool DragView(float dx, float dy) override;
    bool SetViewAngle(float pan, float tilt) override;
    bool Zoom(float step) override;
    // zoom = percent / 100 + 1, without re-limiting the tilt.
    bool SetZoom(float percent) override;
    bool GetViewAngle(float* pan, float* tilt) override;
    bool GetZoom(float* percent) override;
    bool ResetView() override;

    // Horizontal and vertical field of view in degrees (vertical 0 without a render width).
    float HorizontalFieldOfView() const;
    float VerticalFieldOfView() const;
    // The lowest tilt of the Up direction (the highest of Down, negated): half the vertical field
    // minus the lens's preset angle.
    float LowestTilt() const;

protected:
    HRESULT renderMain(RenderContext_t& context, int32_t pass) override;
    using CBaseExpander::renderMain;
    // The edge of the window as it lies on the lens.
    bool renderPreviewLine(Device* device, Effect* effect) override;
    // Front mount: the tilt wraps into 0..360. Up: kept within LowestTilt..90; Down: -90..-LowestTilt.
    virtual void setup();

private:
    // The camera of renderMain: the cap's direction matrix, the view matrix and the perspective.
    void cameraMatrices(qivexputil::CMatrix* direction, qivexputil::CMatrix* view, qivexputil::CMatrix* projection);
};
