#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/render/cpu_remap.h"
#include "app/render/frame_info.h"
#include "app/render/matrix.h"
#include "app/render/quaternion.h"
#include "app/render/render_context.h"
#include "app/render/source_desc.h"
#include "platform/gfx/device.h"

// Process-wide render parameters, shared by every expander and kept across projection changes.
// Written and read on the render thread only.
extern int32_t g_nLensType;         // lens type 0..8 (2 at start)
extern float g_fLensAngle[2];       // angle presets of lens 0 and 1, degrees beyond 90
extern float g_fCircleRadius;       // image-circle radius, texture units (0.5)
extern float g_fCircleOffsetU;      // image-circle offsets, texture units (0)
extern float g_fCircleOffsetV;
extern int32_t g_bColorAdjust;      // picture effect switch (TRUE)
extern float g_fContrast;
extern float g_fBrightness;
extern float g_fSaturation;
extern float g_fFilter[9];          // 3 x 3 kernel in row order (identity)
extern int32_t g_bFilter;           // a kernel other than the identity is set
extern float g_fColorCoeff[3];
extern int32_t g_nColorPreset;
extern int32_t g_bFramePose;
extern int32_t g_nViewDir;          // ViewDir
extern qivexputil::CMatrix g_frameMatrix;
extern qivexputil::Vector3_t* g_pFramePoints;  // owned; null when there are none
extern int64_t g_nFramePoints;

// Puts every process-wide render parameter back to its value at start (for tests and restarts).
void ResetRenderParameters();

// The lens curve of a lens type (0..8) for lens 0 or for the other lens: the normalised radius (1 at
// the rim of the lens circle) of a ray theta radians off the lens axis is c[0] theta + c[1] theta^2
// + ... + c[5] theta^6, clamped to 0..*maxRadius. An unknown type gives all zeros (every ray at the
// centre) and false.
bool GetLensCurve(int32_t type, uint8_t lens, double coefficients[6], double* maxRadius);

// Stitch record of one lens of a two-lens source.
struct LensParam_t {
    float offsetX = 0.0f;     // "eaOffsetX"
    float offsetY = 0.0f;     // "eaOffsetY"
    float radiusCoef = 1.0f;  // "eaRadiusCoef"
    float roll = 0.0f;        // "eaRoll", radians
};

// Two keyframes of a view: angles in percent of a turn, zoom in percent of the projection's range.
struct InterpolateView_t {
    float pan0 = 0, tilt0 = 0, zoom0 = 0;
    float pan1 = 0, tilt1 = 0, zoom1 = 0;
    float weight = 0;             // 0 at the first keyframe, 1 at the second
    int32_t interpolateZoom = 0;  // non-zero: the zoom too
};

struct SlerpView_t {
    qivexputil::CQuaternion from;
    qivexputil::CQuaternion to;
    float weight = 0;
};

// A 2D point of a line strip.
struct LinePoint_t {
    float x = 0;
    float y = 0;
};

// An axis-parallel rectangle of a mesh's plane; empty when right < left or top < bottom.
struct PlaneRect_t {
    float left = 0;
    float bottom = 0;
    float right = 0;
    float top = 0;
    bool IsEmpty() const { return right < left || top < bottom; }
};

// Abstract base of every projection ("expander"). The renderer owns exactly one current object,
// creates it, calls Attach, then RenderAll once per frame. Every operation runs on the render thread.
//
// Shader passes that RenderAll hands to renderMain: 0 planar YUV, 1 planar YUV with the 3 x 3 filter,
// 2 packed, 3 packed with the filter. Pass 4 draws vertex colours (masks, dim quad, lines); passes 5
// and 6 turn an equirectangular YUV or packed picture (used by the equirectangular projections).
//
// Errors: the resource and drawing operations record a failure (SetException), log it and return its
// HRESULT; none lets an error escape, except that a projection's renderMain may throw the error
// record, which RenderAll catches and returns.
class CBaseExpander {
public:
    using Device = platform::gfx::Device;
    using Effect = platform::gfx::Effect;
    using VertexBufferPtr = std::shared_ptr<platform::gfx::VertexBuffer>;

    static constexpr uint32_t kPanoramaVertices = 65792;  // 128 rows x 257 columns x 2
    static constexpr uint32_t kMaskVertices = 130;

    // The effect "MyShader" on the device. D3DERR_INVALIDCALL without a device; otherwise the
    // device's result. (The effect is part of the graphics layer, so there is no file to read and
    // no separate input layout: every vertex buffer holds Vertex_t.)
    static HRESULT CreateEffect(Device* device, std::shared_ptr<Effect>* effect);

    CBaseExpander() = default;
    CBaseExpander(const CBaseExpander&) = delete;
    CBaseExpander& operator=(const CBaseExpander&) = delete;

    // Releases the base's objects and frees g_pFramePoints.
    virtual ~CBaseExpander();
    // SetRenderSize, then SetFrameSize, whose result it returns.
    virtual HRESULT Attach(Device* device, const Size_t& sourceSize, const Size_t& renderSize);
    // One frame into context.target; with destination (render width x height x 4 bytes, rows top
    // first, bytes blue, green, red, alpha; the target's texture size for an off-screen target) the
    // frame is read back before the overlays are drawn, and nothing is presented.
    virtual HRESULT RenderAll(RenderContext_t& context, void* destination);
    virtual void SetLensType(int32_t index);
    virtual void Invalidate() {}
    // Builds every base resource for the sizes, then initialize.
    virtual HRESULT SetSourceSize(Device* device, const Size_t& source, const Size_t& texture);
    virtual HRESULT SetFrameSize(Device* device, const Size_t& size);
    virtual void SetRenderSize(Device* device, const Size_t& size);
    virtual void Reserved() {}
    virtual void SetAlpha(float alpha) { m_fAlpha = alpha; }
    virtual void SetFrameMatrix(const qivexputil::CMatrix& matrix);
    // Replaces the process-wide copy of the frame's points; count 0 (or null points) leaves none.
    virtual void SetFramePoints(const qivexputil::Vector3_t* points, int64_t count, int64_t frameIndex);
    virtual int32_t GetViewDirSet() { return m_nViewDirSet; }
    virtual void SetViewDir(Device* device, int32_t viewDir);
    virtual void GetViewDir(int32_t* out);
    virtual bool IsPoseSupported() { return false; }
    virtual void EnableFramePose(bool enable);
    virtual bool SetLensParam(int32_t lens, const LensParam_t& param);
    // The base zeroes the whole record (radiusCoef too) and returns false.
    virtual bool GetLensParam(int32_t lens, LensParam_t* out);
    virtual bool SetStitchAngle(float angle);
    virtual bool GetStitchAngle(float* out);
    virtual void SetDragging(bool dragging);
    // The seven view operations; angles and zoom in percent (0..100) of the projection's range.
    virtual bool DragView(float dx, float dy) = 0;
    virtual bool SetViewAngle(float pan, float tilt) = 0;
    virtual bool Zoom(float step) = 0;
    virtual bool SetZoom(float percent) = 0;
    virtual bool GetViewAngle(float* pan, float* tilt) = 0;
    virtual bool GetZoom(float* percent) = 0;
    virtual bool ResetView() = 0;
    virtual void EnableSubViews(bool enable);
    virtual void EnableCalibViews(bool enable);
    virtual void SetNarrowSeam(bool narrow);
    virtual void SetOpticalFlowStitch(Device* device, bool enable);
    virtual bool GetOpticalFlowStitch() { return false; }
    virtual bool GetViewRotation(qivexputil::CQuaternion* out);
    virtual bool SlerpView(const SlerpView_t& record);
    virtual bool InterpolateView(const InterpolateView_t& record);
    virtual void ResetRotation() {}

protected:
    // Builds the projection's mesh into m_pMainVB and its own resources.
    virtual HRESULT initialize(Device* device) = 0;
    // Sets "inversed" and "isColorInversed" (passes 2 and 3), calls renderMain(context, pass), and
    // clears both again.
    virtual HRESULT renderMain(RenderContext_t& context, int32_t pass, bool inversed);
    // Draws the frame with the pass; the base draws nothing.
    virtual HRESULT renderMain(RenderContext_t& context, int32_t pass);
    // The outline, on the source picture, of what the view shows: red line strips drawn onto a
    // target the size of the picture (see drawSourceOutline). False in the base, or when nothing
    // could be drawn.
    virtual bool renderPreviewLine(Device*, Effect*) { return false; }
    // The view's whole picture drawn into a viewport of `size` with the pass, the part the view
    // shows marked. False in the base, or when nothing could be drawn.
    virtual bool renderPreview(Device*, Effect*, int32_t /*pass*/, const Size_t& /*size*/) { return false; }
    virtual HRESULT renderSubTargets(RenderContext_t& context, int32_t pass);
    virtual HRESULT draw(Device* device, Effect* effect, const VertexBufferPtr& buffer, int32_t pass, uint32_t count);
    // Draws vertices start .. start + count - 1 of the buffer (a triangle strip) with the pass.
    HRESULT drawPart(Device* device, Effect* effect, const VertexBufferPtr& buffer, int32_t pass, uint32_t start,
                     uint32_t count);
    virtual HRESULT drawLines(Device* device, Effect* effect, const LinePoint_t* points, uint16_t count,
                              const float color[4]);
    virtual VertexBufferPtr createGlobalVtx(Device* device);
    virtual VertexBufferPtr createPanoramaVtx(Device* device);
    virtual HRESULT createTexRes(const Size_t& size, Device* device, TexRes_t& res);
    virtual HRESULT drawRect(Device* device, Effect* effect, int32_t pass, const VertexBufferPtr& buffer);
    virtual HRESULT drawPanorama(Device* device, Effect* effect, int32_t pass, const VertexBufferPtr& buffer);
    virtual HRESULT renderGlobalMask(Device* device, Effect* effect);
    virtual HRESULT renderDimQuad(Device* device, Effect* effect);
    virtual HRESULT renderDxTiles(Device* device, Effect* effect, const std::vector<CDxTile*>& tiles);
    virtual void getViewDirMatrix(qivexputil::CMatrix* out);
    virtual void setZoomPercent(float percent, float max, float min);
    virtual void getZoomPercent(float* out, float max, float min);
    virtual bool isValidPercent(float value) { return value >= 0.0f && value <= 100.0f; }
    virtual float getMaxU();
    virtual float getMaxV();
    virtual float getPanoramaHalfHeight();
    virtual float getPanoramaHeightScale();
    virtual float calcLensRadius(int32_t type, float x, uint8_t lens);
    virtual float getLensHalfAngle(uint8_t lens);
    virtual bool isViewDirDown();
    virtual bool isViewDirLCD();
    virtual bool bindSourceTextures(RenderContext_t& context, Effect* effect, int32_t* filterOut);
    virtual void setColorAdjust(Effect* effect);

    // Line strips in texture coordinates of the source, drawn in red (1, 0, 0, 1) onto a target of
    // the picture's size (the viewport is set to the image size: texture coordinate 0 at the left
    // and top edge). False when there is none, or one could not be drawn.
    bool drawSourceOutline(Device* device, Effect* effect, const std::vector<std::vector<LinePoint_t>>& strips);
    // The panorama band `band` (built like createPanoramaVtx) with one turn across and its height
    // filling a viewport of `size` at the top left, turned by the view direction; every part of it
    // outside the rectangles `shown` is dimmed. `shown` are rectangles of the band's plane after the
    // direction matrix (one turn is 2 units wide, the band 2 getPanoramaHalfHeight high); one that
    // reaches past the end of a turn goes on at its other end. Needs a depth-stencil buffer cleared
    // to stencil 0.
    HRESULT drawBandOverview(Device* device, Effect* effect, int32_t pass, const Size_t& size,
                             const VertexBufferPtr& band, const std::vector<PlaneRect_t>& shown);

    // Reads the texture (R8G8B8A8, at least size) into destination, packed rows of size.width x 4
    // bytes, top first. The staging copy is kept and reused while the size stays the same.
    HRESULT renderOutBuf(Device* device, const std::shared_ptr<platform::gfx::Texture2D>& source,
                         const Size_t& size, void* destination);
    // The vertices of createGlobalMask.
    static std::vector<Vertex_t> buildGlobalMaskVertices();
    // The vertices of createPanoramaVtx.
    std::vector<Vertex_t> buildPanoramaVertices();
    // The kept read-back copy (null before the first read-back).
    const std::shared_ptr<platform::gfx::Texture2D>& stagingTexture() const { return m_pStaging; }
    HRESULT createCommonRasterizer(Device* device);
    HRESULT createCommonBlender(Device* device);
    HRESULT createCommonDSState(Device* device);
    HRESULT createGlobalMask(Device* device);
    // The overlays of one frame, drawn over the picture at m_szRender.
    HRESULT renderOverlays(RenderContext_t& context);
    // Whether any overlay of the context would be drawn.
    static bool anyOverlayShown(const RenderContext_t& context);

    // Views made on the CPU. A projection answers true when its picture (renderMain with pass 0) is
    // a fixed mapping of the source through draws that depend on nothing but the effect's values,
    // the bound states and its vertex buffers, so that a capture of the coordinates the draws sample
    // stays right as long as none of those change. The base answers false.
    virtual bool isRemappable() const { return false; }
    // The frame into the window's memory picture (context.target.swapChain->CpuPixels()) when the
    // view can be made on the CPU; false, with nothing drawn, when it cannot (then drawn as usual).
    // Sets context.cpuRemapEligible when it could with the frame in memory. The base makes the
    // views that answer isRemappable.
    virtual bool drawInMemory(RenderContext_t& context, int32_t pass);

    // Helpers of drawInMemory. The draws `draws` makes, recorded without drawing, the effect's
    // values left as they were: false when they fail or do more than draw (make a mesh or a target
    // first); *key tells them apart from any other draws.
    static bool recordDraws(Device* device, Effect* effect, const std::function<HRESULT()>& draws,
                            std::vector<platform::gfx::DrawRecord>* records, uint64_t* key);
    // The frame in memory when there is one of a planar kind, else null.
    static const CpuFrame_t* frameInMemory(const RenderContext_t& context);
    // The draws made as a coordinate capture at the window's size, or at `size` when given (depth:
    // with a depth-stencil buffer, as the view's own draws have one), read into coordinates.
    bool captureCoordinates(RenderContext_t& context, const std::function<HRESULT()>& draws, bool depth,
                            std::vector<float>& coordinates, Size_t size = {});
    // The table for the window and the frame, made on first use; null when the frame's planes do
    // not fit one (unequal chroma planes).
    CCpuRemap* remapFor(const RenderContext_t& context, const CpuFrame_t& frame);
    // The colour effect the view's pass applies (setColorAdjust, "colorPreset", "colorCoeff").
    static ColourEffect_t viewColourEffect();
    // Draws the table's view of the frame into the window's memory picture.
    void drawRemapped(RenderContext_t& context, const CpuFrame_t& frame);
    uint64_t m_nFailedRemapKey = 0;  // the view whose capture failed last

public:
    // Fields the renderer and the tests read.
    float m_fRadiusRange = 1.0f;  // lens-field fraction covered by band meshes, from the rim inward
    int32_t m_nViewDirSet = 0;
    VertexBufferPtr m_pMainVB;
    VertexBufferPtr m_pGlobalVB;
    VertexBufferPtr m_pPanoramaVB;
    VertexBufferPtr m_pMaskVB;
    VertexBufferPtr m_pDimVB;
    std::shared_ptr<platform::gfx::RasterizerState> m_pRasterizer;
    std::shared_ptr<platform::gfx::BlendState> m_pBlender;
    std::shared_ptr<platform::gfx::DepthStencilState> m_pMaskDSState;
    std::shared_ptr<platform::gfx::DepthStencilState> m_pDrawDSState;
    Size_t m_szTexture;
    Size_t m_szSource;
    Size_t m_szRender;
    float m_fPan = 0.0f;
    float m_fTilt = 0.0f;
    float m_fZoom = 1.0f;
    float m_fAlpha = 1.0f;

private:
    std::shared_ptr<platform::gfx::Texture2D> m_pStaging;  // read-back copy, reused per size
    std::unique_ptr<CCpuRemap> m_pRemap;  // views made on the CPU
};

// Rotation about Z by angle (radians), rows (c, s, 0, 0), (-s, c, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1).
qivexputil::CMatrix MakeRotationZ(float angle);
qivexputil::CMatrix MakeScale(float x, float y, float z);
qivexputil::CMatrix MakeTranslation(float x, float y, float z);
// The fixed orthographic projection of the views: z' = -0.05 z + 0.5.
qivexputil::CMatrix MakeOrthoProjection();
