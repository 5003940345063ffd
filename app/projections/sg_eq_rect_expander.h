#pragma once
#include "app/render/base_expander.h"

// The single-lens equirectangular view: the lens's picture as a 360 x 180 degree equirectangular
// image filling the render target, black where the lens sees nothing. Up and Down (the optical axis
// is the pole): a band from the top edge (latitude 90) down to latitude -preset, turned by 180
// degrees for Down. LCDUp, LCDDown, LogoUp, LogoDown (the axis on the horizon at the centre): the
// field centred, a stencil mask blacking out both sides beyond it; the Logo directions turn the
// picture a quarter turn. The view never moves: pan, tilt and zoom are only stored. Vertices carry
// their angle from the optical axis in degrees. Render thread only.
class CSGEqRectExpander : public CBaseExpander {
public:
    CSGEqRectExpander();
    ~CSGEqRectExpander() override = default;

    // Stores ViewDir and rebuilds the mesh of its layout.
    void SetViewDir(Device* device, int32_t viewDir) override;
    bool DragView(float dx, float dy) override;
    bool SetViewAngle(float pan, float tilt) override;
    // No effect.
    bool Zoom(float step) override;
    bool SetZoom(float percent) override;
    bool GetViewAngle(float* pan, float* tilt) override;
    bool GetZoom(float* percent) override;
    bool ResetView() override;

    // The pole layout's mesh into *out (CBaseExpander::kPanoramaVertices vertices).
    virtual HRESULT createEqRectVertex(Device* device, VertexBufferPtr* out);
    // The sideways layout's mesh into *out.
    virtual HRESULT createFrontEqRectVertex(Device* device, VertexBufferPtr* out);
    // The side mask (right half; drawn turned for the left) into m_pMaskVertexBuffer and its count:
    // per row of 64 the stretch from the field's border to the right edge, as one triangle strip.
    virtual HRESULT createMask(Device* device);
    virtual HRESULT render(Device* device, Effect* effect, bool turned, int32_t pass);
    virtual HRESULT renderFront(Device* device, Effect* effect, bool turned, int32_t pass);
    // Lens-circle coordinate (a, b), each -1..1 of the circle's radius, and the angle from the axis
    // (degrees) of the direction at longitude and latitude (radians); returns the lens radius 0..1,
    // 1 for a direction beyond the half field of view (degrees).
    virtual float directionToLens(float halfFieldOfView, float longitude, float latitude, float* a, float* b,
                                  float* angle);
    // Solid, no culling, counter-clockwise front, no depth bias. The slope-scaled bias is not
    // expressible in this graphics layer; the view only ever asks for 0.
    virtual std::shared_ptr<platform::gfx::RasterizerState> createRastState(Device* device, float slopeScaledBias);

    // The sideways layout is in use (ViewDir LCDUp to LogoDown).
    static bool IsSidewaysDirection(int32_t viewDir);
    int32_t MaskVertexCount() const { return m_nMaskVertices; }
    // The mask's vertices in the order they are drawn.
    std::vector<Vertex_t> BuildMaskVertices();

protected:
    HRESULT initialize(Device* device) override;
    HRESULT renderMain(RenderContext_t& context, int32_t pass) override;
    using CBaseExpander::renderMain;
    // The lens circle: both layouts show the lens's whole field.
    bool renderPreviewLine(Device* device, Effect* effect) override;

    VertexBufferPtr m_pMaskVertexBuffer;
    int32_t m_nMaskVertices = 0;

private:
    HRESULT buildMesh(Device* device);
    static constexpr float kMaxZoom = 2.0f;
    static constexpr float kMinZoom = 0.5f;
};
