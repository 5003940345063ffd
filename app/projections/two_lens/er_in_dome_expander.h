#pragma once
#include "app/projections/two_lens/raw_eqrect_expander.h"
#include "app/projections/two_lens/sphere_view_expander.h"

extern template class CSphereViewExpander<CRawEqrectExpander>;

// The "Magic Flat" view of an equirectangular source: a perspective camera inside a sphere
// textured with the picture (after the pose pass). Pan and tilt are degrees within 0..360, the zoom
// a factor in 0.5..2.0. V follows pan, tilt and the view direction. Render thread only.
class CERInDomeExpander : public CSphereViewExpander<CRawEqrectExpander> {
public:
    CERInDomeExpander();
    ~CERInDomeExpander() override = default;

    bool IsPoseSupported() override { return true; }

protected:
    HRESULT initialize(Device* device) override;
    HRESULT renderMain(RenderContext_t& context, int32_t pass, bool inversed) override;
    using CRawEqrectExpander::renderMain;
    // The whole source: a sphere view samples the picture at a density that changes with zoom and
    // direction.
    Size_t poseTargetSize() const override { return m_szSource; }
    void updateProjection() override;
    virtual VertexBufferPtr createSphereVertex(Device* device);
    // The correction C(dir) of SlerpView for the current view direction.
    qivexputil::CMatrix slerpCorrection() const override;
    float projectedFocal(float aspect) const override;
    bool describeViewMap(const Size_t& window, ViewMapDesc_t* out) override;

    // The pose pass, viewport and blending common to the sphere views; the pass as updated.
    int32_t beginSphereDrawing(RenderContext_t& context, int32_t pass, bool inversed);
    // Fish-eye and little planet: the sphere through the effect's projection projType.
    HRESULT renderProjected(RenderContext_t& context, int32_t pass, bool inversed, int32_t projType,
                            const char* function);
};
