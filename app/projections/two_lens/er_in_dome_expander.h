#pragma once
#include "app/projections/two_lens/raw_eqrect_expander.h"

// The "Magic Flat" view of an equirectangular source: a perspective camera inside a sphere
// textured with the picture (after the pose pass). Pan and tilt are degrees within 0..360, the zoom
// a factor in 0.5..2.0; the view operations take percentages 0..100. The view matrix V follows pan,
// tilt and the view direction; the rotation R (SlerpView) turns the sphere first. Render thread only.
class CERInDomeExpander : public CRawEqrectExpander {
public:
    CERInDomeExpander();
    ~CERInDomeExpander() override = default;

    // Stores the direction and recomputes V.
    void SetViewDir(Device* device, int32_t viewDir) override;
    bool IsPoseSupported() override { return true; }
    bool DragView(float dx, float dy) override;
    // Each of pan and tilt in 0..100 is stored (times 3.6 degrees); false when neither was.
    bool SetViewAngle(float pan, float tilt) override;
    bool Zoom(float step) override;
    bool SetZoom(float percent) override;
    bool GetZoom(float* percent) override;
    bool GetViewAngle(float* pan, float* tilt) override;
    bool ResetView() override;
    bool GetViewRotation(qivexputil::CQuaternion* out) override;
    bool SlerpView(const SlerpView_t& record) override;
    void ResetRotation() override;

    const qivexputil::CMatrix& GetViewMatrix() const { return m_matView; }
    const qivexputil::CMatrix& GetRotationMatrix() const { return m_matRotation; }

    virtual float zoomMin() const { return 0.5f; }
    virtual float zoomMax() const { return 2.0f; }
    virtual float initialZoom() const { return 1.0f; }
    virtual float dragScale() const { return 180.0f; }

protected:
    HRESULT initialize(Device* device) override;
    HRESULT renderMain(RenderContext_t& context, int32_t pass, bool inversed) override;
    using CRawEqrectExpander::renderMain;
    virtual VertexBufferPtr createSphereVertex(Device* device);
    // The whole source: a sphere view samples the picture at a density that changes with zoom and
    // direction.
    Size_t poseTargetSize() const override { return m_szSource; }
    virtual void updateProjection();
    // The correction C(dir) of SlerpView for the current view direction.
    virtual qivexputil::CMatrix slerpCorrection() const;
    // How the sphere is projected: ViewMapDesc_t::Perspective here, the fish-eye's and the little
    // planet's own kinds in those classes; and their focal value ("ptFocalLen2x") for the aspect.
    virtual int32_t projectionKind() const { return ViewMapDesc_t::Perspective; }
    float projectedFocal(float aspect) const;
    bool describeViewMap(const Size_t& window, ViewMapDesc_t* out) override;
    // The pose pass, viewport and blending common to the sphere views; the pass as updated.
    int32_t beginSphereDrawing(RenderContext_t& context, int32_t pass, bool inversed);
    // Fish-eye and little planet: the sphere through the effect's projection projType.
    HRESULT renderProjected(RenderContext_t& context, int32_t pass, bool inversed, int32_t projType,
                            const char* function);

    qivexputil::CMatrix m_matRotation;
    qivexputil::CMatrix m_matView;
};
