#pragma once
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "app/render/base_expander.h"
#include "app/render/view_map.h"
#include "app/projections/two_lens/lens_footprint.h"
#include "app/projections/two_lens/lens_pass_map.h"
#include "app/projections/two_lens/lens_sample_corners.h"
#include "app/projections/two_lens/lens_texel_grid.h"
#include "app/projections/two_lens/still_frames.h"
#include "app/projections/two_lens/texture_mat_copy.h"
#include "app/render/dual_lens_stitch_hooks.h"

// The flat, horizontally scrolled panorama of a two-lens ("dual-global") source: both fisheye
// pictures (lens 0 left, lens 1 right) are stitched on the GPU into one equirectangular picture of
// W x W/2 (the stitched target) whenever something changed (the dirty flag), and every drawing shows
// that picture; pan (the base's pan field, 0..2) scrolls it with wrap-around. It is the base of the
// two-lens sphere views, which replace only the final drawing. Optionally the seam is aligned by
// optical flow on the CPU (see seam_alignment.h). Render thread only.
//
// The lens parameters, stitch angle, optical-flow switch, colour gains and optical-axis compensation
// are process-wide: one copy for all instances, kept across projection changes.
class CDGEqRectExpander : public CBaseExpander, public CDualLensStitchHooks {
public:
    CDGEqRectExpander();
    ~CDGEqRectExpander() override;

    void Invalidate() override { m_bDirty = 1; }
    // Stores the direction, rebuilds both lens meshes for it and marks the picture dirty.
    void SetViewDir(Device* device, int32_t viewDir) override;
    bool IsPoseSupported() override { return true; }
    // Lens 0 or 1; false and no change for any other.
    bool SetLensParam(int32_t lens, const LensParam_t& param) override;
    bool GetLensParam(int32_t lens, LensParam_t* out) override;
    // Offset of the seam in degrees.
    bool SetStitchAngle(float angle) override;
    bool GetStitchAngle(float* out) override;
    // P += 2 dx / render width, wrapping below 0 to 2 and above 2 to 0; dy is ignored.
    bool DragView(float dx, float dy) override;
    // pan 0..100 (percent of a turn) gives P = 2 - 0.02 pan; tilt is ignored. False when pan is
    // outside 0..100 (nothing changes).
    bool SetViewAngle(float pan, float tilt) override;
    // The flat view has no zoom: these change and write nothing and return false.
    bool Zoom(float step) override;
    bool SetZoom(float percent) override;
    bool GetZoom(float* percent) override;
    // pan = (2 - P) / 0.02, tilt = 0.
    bool GetViewAngle(float* pan, float* tilt) override;
    bool ResetView() override;
    void EnableSubViews(bool enable) override { m_bSubViews = enable ? 1 : 0; }
    void EnableCalibViews(bool enable) override { m_bCalibViews = enable ? 1 : 0; }
    void SetNarrowSeam(bool narrow) override;
    void SetOpticalFlowStitch(Device* device, bool enable) override;
    bool GetOpticalFlowStitch() override { return s_bOpticalFlow != 0; }
    // Whether the last stitch with the optical-flow seam made its lenses on the CPU.
    bool LastFlowLensesMadeOnCpu() const { return m_bFlowLensesOnCpu; }
    // How many frames the optical-flow seam's view drew mostly straight from the lenses, making the
    // stitch only about the seam (a new frame that changes with every frame).
    uint64_t FlowViewsFromLenses() const { return m_nFlowViewsFromLenses; }
    // How many times the lens passes were computed for the CPU (on every change of what they depend on).
    uint64_t LensPassMapsMade() const { return m_nLensPassMapsMade; }
    // How many tables the views made on the CPU built (of the window's view, the stitched picture, its
    // turn, the optical-flow seam's lenses): a view that changes with every frame builds none.
    uint64_t TablesMade() const { return m_nTablesMade; }

    // rec: pitch, yaw, roll in degrees, x, y, radius. Stored negated in radians, x and y negated,
    // radius as 1 / radius (none for a radius of 0); logged. The picture is not marked dirty.
    virtual void SetOpticalAxisCompensation(const float rec[6]);
    virtual void SetLensColorGains(const float gains[2][3]);

    // CDualLensStitchHooks, as the renderer calls them.
    void SetOpticalAxisCompensation(const OpticalAxis_t& axis) override;
    void SetLensGains(const float gains[2][3]) override { SetLensColorGains(gains); }

    // The rolling-shutter table of a frame's gyro samples (degrees per second): 128 rotation
    // matrices, one per picture row band; the identity for every row unless there are exactly 20.
    static void BuildRSCompLUT(const qivexputil::Vector3_t* points, int64_t count, qivexputil::CMatrix out[128]);
    // The three seam angles (degrees) of the optical-flow alignment for a lens type.
    static void GetSeamAngles(int32_t lensType, float* angle1, float* angle2, float* angle3);
    // Puts the process-wide stitching state back to its start values (tests, restarts).
    static void ResetStitchState();

    // Process-wide stitching state.
    static LensParam_t s_lensParam[2];
    static float s_fStitchAngle;
    static int32_t s_bOpticalFlow;
    static float s_fLensGains[2][3];
    static float s_fAxisRoll, s_fAxisYaw, s_fAxisPitch;  // radians
    static float s_fAxisX, s_fAxisY;
    static float s_fAxisRadius;  // factor

    int32_t IsDirty() const { return m_bDirty; }
    int32_t GetNarrowSeam() const { return m_bNarrowSeam; }
    const TexRes_t& GetStitchedTarget() const { return m_stitched; }
    const TexRes_t& GetLensTarget() const { return m_lensTarget; }

protected:
    HRESULT initialize(Device* device) override;
    // Takes the place of the base's frame step: re-stitches when dirty, then draws the panorama.
    HRESULT renderMain(RenderContext_t& context, int32_t pass, bool inversed) override;
    HRESULT renderMain(RenderContext_t& context, int32_t pass) override;
    HRESULT renderSubTargets(RenderContext_t& context, int32_t pass) override;

    // The lens mesh of a lens for a view direction (Down while the optical-flow switch is on); null
    // when the buffer cannot be made.
    virtual VertexBufferPtr createFrontEqRectVertex(int32_t viewDir, int32_t lens, Device* device);
    virtual VertexBufferPtr createRectVtx(Device* device);
    virtual HRESULT createSubViewVtx(Device* device);
    // Lens-plane position (x, y, the normalised radius returned) and the angle from the lens axis
    // (degrees) of the direction at longitude and latitude (radians) for lens 0 or 1.
    virtual float calcLensCoord(int32_t viewDir, int32_t lens, float longitude, float latitude, float* x, float* y,
                                float* angle);
    // The view-direction matrix D(dir).
    using CBaseExpander::getViewDirMatrix;
    virtual qivexputil::CMatrix getViewDirMatrix(int32_t viewDir);
    virtual void setCalcPosMat(Effect* effect, int32_t lens);
    // The matrices setCalcPosMat hands the effect ("calcPosMat1", "calcPosMat2").
    void calcPosMatrices(int32_t lens, qivexputil::CMatrix* m1, qivexputil::CMatrix* m2);
    // The lens curve the lens passes hand the effect for frames with samples ("ldcCoef", "ldcMax").
    static void shaderLensCurve(int32_t lens, float coefficients[6], float* maxRadius);
    virtual void setRSCompLUT(Effect* effect, int32_t lens);
    // Renders the stitched target from the frame's source textures; the pass as handed to renderMain.
    virtual HRESULT prepareEqRect(RenderContext_t& context, int32_t pass);
    // The lens passes' effect values: the stitching's switches (begin), one lens's placement, curve
    // and colour gains (in the order the pass samples), and the view's values back (end, restore).
    void beginLensPasses(Effect* effect);
    void setLensPassEffect(Effect* effect, int32_t lens, bool points, const float gains[4]);
    void endLensPasses(Effect* effect);
    HRESULT restoreViewEffect(Effect* effect);

    // The stitch made on the CPU where the device is the CPU rasteriser (see cpu_remap.h): where
    // each window pixel lies on the stitched picture (the view's map, through the frame's pose when
    // it turns the picture) and where each lens pass samples the lens pictures there (the lens pass
    // map) are computed whenever they change, and every frame is a lookup per window pixel with lens
    // 0 laid over lens 1, with the view's colour effect. With the filter, or the optical-flow seam,
    // the stitched picture is made in memory (over the rows the view reads) and then looked up.
    // Frames with gyro samples take the lens passes the vertex stage computes for them. Frames of a
    // stitch that the tables cannot make (sub views) are drawn as before.
    bool drawInMemory(RenderContext_t& context, int32_t pass) override;
    // The frames in a row with the same view of the window (its key with the lens passes'), and with
    // the same turn of the optical-flow seam's picture.
    two_lens::CStillFrames m_viewStill;
    two_lens::CStillFrames m_turnStill;
    // The view drawn without a table, straight from the lens pictures through m_viewGrid (the view
    // map's pixels on the grid of the lens passes' corners), with the view's colour effect; remap's
    // table is kept. False when the frame's planes do not fit.
    bool drawStreamedView(RenderContext_t& context, const CpuFrame_t& frame, const ViewMapDesc_t& view,
                          const two_lens::CLensPassMap& lenses, CCpuRemap& remap);
    two_lens::CLensTexelGrid m_viewGrid;
    TexelBlocks_t m_allPixels;
    // Where each pixel of a window of `window` lies on the stitched picture before the turn pass
    // (stitchTurn) turns it, as this view shows it now; false when the view has no such map.
    virtual bool describeViewMap(const Size_t& window, ViewMapDesc_t* out);
    // The turn the turn pass gives the stitched picture (prepareEqRect): the frame's pose and, with
    // the optical-flow seam (stitched for Down), into the camera's direction; null when it turns
    // nothing.
    const qivexputil::CMatrix* stitchTurn();
    qivexputil::CMatrix m_stitchTurn;
    // The turn of the optical-flow seam's picture into the camera's direction, the frame's pose
    // before it when withPose.
    qivexputil::CMatrix flowTurn(bool withPose);
    // The view (its map: describeViewMap) of a stitched picture in memory of `picture` texels, 4
    // bytes each, with the view pass's colour effect and filter; null when the table cannot make
    // them.
    CCpuRemap* pictureViewFor(const ViewMapDesc_t& view, Size_t picture);
    static uint64_t pictureViewKey(const ViewMapDesc_t& view, Size_t picture);
    std::unique_ptr<CCpuRemap> m_pViewRemap;
    // Whether this frame draws `view` of a picture of `picture` texels without a table: while it
    // changes with every frame (m_viewStill), unless its table is made.
    bool pictureViewStreamed(const ViewMapDesc_t& view, Size_t picture);
    // `view` of a packed picture in memory (`texels`, of `picture` texels, 4 bytes each) drawn into
    // the window without a table, with the view pass's colour effect and, when `filtered` is given
    // (the texels the view reads, their neighbours made), its filter.
    bool drawPictureViewStreamed(RenderContext_t& context, const ViewMapDesc_t& view, Size_t picture,
                                 const uint8_t* texels, const TexelBlocks_t* filtered);
    TexelBlocks_t m_viewTexels;  // what a view drawn without a table reads of its picture
    // A view with the filter: the stitched picture made in memory over the texels the view reads
    // (both lenses blended as the lens passes draw them; through the frame's pose, as the turn pass
    // turns it), then filtered with the step of its texels and looked up. A picture whose lens
    // passes or turn change with every frame is made through m_lensGrid, keeping no table. False
    // when the tables cannot make it.
    bool drawFilteredStitchInMemory(RenderContext_t& context, const CpuFrame_t& frame, const ViewMapDesc_t& view,
                                    const two_lens::CLensPassMap& lenses, uint64_t lensKey);
    std::unique_ptr<CCpuRemap> m_pStitchRemap;
    std::vector<uint8_t> m_stitchPicture;
    two_lens::CLensTexelGrid m_lensGrid;
    // The turn pass of a view's turn (describeViewMap) on a stitched picture in memory of `from`
    // texels into one of `size` texels, over its texels marked in `texels`; null when the table
    // cannot be made.
    CCpuRemap* turnPassFor(const ViewMapDesc_t& view, Size_t size, Size_t from, const TexelBlocks_t& texels);
    std::unique_ptr<CCpuRemap> m_pTurnRemap;
    std::vector<uint8_t> m_turnedPicture;
    // The optical-flow seam's view made on the CPU: the stitch in memory when the frame is new (the
    // stitched texture then waits for the rasteriser: m_bFlowTextureStale), and its view through
    // the turn.
    bool drawFlowViewInMemory(RenderContext_t& context);
    // The same view with the filter through a turn other than a half turn: the picture the turn
    // pass makes of the flow picture (of flowSize texels) made in memory over the rows the view
    // reads, then filtered with the step of its texels and looked up without the turn.
    bool drawTurnedFlowViewInMemory(RenderContext_t& context, const ViewMapDesc_t& view, Size_t flowSize);
    // The turn pass of the flow picture (of `from` texels) into m_turnedPicture (of `size` texels)
    // over the texels `texels` marks: from its table while the turn and the texels stay, else
    // without one. False when it cannot be made.
    bool turnFlowPicture(const ViewMapDesc_t& view, Size_t size, Size_t from, const TexelBlocks_t& texels);
    // The optical-flow stitch in memory: both lenses (drawFlowLensesInMemory) and the band joined
    // into m_flowPicture, whole, or over rows lens0First .. lens1End - 1 alone (lens1End -1: the last
    // row), the band's always; false when the lenses cannot be made on the CPU.
    bool makeFlowPicture(RenderContext_t& context, const TexRes_t& target, int32_t lens0First = 0,
                         int32_t lens1End = -1);
    // The flow seam's view (of any kind, through a turn or not) of a new frame: the pixels that show
    // lens 0's rows above the band or lens 1's below it drawn straight from that lens through
    // m_flowViewGrid, and only those about the band from the flow picture, made over the rows they
    // read. False (the window then to be drawn whole again) when it cannot be made.
    bool drawFlowViewFromLenses(RenderContext_t& context, const ViewMapDesc_t& view, const TexRes_t& target);
    two_lens::CLensTexelGrid m_flowViewGrid;
    std::unique_ptr<CCpuRemap> m_pFlowViewStream;
    // The window's blocks of pixels drawn from lens 0, from lens 1 and from the flow picture.
    TexelBlocks_t m_flowViewBlocks[3];
    TexelBlocks_t m_flowViewLensRows;  // the window's rows with blocks drawn from a lens
    bool m_bFlowPictureCurrent = false;  // m_flowPicture holds the stitch of the current frame
    bool m_bFlowPictureTurned = false;   // and is turned round in memory (for the rasteriser)
    bool m_bFlowTextureStale = false;    // the stitched texture is older than m_flowPicture
    // The lens passes' values besides their meshes, as setLensPassEffect sets them (lens0Opaque: as
    // the optical-flow seam draws lens 0).
    two_lens::LensPassParams_t lensPassParams(Effect* effect, bool lens0Opaque);
    // The lens passes of the meshes, the parameters and the frame's samples now, made again when any
    // of them changed.
    const two_lens::CLensPassMap* currentLensPassMap(Effect* effect, uint64_t* key);
    // What the lens passes of a frame with samples hand the vertex stage, which maps the lenses
    // itself then (the meshes' own coordinates are not used).
    void lensSampleMapping(two_lens::LensSampleMapping_t* out);
    // The key of the lens passes for params and the current frame: of the meshes, the parameters
    // and, for a frame with samples, the mapping (then in *mapping; *samples says which).
    uint64_t lensPassKey(const two_lens::LensPassParams_t& params, two_lens::LensSampleMapping_t* mapping,
                         bool* samples);
    // The lens passes for params, from the meshes or, with samples, from the corners the vertex
    // stage computes by the mapping.
    std::unique_ptr<two_lens::CLensPassMap> makeLensPassMap(const two_lens::LensPassParams_t& params,
                                                            const two_lens::LensSampleMapping_t* mapping);
    two_lens::CLensSampleCorners m_sampleCorners;
    uint64_t m_nLensPassMapsMade = 0;
    uint64_t m_nFlowViewsFromLenses = 0;
    uint64_t m_nTablesMade = 0;
    std::vector<two_lens::LensCorner_t> m_lensCorners[2];
    std::unique_ptr<two_lens::CLensPassMap> m_pLensPassMap;
    uint64_t m_nLensPassKey = 0;
    uint64_t m_nLensMeshGeneration = 0;  // counts the lens meshes built
    // The optical-flow seam's lens passes made on the CPU from the frame in memory into
    // m_flowPicture (the stitched picture target.width x target.height, 4 bytes a texel as the
    // target holds them): lens 0 over the rows above the band's end, lens 1 from the band's first
    // row down, and each lens's band rows into m_flowBands (the lens pass map's tables). False
    // (nothing made) when the frame is not in memory or the tables cannot be made: the rasteriser
    // draws them then.
    // Fewer rows may be asked for: lens 0's from lens0First, lens 1's to lens1End (exclusive; -1:
    // the last row).
    bool drawFlowLensesInMemory(RenderContext_t& context, int32_t pass, const TexRes_t& target, int32_t bandY0,
                                int32_t bandRows, int32_t lens0First = 0, int32_t lens1End = -1);
    std::unique_ptr<CCpuRemap> m_pFlowRemap[2];  // lens 0's rows, lens 1's rows
    // The tables of the lenses' rows (firstRow[lens] .. + rows[lens] - 1 of a picture of width x
    // height texels) for frames without samples, for the lens passes of params and their key.
    bool buildFlowLensTables(const CpuFrame_t& frame, const two_lens::LensPassParams_t& params, uint64_t key,
                             int32_t width, int32_t height, const int32_t firstRow[2], const int32_t rows[2]);
    // The lens passes of the key m_nFlowLensKey (of the tables' too). Frames with samples are drawn
    // through them lens by lens over each lens's rows (m_flowRows) by m_lensGrid without a table;
    // from a table, m_flowRows marks the rows asked for of the table's rows.
    std::unique_ptr<two_lens::CLensPassMap> m_pFlowLenses;
    uint64_t m_nFlowLensKey = 0;
    TexelBlocks_t m_flowRows[2];
    TexelBlocks_t m_flowGridRows;  // the rows of both, when fewer than all are drawn
    std::unique_ptr<CCpuRemap> m_pFlowStream;
    std::vector<uint8_t> m_flowPicture;
    bool m_bFlowLensesOnCpu = false;
    virtual void releaseResources();
    // Recomputes the view matrix of a sphere view; nothing here.
    virtual void updateProjection() {}

    // The vertices of createFrontEqRectVertex.
    std::vector<Vertex_t> buildFrontEqRectVertices(int32_t viewDir, int32_t lens);
    // Re-stitches when the dirty flag is set and clears it; a failure is thrown on (flag kept).
    void stitchIfDirty(RenderContext_t& context, int32_t pass);
    // Builds both lens meshes for the direction; false when one cannot be made.
    bool rebuildLensMeshes(Device* device, int32_t viewDir);
    // The part of a lens mesh that the lens pass draws, and its vertex count: the footprint of the
    // lens (lens_footprint.h) for frames without samples, else the whole mesh. A null buffer with
    // count 0 when the lens changes no pixel.
    std::pair<VertexBufferPtr, uint32_t> lensPassMesh(Device* device, Effect* effect, int32_t lens, bool points);

    VertexBufferPtr m_pLensVB[2];
    TexRes_t m_lensTarget;
    TexRes_t m_stitched;
    VertexBufferPtr m_pSubViewVB[4];
    int32_t m_bNarrowSeam = 1;
    int32_t m_bDirty = 0;
    int32_t m_bSubViews = 0;
    int32_t m_bCalibViews = 0;
    qivexputil::CMatrix m_matRotation;
    qivexputil::CMatrix m_matView;
    // The part of a lens mesh the optical-flow seam draws: vertices firstVertex .. + vertexCount - 1,
    // which cover rows firstRow .. endRow - 1 of a target of height rows; drawnEnd: the end of the
    // rows they may touch (lens 0's reach below the band).
    struct FlowRows {
        uint32_t firstVertex = 0;
        uint32_t vertexCount = 0;
        int32_t drawnEnd = 0;
    };
    void releaseFlowPictures() {
        for (auto& remap : m_pFlowRemap) remap.reset();
        m_pFlowLenses.reset();
        m_pFlowStream.reset();
        m_pFlowViewStream.reset();
        for (TexelBlocks_t& rows : m_flowRows) rows = TexelBlocks_t();
        m_pTurnRemap.reset();
        m_turnedPicture = {};
        m_flowPicture = {};
        m_bFlowPictureCurrent = m_bFlowPictureTurned = m_bFlowTextureStale = false;
        for (cv::Mat& m : m_flowBands) m.release();
        m_flowJoined.release();
        m_flowRgba.release();
        m_pColorWrites.reset();
    }
    static FlowRows flowRows(int32_t lens, int32_t firstRow, int32_t endRow, int32_t height);
    // The optical-flow seam's pictures, kept between frames: each lens's band rows, the joined band
    // and the four-byte rows of the copies.
    cv::Mat m_flowBands[2];
    cv::Mat m_flowJoined;
    cv::Mat m_flowRgba;
    std::shared_ptr<platform::gfx::BlendState> m_pColorWrites;  // writes colour, keeps alpha
    // The lens meshes' vertices as uploaded, whether they were built for frames with samples, and
    // the footprints made from them for the parameters they were made for.
    std::vector<Vertex_t> m_lensVertices[2];
    bool m_bMeshesForSamples = false;
    VertexBufferPtr m_pFootprintVB[2];
    uint32_t m_nFootprintVertices[2] = {0, 0};
    two_lens::LensFootprintParams m_footprintParams;
    bool m_bFootprintsValid = false;
};
