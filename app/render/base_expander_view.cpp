// CBaseExpander: process-wide render parameters, the lens model and the view operations.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "app/render/base_expander.h"

// The starting values here are repeated in ResetRenderParameters; a changed default has to be
// changed in both places. The angles below are the preset of type 2 in kLensAngles.
int32_t g_nLensType = 2;
float g_fLensAngle[2] = {27.5f, 0.0f};
float g_fCircleRadius = 0.5f;
float g_fCircleOffsetU = 0.0f;
float g_fCircleOffsetV = 0.0f;
int32_t g_bColorAdjust = 1;
float g_fContrast = 1.0f;
float g_fBrightness = 1.0f;
float g_fSaturation = 1.0f;
// Only the centre weight is set, so this 3 x 3 filter leaves a picture as it is.
float g_fFilter[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
int32_t g_bFilter = 0;
float g_fColorCoeff[3] = {1.0f, 1.0f, 1.0f};
int32_t g_nColorPreset = 0;
int32_t g_bFramePose = 0;
int32_t g_nViewDir = 0;
qivexputil::CMatrix g_frameMatrix;
// Owned here: SetFramePoints allocates the array with new[], and it is released with delete[]
// there and in ResetRenderParameters. It is null exactly when g_nFramePoints is 0.
qivexputil::Vector3_t* g_pFramePoints = nullptr;
int64_t g_nFramePoints = 0;

// Puts every global above back to its starting value. The point array is freed, so a pointer to it
// taken earlier is no longer valid.
void ResetRenderParameters() {
    g_nLensType = 2;
    g_fLensAngle[0] = 27.5f;
    g_fLensAngle[1] = 0.0f;
    g_fCircleRadius = 0.5f;
    g_fCircleOffsetU = 0.0f;
    g_fCircleOffsetV = 0.0f;
    g_bColorAdjust = 1;
    g_fContrast = g_fBrightness = g_fSaturation = 1.0f;
    const float identity[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
    std::memcpy(g_fFilter, identity, sizeof(g_fFilter));
    g_bFilter = 0;
    g_fColorCoeff[0] = g_fColorCoeff[1] = g_fColorCoeff[2] = 1.0f;
    g_nColorPreset = 0;
    g_bFramePose = 0;
    g_nViewDir = 0;
    g_frameMatrix = qivexputil::CMatrix();
    // Deleting null does nothing, and the pointer is cleared right after, so repeated resets do
    // not free the array twice.
    delete[] g_pFramePoints;
    g_pFramePoints = nullptr;
    g_nFramePoints = 0;
}

namespace {

// Angle presets of lens 0 and lens 1 per lens type.
constexpr float kLensAngles[9][2] = {
    {17.0f, 0.0f}, {17.0f, 17.0f}, {27.5f, 0.0f}, {27.5f, 27.5f}, {27.5f, 0.0f},
    {-12.748f, 27.5f}, {-8.559f, 30.0f}, {-17.5f, 23.5f}, {-9.5f, 32.0f},
};

// Lens projection polynomials c1..c6 per lens type, for lens 0 and for any other lens.
constexpr double kPoly01[6] = {0.379304210704049, 0.0126343541596725, -0.00163057541794842,
                               0.0739231778879912, -0.0282768400561508, 0};
constexpr double kPoly23[6] = {0.37676829844, -0.004885705144, 0.306492652948, -0.319517577533, 0.14192666141,
                               -0.025442705099};
constexpr double kPoly4[6] = {0.5725551818, 0.0538505781, -0.1351055998, 0.1241105261, -0.056353852, 0.0082406815};
constexpr double kPoly5L0[6] = {0.7498329256, 0.0330198955, -0.0302320568, -0.0189986384, 0.0365695882,
                                -0.0162125192};
constexpr double kPoly6L0[6] = {0.7375467953, 0.0141403083, -0.0012648786, -0.0355229445, 0.0193804697,
                                -0.0049533901};
constexpr double kPoly6L1[6] = {0.5658878243, 0.0218843262, -0.0564788883, 0.033356668, -0.0126638107,
                                0.0011818128};
constexpr double kPoly7L0[6] = {0.8420556301, 0.0366362909, -0.064691645, 0.019605945, -0.0196245193,
                                0.0046109052};
constexpr double kPoly7L1[6] = {0.5973372768, 0.0992255381, -0.2543687837, 0.2524035902, -0.1270548543,
                                0.0230556865};
constexpr double kPoly8L0[6] = {0.7445276017, 0.0235215462, -0.0261017583, -0.0042020489, 0.000718254,
                                -0.0010633396};
constexpr double kPoly8L1[6] = {0.5665395344, 0.0523859296, -0.1179690467, 0.0933620345, -0.0399302168,
                                0.0055985309};

// Types 0 to 4 use one curve for both lenses. From type 5 on the lenses differ, and lens 1 of type
// 5 shares the curve of type 4. The result points to constants, so it stays valid; it is null for
// a type outside 0 to 8.
const double* LensPolynomial(int32_t type, uint8_t lens) {
    const bool first = lens == 0;
    switch (type) {
    case 0: case 1: return kPoly01;
    case 2: case 3: return kPoly23;
    case 4: return kPoly4;
    case 5: return first ? kPoly5L0 : kPoly4;
    case 6: return first ? kPoly6L0 : kPoly6L1;
    case 7: return first ? kPoly7L0 : kPoly7L1;
    case 8: return first ? kPoly8L0 : kPoly8L1;
    default: return nullptr;
    }
}

}  // namespace

// Both outputs are written even for an unknown type: type 9 gives six zeros, a radius limit of 1
// and the result false. calcLensRadius relies on this, as it ignores the result and then sums to
// 0.
bool GetLensCurve(int32_t type, uint8_t lens, double coefficients[6], double* maxRadius) {
    const double* c = LensPolynomial(type, lens);
    for (int i = 0; i < 6; ++i) coefficients[i] = c ? c[i] : 0.0;
    // One lens of type 6 would reach its rim a little early; its radius stops just inside.
    *maxRadius = type == 6 && lens != 0 ? 0.994 : 1.0;
    return c != nullptr;
}

// The index is stored even when it is outside 0 to 8; the angles then keep their previous values
// and LensPolynomial finds no curve.
void CBaseExpander::SetLensType(int32_t index) {
    g_nLensType = index;
    if (index >= 0 && index <= 8) {
        g_fLensAngle[0] = kLensAngles[index][0];
        g_fLensAngle[1] = kLensAngles[index][1];
    }
}

// The stored angle is what the lens sees beyond 90 degrees: 27.5 gives 117.5, and -12.748 gives
// 77.252. The array holds two lenses, so a higher index yields 0 instead of reading past it.
float CBaseExpander::getLensHalfAngle(uint8_t lens) {
    return lens <= 1 ? g_fLensAngle[lens] + 90.0f : 0.0f;
}

float CBaseExpander::calcLensRadius(int32_t type, float x, uint8_t lens) {
    const float t = getLensHalfAngle(lens) / 360.0f * 2.0f * std::numbers::pi_v<float> * x;
    double c[6];
    double maxRadius = 1.0;
    GetLensCurve(type, lens, c, &maxRadius);
    double r = 0.0;
    const double td = t;
    double power = td;
    // The power starts at t, not at 1: there is no constant term, so the centre of the lens maps
    // to radius 0.
    for (int i = 0; i < 6; ++i, power *= td) r += c[i] * power;
    // Outside the fitted range the polynomial can leave the lens circle; the clamp holds it
    // between the centre and the rim.
    return static_cast<float>(std::clamp(r, 0.0, maxRadius));
}

// The coordinate of the picture's last column in a texture that may be wider: a source of 1920 in
// a texture of 2048 gives 1919 / 2048, about 0.937. A texture without a width gives 0 instead of a
// division by zero.
float CBaseExpander::getMaxU() {
    return m_szTexture.width > 0 ? static_cast<float>(m_szSource.width - 1) / static_cast<float>(m_szTexture.width) : 0.0f;
}

float CBaseExpander::getMaxV() {
    return m_szTexture.height > 0 ? static_cast<float>(m_szSource.height - 1) / static_cast<float>(m_szTexture.height)
                                  : 0.0f;
}

// One turn is 2 units wide in drawBandOverview, so an angle in radians divided by pi is in the
// same units. A range of pi / 2 gives 0.5 and a height scale of 2. The range must not be 0, since
// getPanoramaHeightScale divides by this result.
float CBaseExpander::getPanoramaHalfHeight() {
    return static_cast<float>(static_cast<double>(m_fRadiusRange) / std::numbers::pi);
}

float CBaseExpander::getPanoramaHeightScale() { return 1.0f / getPanoramaHalfHeight(); }

bool CBaseExpander::isViewDirDown() { return g_nViewDir == ViewDir_Down || g_nViewDir == ViewDir_LCDDown; }

bool CBaseExpander::isViewDirLCD() { return g_nViewDir == ViewDir_LCDUp || g_nViewDir == ViewDir_LCDDown; }

void CBaseExpander::getViewDirMatrix(qivexputil::CMatrix* out) {
    if (!out) return;
    *out = qivexputil::CMatrix();
    // Half a turn about z reverses both x and y, so the picture is turned upside down and not
    // mirrored.
    if (isViewDirDown()) out->MultiplyBy(MakeRotationZ(std::numbers::pi_v<float>));
}

// Linear between the bounds: with min 2 and max 10, 25 percent gives 0.08 * 25 + 2 = 4. An invalid
// percentage leaves the zoom as it was.
void CBaseExpander::setZoomPercent(float percent, float max, float min) {
    if (isValidPercent(percent)) m_fZoom = (max - min) / 100.0f * percent + min;
}

// The inverse of setZoomPercent when given the same bounds: a zoom of 4 between 2 and 10 gives 25
// again. The bounds must differ, as their distance is the divisor.
void CBaseExpander::getZoomPercent(float* out, float max, float min) {
    if (out) *out = (m_fZoom - min) / ((max - min) / 100.0f);
}

void CBaseExpander::SetRenderSize(Device*, const Size_t& size) { m_szRender = size; }

HRESULT CBaseExpander::SetFrameSize(Device* device, const Size_t& size) { return SetSourceSize(device, size, size); }

HRESULT CBaseExpander::Attach(Device* device, const Size_t& sourceSize, const Size_t& renderSize) {
    // The render size is stored first, so it is already in place while SetFrameSize runs.
    SetRenderSize(device, renderSize);
    return SetFrameSize(device, sourceSize);
}

void CBaseExpander::SetFrameMatrix(const qivexputil::CMatrix& matrix) { g_frameMatrix = matrix; }

// Keeps its own copy, so the caller may release its points afterwards. The old array is freed
// before the copy, so the points passed in must not lie inside it. The last argument is not used.
void CBaseExpander::SetFramePoints(const qivexputil::Vector3_t* points, int64_t count, int64_t) {
    delete[] g_pFramePoints;
    g_pFramePoints = nullptr;
    // A negative count or missing points would make the copy read nothing valid: keep none.
    if (count > 0 && points) {
        g_pFramePoints = new qivexputil::Vector3_t[static_cast<size_t>(count)]();
        std::memcpy(g_pFramePoints, points, static_cast<size_t>(count) * sizeof(qivexputil::Vector3_t));
        g_nFramePoints = count;
    } else {
        g_nFramePoints = 0;
    }
}

void CBaseExpander::SetViewDir(Device*, int32_t viewDir) { g_nViewDir = viewDir; }

void CBaseExpander::GetViewDir(int32_t* out) {
    if (out) *out = g_nViewDir;
}

void CBaseExpander::EnableFramePose(bool enable) { g_bFramePose = enable ? 1 : 0; }

bool CBaseExpander::SetLensParam(int32_t, const LensParam_t&) { return false; }

// Reports that there are no parameters, yet fills the output with zeros so that a caller who
// ignores the result reads defined values.
bool CBaseExpander::GetLensParam(int32_t, LensParam_t* out) {
    if (out) *out = LensParam_t{0.0f, 0.0f, 0.0f, 0.0f};
    return false;
}

bool CBaseExpander::SetStitchAngle(float) { return false; }

bool CBaseExpander::GetStitchAngle(float* out) {
    if (out) *out = 0.0f;
    return false;
}

// The base keeps no state for these requests: the setters drop them, and the two functions after
// them return false without touching their arguments.
void CBaseExpander::SetDragging(bool) {}
void CBaseExpander::EnableSubViews(bool) {}
void CBaseExpander::EnableCalibViews(bool) {}
void CBaseExpander::SetNarrowSeam(bool) {}
void CBaseExpander::SetOpticalFlowStitch(Device*, bool) {}
bool CBaseExpander::GetViewRotation(qivexputil::CQuaternion*) { return false; }
bool CBaseExpander::SlerpView(const SlerpView_t&) { return false; }

namespace {

// Moves along the shorter way round the circle of 100 percent.
float InterpolatePercent(float a, float b, float weight) {
    // From 90 to 10 the distance is 80, so the way leads over 100: at weight 0.75 the value is 90
    // + 20 * 0.75 = 105, which wraps to 5. From 10 to 90 it is 10 - 15 = -5, which wraps to 95. A
    // distance of exactly 50 also goes across the end.
    const float d = std::fabs(a - b);
    float value;
    if (a < b) value = d >= 50.0f ? a - (100.0f - d) * weight : a + d * weight;
    else value = d >= 50.0f ? a + (100.0f - d) * weight : a - d * weight;
    // Bounded loops: a non-finite value would never come into range.
    if (!std::isfinite(value)) return value;
    while (value > 100.0f) value -= 100.0f;
    while (value < 0.0f) value += 100.0f;
    // Both 0 and 100 can be returned for the same place, as the loops act only beyond the ends.
    return value;
}

}  // namespace

// Pan and tilt are positions on a circle and take the shorter way round; zoom has no wrap and runs
// straight from zoom0 to zoom1. If zoom is not asked for, the current one stays.
bool CBaseExpander::InterpolateView(const InterpolateView_t& r) {
    SetViewAngle(InterpolatePercent(r.pan0, r.pan1, r.weight), InterpolatePercent(r.tilt0, r.tilt1, r.weight));
    if (r.interpolateZoom) SetZoom((r.zoom1 - r.zoom0) * r.weight + r.zoom0);
    return true;
}

// Laid out for row vectors, like the translation below: a quarter turn takes (1, 0) to (0, 1).
qivexputil::CMatrix MakeRotationZ(float angle) {
    qivexputil::CMatrix m;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    m.m[0][0] = c;
    m.m[0][1] = s;
    m.m[1][0] = -s;
    m.m[1][1] = c;
    return m;
}

qivexputil::CMatrix MakeScale(float x, float y, float z) {
    qivexputil::CMatrix m;
    m.m[0][0] = x;
    m.m[1][1] = y;
    m.m[2][2] = z;
    return m;
}

// The offsets sit in the last row, so for row vectors a scale has to stand to the left of this
// matrix; in the other order the offset would be scaled too.
qivexputil::CMatrix MakeTranslation(float x, float y, float z) {
    qivexputil::CMatrix m;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// Leaves x and y alone and maps depth to 0.5 - 0.05 z: z = 10 lands at 0, z = -10 at 1, and flat
// quads at z = 0 in the middle of the depth range.
qivexputil::CMatrix MakeOrthoProjection() {
    qivexputil::CMatrix m;
    m.m[2][2] = -0.05f;
    m.m[3][2] = 0.5f;
    return m;
}
