#pragma once
#include "app/render/base_expander.h"
#include "app/render/matrix.h"
#include "app/render/view_map.h"

// What every view from inside the sphere has in common, whatever fills the sphere (the stitched
// picture of a two-lens source, or an equirectangular source after its pose pass): pan and tilt in
// degrees within 0..360, a zoom within the class's range, the view matrix V that updateProjection
// makes from them and the view direction, and the rotation R (SlerpView) that turns the sphere
// before V. The view operations take percentages 0..100 (of a turn for the angles, of the range
// for the zoom). `Picture` is the flat view whose picture the sphere shows. Render thread only.
template <class Picture>
class CSphereViewExpander : public Picture {
public:
    using Device = CBaseExpander::Device;
    using Effect = CBaseExpander::Effect;
    using VertexBufferPtr = CBaseExpander::VertexBufferPtr;

    CSphereViewExpander();

    // The picture's own, then V is made again.
    void SetViewDir(Device* device, int32_t viewDir) override;
    bool DragView(float dx, float dy) override;
    // Each of pan and tilt that lies in 0..100 is stored (times 3.6 degrees); false when neither did.
    bool SetViewAngle(float pan, float tilt) override;
    bool Zoom(float step) override;
    bool SetZoom(float percent) override;
    bool GetZoom(float* percent) override;
    bool GetViewAngle(float* pan, float* tilt) override;
    // Zoom initialZoom(), pan and tilt 0, then V; where the fish-eye and little-planet views start.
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
    // V from pan, tilt and the view direction.
    virtual void updateProjection() = 0;
    // The correction of SlerpView.
    virtual qivexputil::CMatrix slerpCorrection() const = 0;
    // How the sphere is projected: ViewMapDesc_t::Perspective for the Magic Flat view, the fish-eye's
    // and the little planet's own kinds in those classes, with their focal value ("ptFocalLen2x") for
    // the aspect.
    virtual int32_t projectionKind() const { return ViewMapDesc_t::Perspective; }
    virtual float projectedFocal(float aspect) const = 0;

    // The sphere mesh in a new vertex buffer; null, logged under `function`, when it cannot be made.
    VertexBufferPtr buildSphereBuffer(Device* device, const char* function);
    // "matWVP" of the Magic Flat view: R x (V x diag(zoom, zoom, 1, 1)) x the dome's perspective.
    void setDomeMatrices(Effect* effect);
    // The effect's values of a projected view (fish-eye, little planet): its projType, the focal
    // value and aspect, and "matWVP" = R x V (the effect projects).
    void setProjectedMatrices(Effect* effect, int32_t projType);
    // The viewport over the whole render size, and no blending: the sphere views draw opaque.
    void setWholeViewportOpaque(Device* device);
    // Width / height of the render size (1 without a height).
    float renderAspect() const;

    qivexputil::CMatrix m_matRotation;
    qivexputil::CMatrix m_matView;
};

// Made once, in sphere_view_expander.cpp, for the two pictures there are: each view's header says
// `extern template` for its own.
