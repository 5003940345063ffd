#pragma once
#include "app/render/base_expander.h"

// The dome view: the fisheye picture laid on a spherical cap (elevation -preset..90 degrees, the
// lens edge at the bottom, its axis at the top) under the orthographic projection, turned by pan
// about Y and tilt about X (degrees, each kept in 0..360). It draws with the device's default
// rasterizer state, which culls the cap's triangles facing the viewer: what shows is the inner face
// of the far half. Zoom range 0.5..3. All six view directions; the cap is oriented by ViewDir.
// Render thread only.
class CDomeExpander : public CBaseExpander {
public:
    CDomeExpander();
    ~CDomeExpander() override = default;

    bool DragView(float dx, float dy) override;
    bool SetViewAngle(float pan, float tilt) override;
    bool Zoom(float step) override;
    bool SetZoom(float percent) override;
    bool GetViewAngle(float* pan, float* tilt) override;
    bool GetZoom(float* percent) override;
    bool ResetView() override;

    // The cap's vertices (CBaseExpander::kPanoramaVertices) for the current lens and lens circle.
    virtual std::vector<Vertex_t> createDomeVertex();
    // A rasterizer state (back faces culled, counter-clockwise front) into m_pDomeRasterizer. Nothing
    // calls it, so the dome view draws with the device's default state (clockwise front).
    virtual HRESULT createRasterizers(Device* device);
    // The orientation of the cap for ViewDir: Up identity, Down Rz(pi), LCDUp and LogoDown Rx(-pi/2),
    // LCDDown and LogoUp Rx(-pi/2) x Rz(pi).
    virtual void getViewDirMatrix(qivexputil::CMatrix* out) override;
    // "uvRotateRadius" = pi/2 for LogoUp and LogoDown (a quarter turn of the picture).
    virtual void setTextureRotation(Effect* effect);
    // The lens faces sideways: LCDUp, LCDDown, LogoUp or LogoDown.
    virtual bool isFrontMount();

protected:
    HRESULT initialize(Device* device) override;
    HRESULT renderMain(RenderContext_t& context, int32_t pass) override;
    using CBaseExpander::renderMain;
    // The lens circle: the cap shows the whole lens.
    bool renderPreviewLine(Device* device, Effect* effect) override;

    std::shared_ptr<platform::gfx::RasterizerState> m_pDomeRasterizer;  // null unless created

private:
    static constexpr float kMaxZoom = 3.0f;
    static constexpr float kMinZoom = 0.5f;
};
