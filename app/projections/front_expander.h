#pragma once
#include "app/render/base_expander.h"

// The flat front view of a single-lens source, and the view of a front source.
//
// Circle mode (a square picture: one fisheye lens): the lens circle is shown masked, turned by pan
// (radians, dragged 10 radians per view width) and enlarged by zoom / max(aspectX, aspectY), so that
// the rectangle of the aspect inscribed in the circle spans the view's width. aspect (1, 1) shows
// the whole circle (modes None and Mirror); (0.8, 0.6) is Front43, (16, 9) / sqrt(337) Front169.
// Picture mode (any other picture): the picture letterboxed or pillarboxed at its own aspect,
// enlarged by zoom and moved by pan and tilt (view units, each within +-(zoom - 1)).
// Zoom range 1..4; the view operations take percentages 0..100 of it. Render thread only.
class CFrontExpander : public CBaseExpander {
public:
    CFrontExpander(float aspectX, float aspectY);
    ~CFrontExpander() override = default;

    bool DragView(float dx, float dy) override;
    bool SetViewAngle(float pan, float tilt) override;
    bool Zoom(float step) override;
    bool SetZoom(float percent) override;
    bool GetViewAngle(float* pan, float* tilt) override;
    bool GetZoom(float* percent) override;
    bool ResetView() override;

    // A new aspect resets the zoom to 1.0.
    virtual void SetAspect(float x, float y);
    float GetAspectX() const { return m_fAspectX; }
    float GetAspectY() const { return m_fAspectY; }
    // True while the picture is square (a fisheye frame).
    bool IsCircleMode() const { return m_szSource.width == m_szSource.height; }

protected:
    HRESULT initialize(Device* device) override;
    HRESULT renderMain(RenderContext_t& context, int32_t pass) override;
    using CBaseExpander::renderMain;
    // The part of the picture the view shows: in circle mode the window turned by pan (for Front43
    // and Front169 the rectangle of the aspect inscribed in the lens circle), in picture mode the
    // window's part of the picture.
    bool renderPreviewLine(Device* device, Effect* effect) override;
    virtual void clampView();

    static constexpr float kMaxZoom = 4.0f;
    static constexpr float kMinZoom = 1.0f;

private:
    // The direction matrix, the view matrix and the viewport of renderMain; false (both matrices
    // but the direction the identity, no viewport) without a render or picture size.
    bool placement(qivexputil::CMatrix* direction, qivexputil::CMatrix* view, platform::gfx::Viewport* viewport) const;

    float m_fAspectX = 0.0f;
    float m_fAspectY = 0.0f;
};
