// CDGEqRectExpander: process-wide stitching state, view operations, meshes and the stitching.
#include "app/projections/two_lens/dg_eq_rect_expander.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/projections/two_lens/effect_matrix.h"
#include "app/projections/two_lens/rotation_matrices.h"
#include "app/render/effect_setters.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

using namespace two_lens;
using qivexputil::CMatrix;

// ResetStitchState writes these same starting values again, so a default changed here has to
// change there too.
LensParam_t CDGEqRectExpander::s_lensParam[2] = {{0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}};
float CDGEqRectExpander::s_fStitchAngle = 0.0f;
int32_t CDGEqRectExpander::s_bOpticalFlow = 0;
float CDGEqRectExpander::s_fLensGains[2][3] = {{1, 1, 1}, {1, 1, 1}};
float CDGEqRectExpander::s_fAxisRoll = 0.0f;
float CDGEqRectExpander::s_fAxisYaw = 0.0f;
float CDGEqRectExpander::s_fAxisPitch = 0.0f;
float CDGEqRectExpander::s_fAxisX = 0.0f;
float CDGEqRectExpander::s_fAxisY = 0.0f;
// Holds a reciprocal: SetOpticalAxisCompensation stores 1 / radius.
float CDGEqRectExpander::s_fAxisRadius = 1.0f;

// Restores the values only. Lens meshes have the axis angles worked into their vertices, so they
// take up the reset when they are next built, for example through SetViewDir.
void CDGEqRectExpander::ResetStitchState() {
    s_lensParam[0] = s_lensParam[1] = LensParam_t{0.0f, 0.0f, 1.0f, 0.0f};
    s_fStitchAngle = 0.0f;
    s_bOpticalFlow = 0;
    for (auto& lens : s_fLensGains)
        for (float& g : lens) g = 1.0f;
    s_fAxisRoll = s_fAxisYaw = s_fAxisPitch = 0.0f;
    s_fAxisX = s_fAxisY = 0.0f;
    s_fAxisRadius = 1.0f;
}

CDGEqRectExpander::CDGEqRectExpander() {
    m_nViewDirSet = 1;
    m_matRotation = ZeroMatrix();
    m_matView = ZeroMatrix();
}

CDGEqRectExpander::~CDGEqRectExpander() { releaseResources(); }

// The vertices kept in memory go together with the footprint buffers cut from them, and the flag
// drops so that no footprint counts as valid afterwards.
void CDGEqRectExpander::releaseResources() {
    m_pLensVB[0].reset();
    m_pLensVB[1].reset();
    for (VertexBufferPtr& quad : m_pSubViewVB) quad.reset();
    m_lensTarget.Release();
    m_stitched.Release();
    releaseFlowPictures();
    for (int lens = 0; lens < 2; ++lens) {
        m_lensVertices[lens].clear();
        m_pFootprintVB[lens].reset();
    }
    m_bFootprintsValid = false;
}

void CDGEqRectExpander::SetViewDir(Device* device, int32_t viewDir) {
    // calcPosMatrices reads this global later, and its rotation has to agree with the one worked
    // into the meshes, so the two are changed together.
    g_nViewDir = viewDir;
    rebuildLensMeshes(device, viewDir);
    m_bDirty = 1;
}

// Tries both lenses even if the first fails. A lens that fails is left with a null buffer, because
// its old one is released before the new one is made.
bool CDGEqRectExpander::rebuildLensMeshes(Device* device, int32_t viewDir) {
    bool ok = true;
    for (int32_t lens = 0; lens < 2; ++lens) {
        m_pLensVB[lens].reset();
        m_pLensVB[lens] = createFrontEqRectVertex(viewDir, lens, device);
        ok = ok && m_pLensVB[lens];
    }
    return ok;
}

bool CDGEqRectExpander::SetLensParam(int32_t lens, const LensParam_t& param) {
    // The cast also catches negative indices: -1 becomes 4294967295, which is above 1.
    if (static_cast<uint32_t>(lens) > 1u) return false;
    s_lensParam[lens] = param;
    m_bDirty = 1;
    return true;
}

bool CDGEqRectExpander::GetLensParam(int32_t lens, LensParam_t* out) {
    if (static_cast<uint32_t>(lens) > 1u) return false;
    // A null out is allowed; the call then only tells whether the index is valid.
    if (out) *out = s_lensParam[lens];
    return true;
}

bool CDGEqRectExpander::SetStitchAngle(float angle) {
    s_fStitchAngle = angle;
    m_bDirty = 1;
    return true;
}

bool CDGEqRectExpander::GetStitchAngle(float* out) {
    if (out) *out = s_fStitchAngle;
    return true;
}

void CDGEqRectExpander::SetNarrowSeam(bool narrow) {
    const int32_t value = narrow ? 1 : 0;
    if (value != m_bNarrowSeam) m_bDirty = 1;
    m_bNarrowSeam = value;
}

void CDGEqRectExpander::SetOpticalFlowStitch(Device* device, bool enable) {
    const int32_t value = enable ? 1 : 0;
    if (value == s_bOpticalFlow) return;
    s_bOpticalFlow = value;
    m_bDirty = 1;
    if (!enable) releaseFlowPictures();
    // While the flag is on, buildFrontEqRectVertices uses ViewDir_Down whatever the caller passes,
    // so switching it changes the meshes although g_nViewDir stays the same. The flag must be
    // stored before this call, or the meshes would be built for the old mode.
    SetViewDir(device, g_nViewDir);
}

// The record holds pitch, yaw and roll in degrees, then x, y and radius. Everything is stored
// inverted, the angles in radians: a roll of 90 becomes -90 / 360 * 2 pi, about -1.571.
// calcLensCoord and calcPosMatrices apply the angles to lens 1 alone. No mesh is rebuilt here, so
// existing vertices keep the earlier angles until their next build.
void CDGEqRectExpander::SetOpticalAxisCompensation(const float rec[6]) {
    if (!rec) return;
    s_fAxisRoll = -rec[2] / 360.0f * 2.0f * kPi;
    s_fAxisYaw = -rec[1] / 360.0f * 2.0f * kPi;
    s_fAxisPitch = -rec[0] / 360.0f * 2.0f * kPi;
    s_fAxisX = -rec[3];
    s_fAxisY = -rec[4];
    // A radius of 0 has no inverse; it would make every later lens coordinate infinite.
    s_fAxisRadius = rec[5] != 0.0f ? 1.0f / rec[5] : 1.0f;
    LogPrint(1, nullptr, 0, "CDGEqRectExpander::SetOpticalAxisCompensation()\n");
    const float values[6] = {s_fAxisRoll, s_fAxisYaw, s_fAxisPitch, s_fAxisX, s_fAxisY, s_fAxisRadius};
    const char* const names[6] = {"Roll", "Yaw", "Pitch", "x", "y", "radius"};
    for (int i = 0; i < 6; ++i) LogPrint(1, nullptr, 0, " [%d] = %9.6f (%s)\n", i, values[i], names[i]);
}

void CDGEqRectExpander::SetOpticalAxisCompensation(const OpticalAxis_t& axis) {
    // The slots must match the indices read by the other overload: roll belongs in slot 2, not
    // first.
    const float rec[6] = {axis.Pitch, axis.Yaw, axis.Roll, axis.x, axis.y, axis.radius};
    SetOpticalAxisCompensation(rec);
}

void CDGEqRectExpander::SetLensColorGains(const float gains[2][3]) {
    if (!gains) return;
    // The size is taken from the member because the parameter is really a pointer, whose sizeof
    // would be too small. The caller must supply all six floats, three per lens.
    std::memcpy(s_fLensGains, gains, sizeof(s_fLensGains));
}

bool CDGEqRectExpander::DragView(float dx, float) {
    if (m_szRender.width <= 0) return false;
    // Pan runs from 0 to 2, the width of the mesh and so one turn of longitude. Dragging 250
    // pixels in a view 1000 wide adds 0.5. Beyond either end the pan is set to exactly the other
    // end and the overshoot is dropped: 1.9 + 0.5 gives 0, not 0.4.
    m_fPan += 2.0f * dx / static_cast<float>(m_szRender.width);
    if (m_fPan < 0.0f) m_fPan = 2.0f;
    else if (m_fPan > 2.0f) m_fPan = 0.0f;
    updateProjection();
    return true;
}

bool CDGEqRectExpander::SetViewAngle(float pan, float) {
    const bool valid = isValidPercent(pan);
    // The percentage runs against the stored pan: 0 gives 2, 50 gives 1 and 100 gives 0.
    // GetViewAngle inverts this formula, so both have to change together. A refused value leaves
    // the pan as it was.
    if (valid) m_fPan = 2.0f - 0.02f * pan;
    updateProjection();
    return valid;
}

// This view has no zoom: all three calls report false, and GetZoom leaves its output untouched.
bool CDGEqRectExpander::Zoom(float) { return false; }
bool CDGEqRectExpander::SetZoom(float) { return false; }
bool CDGEqRectExpander::GetZoom(float*) { return false; }

bool CDGEqRectExpander::GetViewAngle(float* pan, float* tilt) {
    if (pan) *pan = (2.0f - m_fPan) / 0.02f;
    if (tilt) *tilt = 0.0f;
    return true;
}

bool CDGEqRectExpander::ResetView() {
    m_fZoom = 1.0f;
    // GetViewAngle reports this position as 100 percent, not 0.
    m_fPan = 0.0f;
    m_fTilt = 0.0f;
    updateProjection();
    return true;
}

// Failures inside the try block are thrown so that one handler logs them and turns the exception's
// value into the returned code.
HRESULT CDGEqRectExpander::initialize(Device* device) {
    try {
        if (!rebuildLensMeshes(device, g_nViewDir)) throw SetException("CDGEqRectExpander::initialize", __LINE__, E_FAIL);
        // Twice as wide as high, to suit 360 by 180 degrees: a source 3840 wide gives 3840 x 1920.
        // The lens target and the stitched picture share this size.
        const Size_t size{m_szSource.width, m_szSource.width / 2};
        HRESULT hr = createTexRes(size, device, m_lensTarget);
        if (hr < 0) throw SetException("CDGEqRectExpander::initialize", __LINE__, hr);
        hr = createTexRes(size, device, m_stitched);
        if (hr < 0) throw SetException("CDGEqRectExpander::initialize", __LINE__, hr);
        m_pMainVB.reset();
        m_pMainVB = createRectVtx(device);
        if (!m_pMainVB) throw SetException("CDGEqRectExpander::initialize", __LINE__, E_FAIL);
        // A failure here does not fail initialize: createSubViewVtx logs it itself and leaves all
        // four quads null.
        createSubViewVtx(device);
        m_bDirty = 1;
        return S_OK;
    } catch (const CQivException& e) {
        LogException(e);
        return static_cast<HRESULT>(e.value);
    }
}

namespace {

Vertex_t QuadVertex(float x, float y, float u, float v) {
    Vertex_t vertex{};
    vertex.position[0] = x;
    vertex.position[1] = y;
    for (float& c : vertex.color) c = 1.0f;
    vertex.texcoord[0] = u;
    vertex.texcoord[1] = v;
    return vertex;
}

// The mesh builder, setCalcPosMat and setRSCompLUT all depend on this one test, because the
// vertices carry different texture coordinates when the frame has points.
bool FrameHasPoints() { return g_nFramePoints > 0 && g_pFramePoints; }

}  // namespace

CBaseExpander::VertexBufferPtr CDGEqRectExpander::createRectVtx(Device* device) {
    // Triangle strip order: bottom left, top left, bottom right, top right. The v coordinate is 1
    // at the bottom because texture rows run downwards.
    const Vertex_t vertices[4] = {QuadVertex(-1, -1, 0, 1), QuadVertex(-1, 1, 0, 0), QuadVertex(1, -1, 1, 1),
                                  QuadVertex(1, 1, 1, 0)};
    VertexBufferPtr buffer;
    if (!device || device->CreateVertexBuffer(vertices, 4, &buffer) < 0) {
        LogException(SetException("CDGEqRectExpander::createRectVtx", __LINE__, E_FAIL));
        return nullptr;
    }
    return buffer;
}

HRESULT CDGEqRectExpander::createSubViewVtx(Device* device) {
    for (int i = 0; i < 4; ++i) {
        // Quads 0 and 2 take the left half of the texture, 1 and 3 the right half, each stretched
        // over the whole viewport.
        const float u0 = (i == 1 || i == 3) ? 0.5f : 0.0f;
        const Vertex_t vertices[4] = {QuadVertex(-1, -1, u0, 1), QuadVertex(-1, 1, u0, 0),
                                      QuadVertex(1, -1, u0 + 0.5f, 1), QuadVertex(1, 1, u0 + 0.5f, 0)};
        m_pSubViewVB[i].reset();
        const HRESULT hr = device ? device->CreateVertexBuffer(vertices, 4, &m_pSubViewVB[i]) : E_INVALIDARG;
        if (hr < 0) {
            // Dropping the quads already made keeps the set all or nothing.
            for (VertexBufferPtr& quad : m_pSubViewVB) quad.reset();
            LogException(SetException("CDGEqRectExpander::createSubViewVtx", __LINE__, hr));
            return hr;
        }
    }
    return S_OK;
}

// Turns the direction into the lens's own space, where Z is the optical axis, and then takes the
// angle from that axis and the azimuth around it. For ViewDir_Up, latitude -90 gives Z = 1, the
// centre of lens 0; lens 1 looks the opposite way. Null outputs are skipped.
float CDGEqRectExpander::calcLensCoord(int32_t viewDir, int32_t lens, float longitude, float latitude, float* x,
                                       float* y, float* angle) {
    float X = std::sin(longitude) * std::cos(latitude);
    float Y = std::sin(latitude);
    float Z = std::cos(longitude) * std::cos(latitude);
    const float x0 = X, y0 = Y, z0 = Z;
    // getViewDirMatrix expresses these same turns as matrices; a change to one needs the same
    // change to the other.
    switch (viewDir) {
    case ViewDir_Up: X = x0; Y = z0; Z = -y0; break;
    case ViewDir_Down: X = -x0; Y = z0; Z = y0; break;
    case ViewDir_LCDDown: X = -x0; Y = -y0; Z = z0; break;
    case ViewDir_LogoUp: X = -y0; Y = x0; Z = z0; break;
    case ViewDir_LogoDown: X = y0; Y = -x0; Z = z0; break;
    default: break;
    }
    // Half a turn about Y points the axis backwards, then roll, yaw and pitch follow in that
    // order. Rotations do not commute, and calcPosMatrices multiplies its matrices in the same
    // order, so the two must be kept alike.
    if (lens == 1) {
        X = -X;
        Z = -Z;
        const float r = s_fAxisRoll, w = s_fAxisYaw, p = s_fAxisPitch;
        const float X1 = X * std::cos(r) - Y * std::sin(r);
        const float Y1 = X * std::sin(r) + Y * std::cos(r);
        const float X2 = X1 * std::cos(w) + Z * std::sin(w);
        const float Z2 = Z * std::cos(w) - X1 * std::sin(w);
        const float Y3 = Y1 * std::cos(p) - Z2 * std::sin(p);
        const float Z3 = Z2 * std::cos(p) + Y1 * std::sin(p);
        X = X2;
        Y = Y3;
        Z = Z3;
    }
    // The negated X here and the negated y below place the point opposite to (X, Y) on the lens
    // circle: a direction towards +X lands at negative x.
    const float az = std::atan2(Y, -X);
    const float t = std::atan2(std::sqrt(X * X + Y * Y), Z);
    if (angle) *angle = t / (2.0f * kPi) * 360.0f;
    const float field = getLensHalfAngle(static_cast<uint8_t>(lens));
    // The angle is passed on as a share of the half field: 45 degrees off the axis with a half
    // field of 90 gives 0.5. A field of zero gives radius 0 rather than a division by zero.
    const float radius =
        field > 0.0f ? calcLensRadius(g_nLensType, t / (field * 2.0f * kPi / 360.0f), static_cast<uint8_t>(lens)) : 0.0f;
    if (x) *x = std::cos(az) * radius;
    if (y) *y = -(std::sin(az) * radius);
    return radius;
}

std::vector<Vertex_t> CDGEqRectExpander::buildFrontEqRectVertices(int32_t viewDir, int32_t lens) {
    // calcPosMatrices makes the same replacement; without it there, its rotation would not fit
    // these vertices.
    if (s_bOpticalFlow) viewDir = ViewDir_Down;
    const bool points = FrameHasPoints();
    const float su = getMaxU();
    const float sv = getMaxV();
    const float rho = g_fCircleRadius;
    std::vector<Vertex_t> vertices;
    vertices.reserve(kPanoramaVertices);
    for (int strip = 0; strip < 128; ++strip) {
        const float g = -1.0f + static_cast<float>(strip) / 64.0f;
        // Strips run alternately right to left and left to right, so each begins on the vertex
        // where the last one ended. The repeated vertex makes only triangles without area, and all
        // 128 strips form one continuous triangle strip of 128 * 257 * 2 = 65792 vertices.
        const bool forward = strip % 2 == 0;
        for (int column = 0; column <= 256; ++column) {
            const float a = forward ? 1.0f - static_cast<float>(column) / 128.0f
                                    : -1.0f + static_cast<float>(column) / 128.0f;
            for (int e = 0; e < 2; ++e) {
                // The two vertices of a column are the lower and upper edge of the strip. The last
                // strip starts at 63/64 and ends at exactly 1, latitude 90.
                const float gv = g + (e == 0 ? 0.0f : 1.0f / 64.0f);
                float x = 0, y = 0, angle = 0;
                calcLensCoord(viewDir, lens, a * -kPi, gv * kPi / 2.0f, &x, &y, &angle);
                Vertex_t v{};
                v.position[0] = a;
                v.position[1] = gv;
                for (float& c : v.color) c = 1.0f;
                if (points) {
                    v.texcoord[0] = 0.0f;
                    // With points, the vertex carries a row position in the 128-entry table of
                    // setRSCompLUT instead of a place in the picture: y = -1 gives 0, y = 0 gives
                    // 63.5 and y = 1 gives 127. The clamp keeps this value within the table.
                    v.texcoord[1] = std::clamp((y + 1.0f) * 0.5f * 127.0f, 0.0f, 127.0f);
                    v.angle = 0.0f;
                } else {
                    // Scales the lens circle about the picture's centre, then to the used part of
                    // the texture. With rho = 0.5, x = 1 gives exactly su. calcPosMatrices puts
                    // the same formula into its second matrix.
                    v.texcoord[0] = (rho * x + 0.5f) * su;
                    v.texcoord[1] = (rho * y + 0.5f) * sv;
                    v.angle = angle;
                }
                v.texcoord[0] += g_fCircleOffsetU;
                v.texcoord[1] += g_fCircleOffsetV;
                vertices.push_back(v);
            }
        }
    }
    return vertices;
}

CBaseExpander::VertexBufferPtr CDGEqRectExpander::createFrontEqRectVertex(int32_t viewDir, int32_t lens,
                                                                           Device* device) {
    if (!device) return nullptr;
    std::vector<Vertex_t> vertices = buildFrontEqRectVertices(viewDir, lens);
    VertexBufferPtr buffer;
    const HRESULT hr = device->CreateVertexBuffer(vertices.data(), static_cast<uint32_t>(vertices.size()), &buffer);
    if (hr < 0) {
        LogException(SetException("CDGEqRectExpander::createFrontEqRectVertex", __LINE__, hr));
        return nullptr;
    }
    // Kept for the lens footprints, which are cut from these very vertices.
    if (lens == 0 || lens == 1) {
        m_lensVertices[lens] = std::move(vertices);
        // Records which kind of texture coordinates these vertices carry, since FrameHasPoints may
        // answer differently by the time they are used. The vector is moved only now because the
        // upload above still needed it.
        m_bMeshesForSamples = FrameHasPoints();
        m_bFootprintsValid = false;
        ++m_nLensMeshGeneration;
    }
    return buffer;
}

CMatrix CDGEqRectExpander::getViewDirMatrix(int32_t viewDir) {
    switch (viewDir) {
    case ViewDir_Up: return RotationX(-kPi / 2);
    case ViewDir_Down: return RotationX(kPi / 2) * RotationZ(kPi);
    case ViewDir_LCDDown: return RotationZ(kPi);
    case ViewDir_LogoUp: return RotationZ(kPi / 2);
    case ViewDir_LogoDown: return RotationZ(-kPi / 2);
    default: return CMatrix();
    }
}

// Splits the work of calcLensCoord and the mesh builder into matrices: m1 turns a direction into
// the lens's space, and m2 takes a point on the lens circle to texture coordinates.
void CDGEqRectExpander::calcPosMatrices(int32_t lens, CMatrix* m1, CMatrix* m2) {
    const int32_t dir = s_bOpticalFlow ? ViewDir_Down : g_nViewDir;
    *m1 = getViewDirMatrix(dir);
    if (lens == 1)
        *m1 = *m1 * RotationY(kPi) * RotationZ(s_fAxisRoll) * RotationY(s_fAxisYaw) * RotationX(s_fAxisPitch);
    const float rho = g_fCircleRadius;
    *m2 = Diagonal(rho, rho, 0, 1) * Translation(0.5f, 0.5f, 0) * Diagonal(getMaxU(), getMaxV(), 0, 1);
}

void CDGEqRectExpander::setCalcPosMat(Effect* effect, int32_t lens) {
    // Without points the vertices already hold finished picture coordinates, so the matrices are
    // not set.
    if (!FrameHasPoints()) return;
    CMatrix m1, m2;
    calcPosMatrices(lens, &m1, &m2);
    SetEffectMatrices(effect, "calcPosMat1", &m1, 1, "CDGEqRectExpander::prepareEqRect");
    SetEffectMatrices(effect, "calcPosMat2", &m2, 1, "CDGEqRectExpander::prepareEqRect");
}

// Builds 128 rotations relative to the middle of the table. Unless there are exactly 20 points,
// every row starts from the same unit quaternion, so the table holds no relative turn.
void CDGEqRectExpander::BuildRSCompLUT(const qivexputil::Vector3_t* points, int64_t count, CMatrix out[128]) {
    using qivexputil::CQuaternion;
    CQuaternion rows[128];
    if (points && count == 20) {
        // One more than the points: q[0] is the unturned start, and q[k + 1] accumulates points 0
        // to k.
        CQuaternion q[21];
        q[0] = CQuaternion(1, 0, 0, 0);
        // Converts degrees to radians after dividing by 479.6, so a component of 479.6 is a turn
        // of one degree.
        const float c = (2.0f * kPi / 360.0f) / 479.6f;
        for (int k = 0; k < 20; ++k) {
            const qivexputil::Vector3_t& p = points[k];
            q[k + 1] = CQuaternion::FromRotationVector(-p.y * c, -p.x * c, p.z * c).Multiply(q[k]);
        }
        for (int i = 0; i < 128; ++i) {
            // Position among the accumulated rotations, from about 0.106 for row 0 to about 9.177
            // for row 127. The whole part picks the two neighbours and the fraction blends them:
            // row 127 lies about 0.177 of the way from q[9] to q[10].
            const float s = (static_cast<float>(i) * 0.45356372f / 127.0f + 0.005279578f) * 20.0f;
            int e = static_cast<int>(std::floor(s));
            float f = s - static_cast<float>(e);
            int e1 = e + 1;
            if (e < 0) {
                e = e1 = 0;
                f = 0.0f;
            } else if (e >= 20) {
                e = e1 = 20;
                f = 0.0f;
            }
            qivexputil::Slerp(&rows[i], &q[e], &q[e1], f);
        }
    } else {
        for (CQuaternion& row : rows) row = CQuaternion(1, 0, 0, 0);
    }
    CQuaternion centre;
    // An even number of rows has no middle one, so the reference is halfway between 63 and 64. For
    // a unit quaternion the conjugate is the inverse, which takes the reference's own turn out of
    // every row.
    qivexputil::Slerp(&centre, &rows[63], &rows[64], 0.5f);
    const CQuaternion conjugate(centre.w, -centre.x, -centre.y, -centre.z);
    for (int i = 0; i < 128; ++i) out[i] = conjugate.Multiply(rows[i]).ToMatrix();
}

// The lens index is ignored: both lenses get the same table.
void CDGEqRectExpander::setRSCompLUT(Effect* effect, int32_t) {
    if (!FrameHasPoints()) return;
    CMatrix table[128];
    BuildRSCompLUT(g_pFramePoints, g_nFramePoints, table);
    SetEffectMatrices(effect, "RSCompLUT", table, 128, "CDGEqRectExpander::prepareEqRect");
}

void CDGEqRectExpander::GetSeamAngles(int32_t lensType, float* angle1, float* angle2, float* angle3) {
    struct Row {
        int32_t type;
        float a1, a2, a3;
    };
    static constexpr Row kRows[] = {
        {1, 73.0f, 107.0f, 90.0f}, {3, 62.5f, 107.5f, 90.0f}, {5, 62.5f, 77.25f, 73.0f},
        {6, 60.0f, 81.44f, 73.0f}, {8, 58.13f, 80.42f, 73.0f}, {7, 66.72f, 72.51f, 69.5f},
    };
    // A lens type that is not in the table gets these values, the same angles as type 5. In every
    // row the third angle lies between the first two, as 73 does between 62.5 and 77.25; new rows
    // should keep that order.
    Row found{-1, 62.5f, 77.25f, 73.0f};
    for (const Row& row : kRows)
        if (row.type == lensType) found = row;
    if (angle1) *angle1 = found.a1;
    if (angle2) *angle2 = found.a2;
    if (angle3) *angle3 = found.a3;
}
