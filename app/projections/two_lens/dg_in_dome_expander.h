#pragma once
#include "app/projections/two_lens/dg_eq_rect_expander.h"

// The "Magic Flat" view of a two-lens source: a perspective camera inside a sphere textured with
// the stitched picture (see CDGEqRectExpander). Pan and tilt are degrees within 0..360, the zoom a
// factor in 0.5..2.0 (1.0 at start); the view operations take percentages 0..100 (of a turn for the
// angles, of the range for the zoom). The rotation R (SlerpView) turns the sphere before the view
// matrix V. Render thread only.
class CDGInDomeExpander : public CDGEqRectExpander {
public:
    CDGInDomeExpander();
    ~CDGInDomeExpander() override;

    // As CDGEqRectExpander, then V is recomputed.
    void SetViewDir(Device* device, int32_t viewDir) override;
    bool DragView(float dx, float dy) override;
    // Each of pan and tilt that lies in 0..100 is stored (times 3.6 degrees); false when neither did.
    bool SetViewAngle(float pan, float tilt) override;
    bool Zoom(float step) override;
    bool SetZoom(float percent) override;
    bool GetZoom(float* percent) override;
    bool GetViewAngle(float* pan, float* tilt) override;
    bool ResetView() override;
    // The quaternion of V; false for a null out.
    bool GetViewRotation(qivexputil::CQuaternion* out) override;
    // R = the slerp of the record's quaternions x the class's correction; true.
    bool SlerpView(const SlerpView_t& record) override;
    void ResetRotation() override;

    const qivexputil::CMatrix& GetViewMatrix() const { return m_matView; }
    const qivexputil::CMatrix& GetRotationMatrix() const { return m_matRotation; }

    // The class's zoom range, initial zoom and drag scale.
    virtual float zoomMin() const { return 0.5f; }
    virtual float zoomMax() const { return 2.0f; }
    virtual float initialZoom() const { return 1.0f; }
    virtual float dragScale() const { return 180.0f; }

protected:
    HRESULT initialize(Device* device) override;
    HRESULT renderMain(RenderContext_t& context, int32_t pass, bool inversed) override;
    using CDGEqRectExpander::renderMain;
    void updateProjection() override;
    virtual VertexBufferPtr createSphereVertex(Device* device);
    // The correction K of SlerpView.
    virtual qivexputil::CMatrix slerpCorrection() const;
    // How the sphere is projected: ViewMapDesc_t::Perspective here, the fish-eye's and the little
    // planet's own kinds in those classes, with their focal value ("ptFocalLen2x") for the aspect.
    virtual int32_t projectionKind() const { return ViewMapDesc_t::Perspective; }
    virtual float projectedFocal(float) const { return 1.0f; }
    bool describeViewMap(const Size_t& window, ViewMapDesc_t* out) override;

    // Drawing steps 1 and 2 common to the three sphere views: re-stitch when dirty, then target,
    // viewport, clears and blending for the view.
    void beginSphereDrawing(RenderContext_t& context, bool inversed);
    // Binds the stitched picture and draws the sphere (pass 3 with the filter, else 2).
    void drawSphere(RenderContext_t& context, const char* function);

    VertexBufferPtr m_pSphereVB;
};
