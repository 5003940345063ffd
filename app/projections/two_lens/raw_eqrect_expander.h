#pragma once
#include "app/render/base_expander.h"
#include "app/render/view_map.h"

// The flat view of an equirectangular source (a stitched movie or photo), scrolled horizontally
// with wrap-around: pan (the base's pan field) is an offset P in 0..2. There is no zoom. With the
// frame-pose switch on, every drawing first turns the picture by the frame's pose into the pose
// target (rotateEqRect), the horizon correction shared by the sphere views. Render thread only.
class CRawEqrectExpander : public CBaseExpander {
public:
    CRawEqrectExpander();
    ~CRawEqrectExpander() override;

    // P += 2 dx / render width; below 0 it becomes 2, above 2 it becomes 0.
    bool DragView(float dx, float dy) override;
    // pan 0..100 gives P = 2 - 0.02 pan; false (nothing changed) for another pan.
    bool SetViewAngle(float pan, float tilt) override;
    // pan = (2 - P) / 0.02, tilt 0.
    bool GetViewAngle(float* pan, float* tilt) override;
    bool ResetView() override;
    // No zoom: these change and write nothing and return false.
    bool Zoom(float step) override;
    bool SetZoom(float percent) override;
    bool GetZoom(float* percent) override;

    const TexRes_t& GetPoseTarget() const { return m_poseTarget; }

protected:
    HRESULT initialize(Device* device) override;
    // Takes the place of the base's frame step.
    HRESULT renderMain(RenderContext_t& context, int32_t pass, bool inversed) override;
    HRESULT renderMain(RenderContext_t& context, int32_t pass) override;
    // The flat and sphere views are the source through fixed geometry (the pose pass, when on, is a
    // draw of its own and makes the frame not remappable).
    bool isRemappable() const override { return true; }
    // Without a GPU the view is made on the CPU from its map (describeViewMap), computed anew
    // whenever the view or the frame's pose changes; only a view without a map is captured from the
    // rasteriser (the base's way).
    bool drawInMemory(RenderContext_t& context, int32_t pass) override;
    // Where each pixel of a window of `window` samples the source as this view draws it now, through
    // the frame's pose when the pose pass would turn it; false when the view has no such map.
    virtual bool describeViewMap(const Size_t& window, ViewMapDesc_t* out);
    virtual void releaseResources();
    // The pose pass: with the frame-pose switch on and a frame pose other than the identity, draws
    // the source turned by that pose into the pose target and makes that the picture of the following drawing (*pass becomes 2
    // or 3). Returns 0, or the failure's code with *pass, the source and the target unchanged.
    virtual HRESULT rotateEqRect(RenderContext_t& context, int32_t* pass, bool inversed);
    // Size of the pose target: the size the flat view shows the picture at, never above the
    // source's. The target follows it when the view is resized.
    virtual Size_t poseTargetSize() const;

    TexRes_t m_poseTarget;
    VertexBufferPtr m_pPoseVB;
};
