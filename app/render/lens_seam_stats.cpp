/*
 * Places 8192 sample points per lens in a narrow ring near the seam, averages the linearised
 * colour of a frame at those points, and turns the two lenses' averages into one colour gain per
 * lens and channel. SetLensSampling must run first with a lens type that has models: until then
 * both measuring functions return -1. The measurements then fill an LensStats_t that UpdateGains
 * reads. Tables, lens type and ratio limit are shared under m_tableMutex, while the gains are
 * touched without it.
 */
#include "app/render/lens_seam_stats.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// One lens as it is sampled: the band of incident angles (degrees off the optical axis), the lens's
// half field of view, its projection polynomial (c1..c6 on the incident angle in radians) and the
// ratio limit of the gain step.
struct LensModel {
    // The centres of the two models of a lens type add up to 180 degrees (73 and 107, 69.5 and
    // 110.5, or 90 twice), so lenses facing opposite ways sample the same directions.
    double bandCentre;
    double bandWidth;
    double halfField;
    double c[6];
    // A sector pair counts only while its larger value stays below this limit times the smaller
    // one, in each channel.
    float ratioLimit;
};

// Coefficients run from the first power upward and there is no constant term. The final 0 makes
// this one a fifth-degree polynomial.
constexpr double kPolyTypes01[6] = {0.379304210704049, 0.0126343541596725, -0.00163057541794842,
                                    0.0739231778879912, -0.0282768400561508, 0};
constexpr double kPolyTypes23[6] = {0.37676829844, -0.004885705144, 0.306492652948, -0.319517577533,
                                    0.14192666141, -0.025442705099};
// Used by model 3, which is lens 1 of type 5; type 4 itself has no models.
constexpr double kPolyType4[6] = {0.5725551818, 0.0538505781, -0.1351055998, 0.1241105261, -0.056353852, 0.0082406815};
constexpr double kPolyType5Lens0[6] = {0.7498329256, 0.0330198955, -0.0302320568, -0.0189986384, 0.0365695882,
                                       -0.0162125192};
constexpr double kPolyType6Lens0[6] = {0.7375467953, 0.0141403083, -0.0012648786, -0.0355229445, 0.0193804697,
                                       -0.0049533901};
constexpr double kPolyType6Lens1[6] = {0.5658878243, 0.0218843262, -0.0564788883, 0.033356668, -0.0126638107,
                                       0.0011818128};
constexpr double kPolyType7Lens0[6] = {0.8420556301, 0.0366362909, -0.064691645, 0.019605945, -0.0196245193,
                                       0.0046109052};
constexpr double kPolyType7Lens1[6] = {0.5973372768, 0.0992255381, -0.2543687837, 0.2524035902, -0.1270548543,
                                       0.0230556865};
constexpr double kPolyType8Lens0[6] = {0.7445276017, 0.0235215462, -0.0261017583, -0.0042020489, 0.000718254,
                                       -0.0010633396};
constexpr double kPolyType8Lens1[6] = {0.5665395344, 0.0523859296, -0.1179690467, 0.0933620345, -0.0399302168,
                                       0.0055985309};

LensModel makeModel(double centre, double width, double halfField, const double (&c)[6], float limit) {
    LensModel m{centre, width, halfField, {}, limit};
    std::copy(std::begin(c), std::end(c), m.c);
    return m;
}

// The table is built on the first call, and C++ makes that initialisation thread-safe. The index
// is not checked: it must be 0..9, as modelsOf delivers it.
const LensModel& model(int index) {
    static const LensModel kModels[10] = {
        makeModel(90, 20, 107, kPolyTypes01, 2.5f),       makeModel(90, 20, 117.5, kPolyTypes23, 2.5f),
        makeModel(73, 8, 77.252, kPolyType5Lens0, 1.3f),  makeModel(107, 8, 117.5, kPolyType4, 1.3f),
        makeModel(73, 8, 81.441, kPolyType6Lens0, 1.3f),  makeModel(107, 8, 120, kPolyType6Lens1, 1.3f),
        makeModel(69.5, 6, 72.5, kPolyType7Lens0, 1.3f),  makeModel(110.5, 6, 113.5, kPolyType7Lens1, 1.3f),
        makeModel(73, 8, 80.5, kPolyType8Lens0, 1.3f),    makeModel(107, 8, 122, kPolyType8Lens1, 1.3f),
    };
    return kModels[index];
}

// Models of lens 0 and lens 1 by lens type; -1 where the type has none.
bool modelsOf(int32_t lensType, int* lens0, int* lens1) {
    // Types 1 and 3 use one model for both lenses; types 5 to 8 have a separate model for each.
    static const int kByType[9][2] = {{-1, -1}, {0, 0}, {-1, -1}, {1, 1}, {-1, -1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}};
    // Testing the first column is enough, because a row holds either two models or none. On false
    // the outputs stay untouched.
    if (lensType < 0 || lensType > 8 || kByType[lensType][0] < 0) return false;
    *lens0 = kByType[lensType][0];
    *lens1 = kByType[lensType][1];
    return true;
}

// r(t) = P(t x e) on the fraction t of the half field e, as a fraction of the circle's radius; clamped
// to 0..1.1 so that samples may lie a little outside the nominal circle.
double lensRadius(const LensModel& m, double fraction) {
    const double t = fraction * (m.halfField * M_PI / 180.0);
    double r = 0.0;
    // Horner's scheme from c6 down to c1. Multiplying by t after each addition gives c1 t + c2 t^2
    // + ... + c6 t^6, so the optical axis (t = 0) lands exactly on radius 0.
    for (int k = 5; k >= 0; --k) r = (r + m.c[k]) * t;
    return std::clamp(r, 0.0, 1.1);
}

// Converts a computed colour to a valid index into kToneTable. The negated test also sends NaN to
// 0; fractions are cut off, so 254.9 gives 254, and anything above 255 gives 255.
int toneIndex(float value) {
    if (!(value > 0.0f)) return 0;
    if (value > 255.0f) return 255;
    return static_cast<int>(value);
}

}  // namespace

// Both measuring functions look pixels up here before summing, so a sector mean is a mean of
// linear values. The curve is far from straight: 128 maps to 37.06, so averaging first and
// converting afterwards would give another result.
const float CLensSeamStats::kToneTable[256] = {
    0.0f, 0.57f, 1.05f, 1.24f, 1.43f, 1.62f, 1.81f, 2.0f,
    2.15f, 2.29f, 2.43f, 2.58f, 2.72f, 2.86f, 3.01f, 3.16f,
    3.31f, 3.47f, 3.62f, 3.78f, 3.93f, 4.1f, 4.28f, 4.47f,
    4.65f, 4.83f, 5.01f, 5.21f, 5.4f, 5.59f, 5.78f, 5.97f,
    6.17f, 6.37f, 6.57f, 6.77f, 6.97f, 7.19f, 7.41f, 7.64f,
    7.86f, 8.09f, 8.32f, 8.56f, 8.8f, 9.03f, 9.27f, 9.5f,
    9.74f, 9.98f, 10.22f, 10.48f, 10.73f, 10.98f, 11.24f, 11.51f,
    11.78f, 12.04f, 12.31f, 12.58f, 12.85f, 13.12f, 13.41f, 13.7f,
    13.98f, 14.27f, 14.56f, 14.84f, 15.14f, 15.45f, 15.76f, 16.06f,
    16.35f, 16.63f, 16.92f, 17.24f, 17.57f, 17.91f, 18.22f, 18.53f,
    18.84f, 19.16f, 19.5f, 19.83f, 20.17f, 20.5f, 20.83f, 21.17f,
    21.5f, 21.84f, 22.19f, 22.55f, 22.92f, 23.28f, 23.65f, 24.01f,
    24.38f, 24.74f, 25.1f, 25.47f, 25.83f, 26.2f, 26.56f, 26.93f,
    27.29f, 27.66f, 28.02f, 28.43f, 28.83f, 29.23f, 29.63f, 30.03f,
    30.43f, 30.83f, 31.23f, 31.64f, 32.04f, 32.44f, 32.84f, 33.24f,
    33.64f, 34.05f, 34.49f, 34.94f, 35.35f, 35.75f, 36.16f, 36.61f,
    37.06f, 37.5f, 37.95f, 38.39f, 38.84f, 39.28f, 39.73f, 40.18f,
    40.62f, 41.07f, 41.51f, 41.96f, 42.41f, 42.85f, 43.33f, 43.84f,
    44.34f, 44.84f, 45.39f, 45.96f, 46.53f, 47.11f, 47.68f, 48.3f,
    48.96f, 49.54f, 50.14f, 50.8f, 51.41f, 51.98f, 52.64f, 53.31f,
    53.98f, 54.65f, 55.32f, 55.99f, 56.65f, 57.32f, 57.99f, 58.66f,
    59.33f, 60.0f, 60.8f, 61.5f, 62.2f, 63.01f, 63.67f, 64.41f,
    65.21f, 66.02f, 66.82f, 67.62f, 68.42f, 69.23f, 70.03f, 70.83f,
    71.63f, 72.54f, 73.44f, 74.3f, 75.24f, 76.06f, 77.05f, 77.85f,
    78.81f, 79.82f, 80.82f, 81.82f, 82.83f, 83.83f, 84.83f, 85.84f,
    86.84f, 88.09f, 89.09f, 90.13f, 91.35f, 92.47f, 93.61f, 94.81f,
    96.15f, 97.36f, 98.49f, 99.83f, 101.16f, 102.5f, 103.84f, 105.51f,
    106.85f, 108.28f, 109.85f, 111.29f, 112.86f, 114.53f, 116.31f, 117.87f,
    119.82f, 121.32f, 123.33f, 125.34f, 127.34f, 129.35f, 131.35f, 133.72f,
    135.86f, 138.37f, 140.75f, 143.38f, 145.89f, 148.79f, 151.8f, 154.81f,
    157.82f, 160.84f, 164.85f, 168.86f, 172.87f, 176.88f, 180.89f, 185.91f,
    191.92f, 197.93f, 203.94f, 210.95f, 218.96f, 228.98f, 239.99f, 255.0f,
};

CLensSeamStats::CLensSeamStats() = default;

// Fills one lens's table with pixel positions relative to that lens's own picture, whose width is
// halfWidth; the measuring functions add the lens's column offset later. The caller must hold
// m_tableMutex.
void CLensSeamStats::buildTable(int32_t lens, int32_t modelIndex, int32_t halfWidth) {
    const LensModel& m = model(modelIndex);
    const double radius = halfWidth / 2.0;
    const double halfField = m.halfField * M_PI / 180.0;
    // Both lenses write this one field and the second call wins. That works because the two models
    // of each type carry the same limit.
    m_ratioLimit = m.ratioLimit;
    int32_t* xs = m_tables[lens];
    int32_t* ys = m_tables[lens] + kSamplesPerLens;
    for (int i = 0; i < 32; ++i) {
        // Centres sector i on the angle i x pi/16, with its 16 azimuth steps running symmetrically
        // from -15pi/512 to +15pi/512 around it. This symmetry lets UpdateGains pair sector i with
        // the mirrored sector 32 - i.
        const double a0 = (i - 0.5) * M_PI / 16.0 + M_PI / 512.0;
        for (int j = 0; j < 16; ++j) {
            // The 16 ring steps start at the band's lower edge and stop one step short of the
            // upper one: centre 90 and width 20 give 80, 81.25, ... 98.75 degrees.
            const double t = (m.bandCentre - m.bandWidth / 2.0 + j * m.bandWidth / 16.0) * M_PI / 180.0;
            // lensRadius multiplies the fraction by the half field again, so the polynomial is
            // evaluated at the incident angle t itself.
            const double w = lensRadius(m, t / halfField) * radius;
            for (int k = 0; k < 16; ++k) {
                const double a = a0 + k * M_PI / 256.0;
                // The 256 samples of a sector lie next to each other; the measuring loops rely on
                // this order.
                const int n = i * 256 + j * 16 + k;
                // Angle 0 points to the top of the circle and angles grow clockwise. With radius
                // 1000 and the clamp's maximum of 1.1, w is 1100 and the top sample gets y = -100,
                // so entries can be negative and have to be range-checked before use.
                xs[n] = static_cast<int32_t>(std::sin(a) * w + radius);
                ys[n] = static_cast<int32_t>(radius - std::cos(a) * w);
            }
        }
    }
    m_lensOn[lens] = true;
    m_tableWidth[lens] = halfWidth;
}

// Rebuilds both tables under one lock, so a measurement sees either the old pair or the new one. A
// source width of 3840 gives lens pictures 1920 wide and a circle radius of 960.
void CLensSeamStats::SetLensSampling(int32_t lensType, int32_t sourceWidth) {
    int lens0 = -1;
    int lens1 = -1;
    if (!modelsOf(lensType, &lens0, &lens1)) return;
    std::lock_guard<std::mutex> lock(m_tableMutex);
    // Remembered so that CheckSourceWidth can rebuild for the same type at another width.
    m_lensType = lensType;
    const int32_t halfWidth = sourceWidth / 2;
    buildTable(0, lens0, halfWidth);
    buildTable(1, lens1, halfWidth);
}

void CLensSeamStats::CheckSourceWidth(int32_t sourceWidth) {
    int32_t lensType = -1;
    {
        // The inner scope releases the mutex before SetLensSampling locks it again; std::mutex is
        // not recursive, so holding it across that call would deadlock.
        std::lock_guard<std::mutex> lock(m_tableMutex);
        // A negative type means no table was ever built, so there is nothing to refresh. Half
        // widths are compared, so 3840 and 3841 count as the same size.
        if (m_lensType < 0 || (m_tableWidth[0] == sourceWidth / 2 && m_tableWidth[1] == sourceWidth / 2)) return;
        lensType = m_lensType;
    }
    SetLensSampling(lensType, sourceWidth);
}

bool CLensSeamStats::IsLensOn(int32_t lens) const {
    std::lock_guard<std::mutex> lock(m_tableMutex);
    return (lens == 0 || lens == 1) && m_lensOn[lens];
}

int32_t CLensSeamStats::GetTableWidth(int32_t lens) const {
    std::lock_guard<std::mutex> lock(m_tableMutex);
    return (lens == 0 || lens == 1) ? m_tableWidth[lens] : 0;
}

// Takes the mutex itself, so it must not be called by code that already holds it.
float CLensSeamStats::GetRatioLimit() const {
    std::lock_guard<std::mutex> lock(m_tableMutex);
    return m_ratioLimit;
}

// Returns the position inside the lens's own picture, without any column offset, and it may be
// negative. On false x and y are left as they were.
bool CLensSeamStats::GetSample(int32_t lens, int32_t n, int32_t* x, int32_t* y) const {
    std::lock_guard<std::mutex> lock(m_tableMutex);
    if ((lens != 0 && lens != 1) || !m_lensOn[lens] || n < 0 || n >= kSamplesPerLens) return false;
    *x = m_tables[lens][n];
    *y = m_tables[lens][kSamplesPerLens + n];
    return true;
}

int32_t CLensSeamStats::MeasurePacked(int32_t lens, const uint8_t* pixels, int32_t pitch, int32_t width, int32_t height,
                                      int32_t offsetX, LensStats_t& stats) const {
    // The pitch test also turns away a negative pitch, so rows must run from top to bottom.
    if ((lens != 0 && lens != 1) || !pixels || pitch < width * 4) return -1;
    // Held for the whole pass so that the table cannot change between sectors; measurements on
    // other threads wait meanwhile.
    std::lock_guard<std::mutex> lock(m_tableMutex);
    if (!m_lensOn[lens]) return -1;
    const int32_t* xs = m_tables[lens];
    const int32_t* ys = m_tables[lens] + kSamplesPerLens;
    for (int sector = 0; sector < LensStats_t::kSectors; ++sector) {
        float sum[3] = {0, 0, 0};
        for (int s = 0; s < 256; ++s) {
            const int n = sector * 256 + s;
            // Done in 64 bits, which also keeps the byte offset y * pitch below from overflowing.
            const int64_t x = static_cast<int64_t>(xs[n]) + offsetX;
            const int64_t y = ys[n];
            // Samples that fall outside the picture (a circle reaching past its edge) add nothing.
            if (x < 0 || x >= width || y < 0 || y >= height) continue;
            const uint8_t* p = pixels + y * pitch + x * 4;
            sum[0] += kToneTable[p[2]];
            sum[1] += kToneTable[p[1]];
            sum[2] += kToneTable[p[0]];
        }
        // The factor is 1/256, whatever number of samples was skipped. A sector half outside the
        // picture therefore reads darker, and one wholly outside reads 0, which UpdateGains
        // rejects.
        for (int c = 0; c < 3; ++c) stats.sector[lens][sector][c] = sum[c] * 0.00390625f;
    }
    return 0;
}

// Works through the same table and sectors as MeasurePacked, but converts each sample to RGB
// first. Pitches are not compared with the width, so the caller must pass planes that cover the
// whole picture.
int32_t CLensSeamStats::MeasurePlanar(int32_t lens, const uint8_t* const planes[3], const int32_t pitches[3],
                                      int32_t width, int32_t height, int32_t offsetX, int32_t chromaRowDivisor,
                                      LensStats_t& stats) const {
    if ((lens != 0 && lens != 1) || !planes || !pitches || !planes[0] || !planes[1] || !planes[2]) return -1;
    if (chromaRowDivisor != 1 && chromaRowDivisor != 2) return -1;
    std::lock_guard<std::mutex> lock(m_tableMutex);
    if (!m_lensOn[lens]) return -1;
    const int32_t* xs = m_tables[lens];
    const int32_t* ys = m_tables[lens] + kSamplesPerLens;
    for (int sector = 0; sector < LensStats_t::kSectors; ++sector) {
        float sum[3] = {0, 0, 0};
        for (int s = 0; s < 256; ++s) {
            const int n = sector * 256 + s;
            const int64_t x = static_cast<int64_t>(xs[n]) + offsetX;
            const int64_t y = ys[n];
            if (x < 0 || x >= width || y < 0 || y >= height) continue;
            // Table position and offset are halved separately, so a lens's chroma columns count
            // from offsetX / 2. With an odd offset this differs from halving the sum: 3 and 1921
            // give 961, not 962.
            const int64_t cx = xs[n] / 2 + offsetX / 2;
            const int64_t cy = y / chromaRowDivisor;
            const float Y = planes[0][y * pitches[0] + x];
            const float U = planes[1][cy * pitches[1] + cx];
            const float V = planes[2][cy * pitches[2] + cx];
            // Full-range BT.601 conversion. Results can leave 0..255: Y = 200 and V = 255 give a
            // red of about 378, so toneIndex has to clamp before the table lookup.
            const float r = Y + 1.402f * (V - 128.0f);
            const float g = Y - 0.344f * (U - 128.0f) - 0.714f * (V - 128.0f);
            const float b = Y + 1.772f * (U - 128.0f);
            sum[0] += kToneTable[toneIndex(r)];
            sum[1] += kToneTable[toneIndex(g)];
            sum[2] += kToneTable[toneIndex(b)];
        }
        for (int c = 0; c < 3; ++c) stats.sector[lens][sector][c] = sum[c] * 0.00390625f;
    }
    return 0;
}

// Averages the correction of each usable sector pair, so a dark pair weighs as much as a bright
// one, and then blends, replaces, keeps or resets the gains.
void CLensSeamStats::UpdateGains(bool smooth, const LensStats_t& stats) {
    const float limit = GetRatioLimit();
    double sums[2][3] = {};
    int pairs = 0;
    for (int i = 0; i < LensStats_t::kSectors; ++i) {
        const float* a = stats.sector[0][i];
        // Lenses facing opposite ways see the seam mirrored left to right, so sector 1 meets
        // sector 31 while 0 and 16 meet themselves. The modulo turns 32 back into 0.
        const float* b = stats.sector[1][(LensStats_t::kSectors - i) % LensStats_t::kSectors];
        bool usable = true;
        for (int c = 0; c < 3 && usable; ++c) {
            const float low = std::min(a[c], b[c]);
            const float high = std::max(a[c], b[c]);
            // All three channels must pass. With a limit of 1.3, values 100 and 129 are usable but
            // 100 and 131 are not. The zero tests keep empty sectors out of the divisions below.
            usable = a[c] != 0.0f && b[c] != 0.0f && high < limit * low;
        }
        if (!usable) continue;
        ++pairs;
        for (int c = 0; c < 3; ++c) {
            // Values 64 and 81 have the geometric mean 72, so lens 0 gets 72/64 = 1.125 and lens 1
            // gets 72/81 = 0.889; both then reach 72.
            const double m = std::sqrt(static_cast<double>(a[c]) * b[c]);
            sums[0][c] += m / a[c];
            sums[1][c] += m / b[c];
        }
    }
    // Also guards the division by pairs, which can be 0.
    const bool estimated = pairs >= 9;
    for (int lens = 0; lens < 2; ++lens)
        for (int c = 0; c < 3; ++c) {
            float gain = 1.0f;
            if (estimated) {
                const float estimate = static_cast<float>(sums[lens][c] / pairs);
                // With a previous gain of 1.0 and an estimate of 1.2 the gain moves to 1.02, and
                // to 1.038 on the next such frame.
                gain = smooth ? (1.0f - kSmoothingWeight) * estimate + kSmoothingWeight * m_prevGains[lens][c] : estimate;
            } else if (smooth) {
                gain = m_prevGains[lens][c];
            }
            m_gains[lens][c] = gain;
            // Stored without smoothing too, so smoothing switched on later continues from the last
            // gain in use.
            m_prevGains[lens][c] = gain;
        }
}
