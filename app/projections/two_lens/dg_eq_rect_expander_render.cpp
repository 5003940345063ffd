// CDGEqRectExpander: the stitching of the two lens pictures and the drawing of the panorama.
#include <algorithm>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "app/projections/two_lens/dg_eq_rect_expander.h"
#include "app/projections/two_lens/effect_matrix.h"
#include "app/projections/two_lens/rotation_matrices.h"
#include "app/projections/two_lens/seam_alignment.h"
#include "app/projections/two_lens/texture_mat_copy.h"
#include "app/render/effect_setters.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

using namespace two_lens;
using namespace qivexputil;
using platform::gfx::Viewport;

namespace {

// A 3 by 3 kernel with its weight of 1 in the centre, so a filtered pixel keeps its own value and
// takes nothing from its neighbours.
constexpr float kIdentityFilter[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
constexpr float kNoBlendFactor[4] = {0, 0, 0, 0};

// The count and the pointer must both be set; either one alone counts as a frame without samples.
bool FrameHasPoints() { return g_nFramePoints > 0 && g_pFramePoints; }

// Only negative results throw. Positive success codes such as S_FALSE pass, and the caller's catch
// of CQivException turns the thrown value back into an HRESULT.
void Check(HRESULT hr, const char* function, int line) {
    if (hr < 0) throw SetException(function, line, hr);
}

// Negative sizes become 0 before the cast, as -1 turned straight into an unsigned value would be
// 4294967295.
Viewport FullViewport(int32_t width, int32_t height) {
    return Viewport{0, 0, static_cast<uint32_t>(std::max(width, 0)), static_cast<uint32_t>(std::max(height, 0)),
                    0.0f, 1.0f};
}

// The result is in degrees and is added to 90 where the seam's angle is formed: lens type 7
// without any adjustment gives 90 - 20.5 = 69.5, type 5 gives 73.
float StitchBaseAngle(int32_t lensType) {
    if (lensType == 5 || lensType == 6 || lensType == 8) return -17.0f;
    if (lensType == 7) return -20.5f;
    return 0.0f;
}

// The comparison is exact, without tolerance, so the smallest change of a setting rebuilds the
// footprints. Of the lenses only lens 0 is compared, because it is the only one the parameters
// carry.
bool SameFootprint(const LensFootprintParams& a, const LensFootprintParams& b) {
    return a.seamDegrees == b.seamDegrees && a.halfTransitionDegrees == b.halfTransitionDegrees &&
           a.areaU == b.areaU && a.areaV == b.areaV && a.lens0.offsetX == b.lens0.offsetX &&
           a.lens0.offsetY == b.lens0.offsetY && a.lens0.radiusCoef == b.lens0.radiusCoef &&
           a.lens0.roll == b.lens0.roll;
}

}  // namespace

// Picks what one lens pass draws: the whole mesh, or a cut-down footprint that is built once for a
// set of parameters and reused while they stay equal. The returned count can be 0 for an empty
// footprint, whose buffer is then null, so the caller must test the count before drawing.
std::pair<CBaseExpander::VertexBufferPtr, uint32_t> CDGEqRectExpander::lensPassMesh(Device* device, Effect* effect,
                                                                                   int32_t lens, bool points) {
    // Frames with samples map the lenses in the shader (and meshes made for them carry no angles),
    // and the optical-flow seam needs each lens's whole picture: those draw the whole meshes.
    if (points || m_bMeshesForSamples || s_bOpticalFlow || m_lensVertices[0].empty() || m_lensVertices[1].empty())
        return {m_pLensVB[lens], kPanoramaVertices};
    LensFootprintParams params;
    float extraOffset = 0.0f;
    // The offset lives in the effect itself and endLensPasses sets it to 0, so it has to be read
    // while the lens passes are still running.
    if (const platform::gfx::EffectVariable* v = effect->GetVariableByName("stitchAngleOffset"))
        extraOffset = v->values()[0];
    params.seamDegrees = 90.0f + StitchBaseAngle(g_nLensType) + s_fStitchAngle + extraOffset;
    params.halfTransitionDegrees = m_bNarrowSeam ? 1.0f : 4.0f;
    // The share of the texture that the picture fills: a source 1920 wide in a texture 2048 wide
    // gives 0.9375. A texture without a size gives 1 instead of a division by zero.
    params.areaU = m_szTexture.width > 0 ? static_cast<float>(m_szSource.width) / m_szTexture.width : 1.0f;
    params.areaV = m_szTexture.height > 0 ? static_cast<float>(m_szSource.height) / m_szTexture.height : 1.0f;
    params.lens0 = s_lensParam[0];
    if (!m_bFootprintsValid || !SameFootprint(params, m_footprintParams)) {
        std::vector<Vertex_t> footprints[2];
        // Both footprints are built together from the same parameters, so the first lens drawn
        // after a change pays for both and the second finds its own ready.
        BuildLensFootprints(m_lensVertices, params, footprints);
        for (int i = 0; i < 2; ++i) {
            m_pFootprintVB[i].reset();
            m_nFootprintVertices[i] = static_cast<uint32_t>(footprints[i].size());
            if (!footprints[i].empty() &&
                device->CreateVertexBuffer(footprints[i].data(), m_nFootprintVertices[i], &m_pFootprintVB[i]) < 0)
                return {m_pLensVB[lens], kPanoramaVertices};  // the whole mesh draws the same picture
        }
        m_footprintParams = params;
        m_bFootprintsValid = true;
    }
    return {m_pFootprintVB[lens], m_nFootprintVertices[lens]};
}

// Finds which mesh vertices cover the given rows. With a height of 1024 a block is 8 rows, so rows
// 0 to 499 of lens 0 give blocks 0 to 63: firstVertex is 64 x 514 = 32896, vertexCount is the
// same, and drawnEnd is 513. The strips thus reach 13 rows past the end asked for, which the
// caller has to repair.
CDGEqRectExpander::FlowRows CDGEqRectExpander::flowRows(int32_t lens, int32_t firstRow, int32_t endRow,
                                                       int32_t height) {
    // The lens meshes are 128 strips of 257 vertex pairs; strip j spans latitudes from
    // -90 + j x 180 / 128 degrees up one strip, which are the rows of block 127 - j of the target
    // (block b: rows b x height / 128 up to (b + 1) x height / 128). One block more on either side
    // keeps rows on a block's edge inside.
    constexpr int32_t kStrips = 128;
    constexpr uint32_t kStripVertices = kPanoramaVertices / kStrips;
    FlowRows r;
    if (height < 1 || endRow <= firstRow) return r;
    // The first block is rounded down and the last one up before both are held within 0 to 127.
    // The products are made in 64 bits so that a large row number cannot overflow.
    const int32_t firstBlock = std::max(0, static_cast<int32_t>(static_cast<int64_t>(firstRow) * kStrips / height) - 1);
    const int32_t lastBlock = std::min(
        kStrips - 1, static_cast<int32_t>((static_cast<int64_t>(endRow) * kStrips + height - 1) / height));
    // Strips run upwards while blocks run downwards, so the lowest block wanted, lastBlock, gives
    // the first vertex.
    r.firstVertex = static_cast<uint32_t>(kStrips - 1 - lastBlock) * kStripVertices;
    r.vertexCount = static_cast<uint32_t>(lastBlock - firstBlock + 1) * kStripVertices;
    // For lens 0 this is the first row its strips surely leave alone: the end of the last block
    // rounded up, with one row to spare. Lens 1 is drawn down to the bottom, so its end is the
    // height.
    r.drawnEnd = lens == 0 ? std::min(height, static_cast<int32_t>(
                                                  (static_cast<int64_t>(lastBlock + 1) * height + kStrips - 1) / kStrips) + 1)
                           : height;
    return r;
}

// Makes the stitched picture in stages: lens 1, lens 0 over it, the joined seam band where the
// optical-flow seam is on, and last the turn by the pose. Failures are logged and returned as a
// code, and the view's effect values are restored on either path.
HRESULT CDGEqRectExpander::prepareEqRect(RenderContext_t& context, int32_t pass) {
    static const char* const kName = "CDGEqRectExpander::prepareEqRect";
    Device* device = context.device;
    Effect* effect = context.effect;
    HRESULT result = S_OK;
    try {
        if (!device || !effect || !m_stitched.rtv || !m_lensTarget.rtv || !m_pLensVB[0] || !m_pLensVB[1])
            throw SetException(kName, __LINE__, E_FAIL);
        const bool flow = s_bOpticalFlow != 0;
        beginLensPasses(effect);

        float coefficient[2][4];
        for (int lens = 0; lens < 2; ++lens) {
            const float* g = s_fLensGains[lens];
            // The gains follow the order in which the pass delivers its channels, so the first and
            // third change places for passes 2 and 3. The fourth factor is 1 and leaves alpha
            // alone.
            if (pass == 0 || pass == 1) {
                const float c[4] = {g[0], g[1], g[2], 1.0f};
                std::copy(c, c + 4, coefficient[lens]);
            } else if (pass == 2 || pass == 3) {
                // Packed sources are sampled blue first.
                const float c[4] = {g[2], g[1], g[0], 1.0f};
                std::copy(c, c + 4, coefficient[lens]);
            } else {
                // Other passes are drawn with factors of 1, so the lens gains have no effect on
                // them.
                std::fill(coefficient[lens], coefficient[lens] + 4, 1.0f);
            }
        }
        // The turn of the stitched picture by the frame's pose and, with the optical-flow seam
        // (stitched for Down), into the view's direction (flowTurn).
        const CMatrix rotate = flow ? flowTurn(true) : g_bFramePose ? g_frameMatrix : CMatrix();
        // Without a turn the lenses are stitched straight into the stitched picture.
        const bool turn = (g_bFramePose || flow) && !IsIdentityPose(rotate);
        // The turn reads one texture while it draws into another, which is why the lenses then
        // need a target of their own.
        const TexRes_t& target = turn ? m_lensTarget : m_stitched;
        // The optical-flow seam joins lens 0 above the seam band and lens 1 below it, the band itself
        // aligned on the CPU: each lens pass draws only the mesh strips over its rows and only the
        // band comes back into memory.
        float seamAngles[3] = {0, 0, 0};
        SeamBand band;
        FlowRows rows[2];
        if (flow) {
            // The first two angles bound the band of rows to be aligned; the third is the seam
            // inside it, and the stitch angle is added to it when the band is joined.
            GetSeamAngles(g_nLensType, &seamAngles[0], &seamAngles[1], &seamAngles[2]);
            band = seamBandRows(target.height, seamAngles[0], seamAngles[1]);
        }
        // Without a GPU the lenses of the flow seam are made from the frame in memory; a stitch made
        // there for a view on the CPU (drawFlowViewInMemory) is taken as it is.
        const bool madeBefore = flow && !m_bDirty && m_bFlowTextureStale && m_bFlowPictureCurrent;
        // A picture already made in memory ends the test at once, so the lenses are not drawn a
        // second time.
        const bool lensesInMemory =
            madeBefore || (flow && drawFlowLensesInMemory(context, pass == 1 ? 0 : pass, target, band.y0, band.h));
        m_bFlowLensesOnCpu = lensesInMemory;
        // Both flags are cleared before the new picture is finished, so an exception further down
        // cannot leave the old contents of the memory picture marked as current.
        if (flow && !madeBefore) m_bFlowPictureCurrent = m_bFlowPictureTurned = false;
        if (flow) beginLensPasses(effect);  // the capture of the lenses' tables leaves the view's values
        if (flow && !lensesInMemory) {
            // Both ranges include the band, because aligning it needs the same rows from each
            // lens. Above it only lens 0 is wanted, below it only lens 1.
            rows[0] = flowRows(0, 0, band.y0 + band.h, target.height);
            rows[1] = flowRows(1, band.y0, target.height, target.height);
            // Lens 0 leaves the alpha as it is (see below): it is opaque everywhere, as the joined
            // picture always was.
            constexpr float kOpaqueBlack[4] = {0, 0, 0, 1};
            Check(device->ClearRenderTargetView(target.rtv, kOpaqueBlack), kName, __LINE__);
            // The state is made at first use and kept for later stitches. It writes the three
            // colours only, so the alpha of 1 from the clear stays.
            if (!m_pColorWrites) {
                platform::gfx::BlendDesc colour;
                colour.write_mask = platform::gfx::COLOR_WRITE_RED | platform::gfx::COLOR_WRITE_GREEN |
                                    platform::gfx::COLOR_WRITE_BLUE;
                Check(device->CreateBlendState(colour, &m_pColorWrites), kName, __LINE__);
            }
        }
        const bool points = FrameHasPoints();
        // Lens 1 must come first. Lens 0 is blended over it, and with the flow seam lens 1's band
        // rows have to be read back before lens 0 is drawn over them in the same target.
        for (int32_t lens = 1; lens >= 0 && !lensesInMemory; --lens) {
            device->RSSetViewports(FullViewport(target.width, target.height));
            setLensPassEffect(effect, lens, points, coefficient[lens]);
            // Lens 0's alpha falls across the seam for the blend; the flow seam blends itself.
            if (lens == 0) device->OMSetBlendState(flow ? m_pColorWrites : m_pBlender, kNoBlendFactor, 0xFFFFFFFFu);
            else device->OMSetBlendState(nullptr, kNoBlendFactor, 0xFFFFFFFFu);
            device->OMSetRenderTargets(target.rtv, nullptr);
            device->RSSetState(m_pRasterizer);
            SetMatWVP(effect, nullptr, nullptr, nullptr);
            const auto [mesh, count] = lensPassMesh(device, effect, lens, points);
            if (flow) {
                // With the flow seam lensPassMesh gives the whole mesh, which is what makes these
                // vertex offsets valid; a footprint has another layout.
                const FlowRows& r = rows[lens];
                Check(drawPart(device, effect, mesh, pass, r.firstVertex, r.vertexCount), kName, __LINE__);
                // Lens 1 also gives back the rows below the band that lens 0's strips reach over.
                const int readRows = lens == 1 ? std::max(rows[0].drawnEnd, band.y0 + band.h) - band.y0 : band.h;
                // With a band of 20 rows from row 480 and lens 0 drawn down to row 513, lens 1
                // gives back 33 rows: the 20 of the band and 13 to put back below it. Lens 0 gives
                // back the 20 only.
                texture_rows_to_cvmat(device, target.texture, band.y0, readRows, m_flowBands[lens], &m_flowRgba);
            } else if (count > 0) {
                Check(draw(device, effect, mesh, pass, count), kName, __LINE__);
            }
        }
        endLensPasses(effect);

        // A half turn of a picture in memory is its texels in the opposite order.
        const bool turnedInMemory = lensesInMemory && turn && IsHalfTurnAboutZ(rotate);
        if (lensesInMemory) {
            // The band joined in place, and the whole picture into the target (turned round
            // already where the turn is a half turn).
            const size_t stride = static_cast<size_t>(target.width) * 4;
            // A picture taken over from before holds its joined band already, so the band is
            // joined only for lenses drawn in this call.
            if (band.h > 0 && !madeBefore) {
                alignSeamBand(m_flowBands[0], m_flowBands[1], m_flowJoined, target.height, band.y0,
                              seamAngles[2] + s_fStitchAngle, m_bNarrowSeam ? 1.0f : 4.0f);
                // This matrix is a window onto the memory picture, not a copy. Its size and type
                // must match the result of the conversion, or OpenCV would allocate new memory and
                // the picture would keep its old band.
                cv::Mat bandRows(band.h, target.width, CV_8UC4, m_flowPicture.data() + stride * band.y0, stride);
                cv::cvtColor(m_flowJoined, bandRows, cv::COLOR_BGR2BGRA);  // the fourth byte 255
            }
            m_bFlowPictureCurrent = true;
            // The flag records which way round the picture in memory lies, so it is reversed only
            // when that differs from what is needed. Reversing whole 32-bit texels moves the top
            // left one to the bottom right and keeps each texel's channels in order.
            if (turnedInMemory != m_bFlowPictureTurned) {
                auto* texels = reinterpret_cast<uint32_t*>(m_flowPicture.data());
                std::reverse(texels, texels + static_cast<size_t>(target.width) * target.height);
                m_bFlowPictureTurned = turnedInMemory;
            }
            // A picture turned in memory is final and goes straight into the stitched texture, and
            // the drawn turn below is skipped. Otherwise it goes where the lens passes would have
            // drawn.
            const TexRes_t& picture = turnedInMemory ? m_stitched : target;
            Check(device->UpdateRows(picture.texture, 0, picture.height, m_flowPicture.data(),
                                     static_cast<uint32_t>(stride)),
                  kName, __LINE__);
        } else if (flow) {
            // The band joined, then lens 1's rows that lens 0 drew over below it.
            const cv::Mat& below = m_flowBands[1];
            // Row 0 of this picture is row band.y0 of the target. In the example of 33 rows, rows
            // 0 to 19 take the joined band and rows 20 to 32 take lens 1 as it was.
            m_flowJoined.create(below.rows, below.cols, CV_8UC3);
            if (band.h > 0) {
                cv::Mat joined = m_flowJoined.rowRange(0, band.h);
                alignSeamBand(m_flowBands[0], below.rowRange(0, band.h), joined, target.height, band.y0,
                              seamAngles[2] + s_fStitchAngle, m_bNarrowSeam ? 1.0f : 4.0f);
            }
            if (below.rows > band.h) below.rowRange(band.h, below.rows).copyTo(m_flowJoined.rowRange(band.h, below.rows));
            // The whole block goes back in one upload, which also replaces what lens 0 drew beyond
            // the band.
            cvmat_to_texture_rows(device, m_flowJoined, target.texture, band.y0, &m_flowRgba);
        }

        // From here the stitched picture is the target and the lens target the source, drawn as
        // one full quad.
        if (turn && !turnedInMemory) {
            SetEffectBool(effect, "inversed", false);
            device->RSSetViewports(FullViewport(m_stitched.width, m_stitched.height));
            device->OMSetRenderTargets(m_stitched.rtv, nullptr);
            const CMatrix quad = QuadMatrix();
            SetMatWVP(effect, &quad, nullptr, nullptr);
            SetEffectInt(effect, "texWidth", m_lensTarget.width);
            SetEffectInt(effect, "texHeight", m_lensTarget.height);
            SetEffectResource(effect, "tex0", m_lensTarget.srv);
            device->RSSetState(m_pRasterizer);
            device->OMSetBlendState(nullptr, kNoBlendFactor, 0xFFFFFFFFu);
            // A half turn about Z keeps the picture's shape, so pass 2 with a rotation of pi is
            // enough. Other turns go through pass 6, which takes the matrix.
            if (IsHalfTurnAboutZ(rotate)) {
                // The flow seam of a camera held the other way up: the turn only turns the picture
                // round, which a copy does with a fraction of the per-pixel work.
                SetEffectFloat(effect, "uvRotateRadius", kPi);
                // The result is kept and tested only after the rotation is back at 0. Testing it
                // at once could throw and leave later drawings turned round.
                const HRESULT copied = draw(device, effect, m_pMainVB, 2, 4);
                SetEffectFloat(effect, "uvRotateRadius", 0.0f);
                Check(copied, kName, __LINE__);
            } else {
                SetEffectMatrices(effect, "matEqRectRotate", &rotate, 1, kName);
                Check(draw(device, effect, m_pMainVB, 6, 4), kName, __LINE__);
            }
        }
    } catch (const CQivException& e) {
        LogException(e);
        result = static_cast<HRESULT>(e.value);
    } catch (const cv::Exception& e) {
        // Must not leave the render thread; the picture stays dirty and is tried again.
        LogPrint(1, kName, __LINE__, "OpenCV: %s\n", e.what());
        result = E_FAIL;
    }
    // This runs after a failure as well, since the lens passes have replaced the colour values the
    // view needs.
    const HRESULT restored = restoreViewEffect(effect);
    // An error from the stitching takes precedence over one from the restoring.
    return result < 0 ? result : restored;
}

// Gathers in a structure the lens geometry that setLensPassEffect gives to the shader. The
// formulas must stay the same in both, or a picture made from these parameters would not match the
// drawn one.
two_lens::LensPassParams_t CDGEqRectExpander::lensPassParams(Effect* effect, bool lens0Opaque) {
    two_lens::LensPassParams_t params;
    params.areaU = m_szTexture.width > 0 ? static_cast<float>(m_szSource.width) / m_szTexture.width : 1.0f;
    params.areaV = m_szTexture.height > 0 ? static_cast<float>(m_szSource.height) / m_szTexture.height : 1.0f;
    for (int lens = 0; lens < 2; ++lens) {
        const LensParam_t& param = s_lensParam[lens];
        // The axis correction moves lens 1 alone, by half its value and with opposite signs for x
        // and y: with s_fAxisX at 0.02, lens 1 shifts by 0.01 and lens 0 stays.
        params.offsetX[lens] = lens == 0 ? param.offsetX : param.offsetX + 0.5f * s_fAxisX;
        params.offsetY[lens] = lens == 0 ? param.offsetY : param.offsetY - 0.5f * s_fAxisY;
        params.radiusCoef[lens] = lens == 0 ? param.radiusCoef : s_fAxisRadius * param.radiusCoef;
        params.roll[lens] = param.roll;
    }
    float extraOffset = 0.0f;
    // The effect may be null here; the extra offset is then 0.
    if (const platform::gfx::EffectVariable* v = effect ? effect->GetVariableByName("stitchAngleOffset") : nullptr)
        extraOffset = v->values()[0];
    params.seamDegrees = 90.0f + StitchBaseAngle(g_nLensType) + s_fStitchAngle + extraOffset;
    params.halfTransitionDegrees = m_bNarrowSeam ? 1.0f : 4.0f;
    params.lens0Opaque = lens0Opaque ? 1 : 0;
    return params;
}

// Makes the colour adjustments neutral while the lenses are drawn. The stitched picture is kept
// and later drawn with the view's adjustments, which would otherwise be applied twice.
// restoreViewEffect brings the view's values back.
void CDGEqRectExpander::beginLensPasses(Effect* effect) {
    SetEffectFloat(effect, "contrast", 1.0f);
    SetEffectFloat(effect, "brightness", 1.0f);
    SetEffectFloat(effect, "saturation", 1.0f);
    SetEffectFilter(effect, kIdentityFilter);
    SetEffectInt(effect, "colorPreset", 0);
    SetEffectFloat(effect, "halfTransitionAngle", m_bNarrowSeam ? 1.0f : 4.0f);
    SetEffectInt(effect, "srcType", 2);
    SetEffectBool(effect, "inversed", false);
}

// Loads everything that differs between the two lenses, so it has to run before each lens is
// drawn. Effect values persist from one drawing to the next, and whatever is not set here keeps
// what the previous lens left.
void CDGEqRectExpander::setLensPassEffect(Effect* effect, int32_t lens, bool points, const float gains[4]) {
    SetEffectFloat(effect, "actualImageAreaU",
                   m_szTexture.width > 0 ? static_cast<float>(m_szSource.width) / m_szTexture.width : 1.0f);
    SetEffectFloat(effect, "actualImageAreaV",
                   m_szTexture.height > 0 ? static_cast<float>(m_szSource.height) / m_szTexture.height : 1.0f);
    // Lens types 0 and 1 select 1, types 2 and 3 select 2, and the remaining types select 0.
    SetEffectInt(effect, "lscType", (g_nLensType == 0 || g_nLensType == 1) ? 1
                                    : (g_nLensType == 2 || g_nLensType == 3) ? 2 : 0);
    SetEffectInt(effect, "edgeAlpha", lens == 1 ? 2 : 1);
    // Set with lens 0 only, as that is the lens whose alpha falls across the seam.
    if (lens == 0) SetEffectFloat(effect, "eaStitchAngleOffset", StitchBaseAngle(g_nLensType) + s_fStitchAngle);
    // With samples the shader works out the texture coordinates itself and needs the position
    // matrices, the lookup table and the lens curve. Without them the coordinates come with the
    // mesh.
    if (points) {
        setCalcPosMat(effect, lens);
        setRSCompLUT(effect, lens);
        SetEffectInt(effect, "ldcType", lens == 0 ? 4 : 3);
        float coefficients[6];
        float maxRadius = 1.0f;
        shaderLensCurve(lens, coefficients, &maxRadius);
        SetEffectFloatArray(effect, "ldcCoef", coefficients, 6);
        SetEffectFloat(effect, "ldcMax", maxRadius);
        SetEffectBool(effect, "calcLatLngToUVInShader", true);
    } else {
        // Has to be switched off explicitly, or a frame without samples could inherit the shader
        // mapping from an earlier one.
        SetEffectBool(effect, "calcLatLngToUVInShader", false);
    }
    const LensParam_t& param = s_lensParam[lens];
    if (lens == 0) {
        SetEffectFloat(effect, "eaOffsetX", param.offsetX);
        SetEffectFloat(effect, "eaOffsetY", param.offsetY);
        SetEffectFloat(effect, "eaRadiusCoef", param.radiusCoef);
    } else {
        SetEffectFloat(effect, "eaOffsetX", param.offsetX + 0.5f * s_fAxisX);
        SetEffectFloat(effect, "eaOffsetY", param.offsetY - 0.5f * s_fAxisY);
        SetEffectFloat(effect, "eaRadiusCoef", s_fAxisRadius * param.radiusCoef);
    }
    SetEffectFloat(effect, "eaRoll", param.roll);
    // The caller has already put the gains in the channel order of the pass, so they are handed on
    // as they are.
    SetEffectFloatVector4(effect, "wbCoef", gains[0], gains[1], gains[2], gains[3]);
}

// The curve is fetched in double precision and narrowed to the floats the effect takes.
void CDGEqRectExpander::shaderLensCurve(int32_t lens, float coefficients[6], float* maxRadius) {
    // The shader's lens curve is the current type's, as the meshes without samples use.
    double curve[6];
    double max = 1.0;
    GetLensCurve(g_nLensType, static_cast<uint8_t>(lens), curve, &max);
    for (int i = 0; i < 6; ++i) coefficients[i] = static_cast<float>(curve[i]);
    *maxRadius = static_cast<float>(max);
}

// Call this after the last lens pass: it clears stitchAngleOffset, which lensPassMesh and
// lensPassParams add to the seam's angle.
void CDGEqRectExpander::endLensPasses(Effect* effect) {
    SetEffectBool(effect, "calcLatLngToUVInShader", false);
    SetEffectInt(effect, "edgeAlpha", 0);
    SetEffectFloat(effect, "stitchAngleOffset", 0.0f);
    // The lens-pass source type would otherwise remap the coordinates of every later drawing
    // (the pose turn and the view) as if they addressed one lens.
    SetEffectInt(effect, "srcType", 0);
}

// Returns a code instead of throwing, because prepareEqRect calls it outside its own try block.
HRESULT CDGEqRectExpander::restoreViewEffect(Effect* effect) {
    try {
        setColorAdjust(effect);
        SetEffectInt(effect, "colorPreset", g_nColorPreset);
        SetEffectInt(effect, "srcType", 0);
        return S_OK;
    } catch (const CQivException& e) {
        LogException(e);
        return static_cast<HRESULT>(e.value);
    }
}

// Both flags are cleared only after a successful stitch. A failure throws before that, so the next
// drawing tries again.
void CDGEqRectExpander::stitchIfDirty(RenderContext_t& context, int32_t pass) {
    if (!m_bDirty && !m_bFlowTextureStale) return;
    const HRESULT hr = prepareEqRect(context, pass);
    if (hr < 0) throw SetException("CDGEqRectExpander::renderMain", __LINE__, hr);
    m_bDirty = 0;
    m_bFlowTextureStale = false;
}

HRESULT CDGEqRectExpander::renderMain(RenderContext_t& context, int32_t pass, bool inversed) {
    static const char* const kName = "CDGEqRectExpander::renderMain";
    try {
        Device* device = context.device;
        Effect* effect = context.effect;
        if (!device || !effect) throw SetException(kName, __LINE__, E_FAIL);
        // Must come before the view's own setup, as stitching binds other targets, viewports and
        // textures.
        stitchIfDirty(context, pass);
        // The effect's flag is the opposite of the argument, and it is set back to false after the
        // drawing.
        SetEffectBool(effect, "inversed", !inversed);
        device->RSSetViewports(FullViewport(m_szRender.width, m_szRender.height));
        device->OMSetRenderTargets(context.target.rtv, nullptr);
        device->OMSetBlendState(nullptr, kNoBlendFactor, 0xFFFFFFFFu);
        SetMatWVP(effect, nullptr, nullptr, nullptr);
        SetEffectInt(effect, "texWidth", m_stitched.width);
        SetEffectInt(effect, "texHeight", m_stitched.height);
        SetEffectResource(effect, "tex0", m_stitched.srv);
        device->RSSetState(m_pRasterizer);
        const int32_t quadPass = g_bFilter ? 3 : 2;
        const CMatrix quad = QuadMatrix();
        // The panorama is drawn twice, one picture width of 2 apart, so that panning wraps round.
        // With a pan of 0.5 the first copy covers -0.5 to 1.5 and the second -2.5 to -0.5, and
        // together they fill the visible range of -1 to 1.
        for (const float offset : {m_fPan, m_fPan - 2.0f}) {
            const CMatrix placed = Translation(offset, 0, 0) * quad;
            SetMatWVP(effect, &placed, nullptr, nullptr);
            Check(drawRect(device, effect, quadPass, m_pMainVB), kName, __LINE__);
        }
        SetEffectBool(effect, "inversed", false);
        SetEffectBool(effect, "isColorInversed", false);
        return S_OK;
    } catch (const CQivException& e) {
        LogException(e);
        return static_cast<HRESULT>(e.value);
    }
}

// This form without a direction draws nothing; it logs the call and returns E_NOTIMPL.
HRESULT CDGEqRectExpander::renderMain(RenderContext_t&, int32_t) {
    LogException(SetException("CDGEqRectExpander::renderMain", __LINE__, E_NOTIMPL));
    return E_NOTIMPL;
}

// Draws the source frame, not the stitched picture, into up to four extra windows. With both
// groups of views off it returns 1, which is not a failure since only negative results are.
HRESULT CDGEqRectExpander::renderSubTargets(RenderContext_t& context, int32_t) {
    static const char* const kName = "CDGEqRectExpander::renderSubTargets";
    if (!m_bSubViews && !m_bCalibViews) return 1;
    try {
        Device* device = context.device;
        Effect* effect = context.effect;
        if (!device || !effect) throw SetException(kName, __LINE__, E_FAIL);
        int32_t pass = 0;
        // The frame kind decides the shader pass and how many textures are bound: one packed
        // picture for pass 2, three planes for pass 0. The planar test is a range, so it depends
        // on the order of the enum's values.
        if (context.frameKind == FrameKind_RGBA) {
            pass = 2;
            SetEffectResource(effect, "tex0", context.sourceViews[0]);
        } else if (context.frameKind >= FrameKind_YUV420P && context.frameKind <= FrameKind_YUVJ422P) {
            pass = 0;
            SetEffectResource(effect, "tex0", context.sourceViews[0]);
            SetEffectResource(effect, "tex1", context.sourceViews[1]);
            SetEffectResource(effect, "tex2", context.sourceViews[2]);
        } else {
            throw SetException(kName, __LINE__, E_NOTIMPL);
        }
        SetEffectInt(effect, "texWidth", m_szTexture.width);
        SetEffectInt(effect, "texHeight", m_szTexture.height);
        setColorAdjust(effect);
        // These values may be left over from other drawings; 0 has the source drawn flat, without
        // edge alpha or lens remapping.
        SetEffectInt(effect, "projType", 0);
        SetEffectInt(effect, "edgeAlpha", 0);
        SetEffectInt(effect, "srcType", 0);
        const CMatrix quad = QuadMatrix();
        // Entries 0 and 1 belong to the sub views, 2 and 3 to the calibration views, and each pair
        // has its own switch.
        for (int i = 0; i < 4; ++i) {
            if ((i < 2 && !m_bSubViews) || (i >= 2 && !m_bCalibViews)) continue;
            RenderTarget_t& entry = context.subViews[i];
            // A view that lacks its window, swap chain, targets or mesh is passed over and the
            // others are still drawn. A failing device call, by contrast, ends the loop.
            if (!entry.hwnd || !entry.swapChain || !entry.rtv || !entry.dsv || !m_pSubViewVB[i]) continue;
            device->OMSetRenderTargets(entry.rtv, entry.dsv);
            device->OMSetBlendState(nullptr, kNoBlendFactor, 0xFFFFFFFFu);
            Check(device->ClearDepthStencilView(entry.dsv, platform::gfx::CLEAR_DEPTH | platform::gfx::CLEAR_STENCIL,
                                                1.0f, 0),
                  kName, __LINE__);
            device->RSSetState(m_pRasterizer);
            int32_t width = 0, height = 0;
            // The size is asked for at each drawing, so the viewport follows the target's present
            // size.
            entry.GetSize(&width, &height);
            device->RSSetViewports(FullViewport(width, height));
            SetMatWVP(effect, &quad, nullptr, nullptr);
            // The quad's placement is the same for the four views; what each one shows is set by
            // its own vertex buffer.
            Check(drawRect(device, effect, pass, m_pSubViewVB[i]), kName, __LINE__);
        }
        return S_OK;
    } catch (const CQivException& e) {
        LogException(e);
        return static_cast<HRESULT>(e.value);
    }
}
