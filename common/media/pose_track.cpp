/*
 * Turns big-endian motion tables or a photo's gravity vector into pose matrices stored in
 * info.pose. For a movie, ParsePoseItem first fills the tables; BuildMoviePoseTrack then copies
 * them into the pose axes and runs the attitude filter once per frame, each frame building on the
 * state left by the one before. The axis offsets must already be in place when the track is built.
 * A photo needs no tables: its one matrix comes straight from the filter's initial attitude.
 */
#include "common/media/pose_track.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "common/media/byte_order.h"

namespace qivutil {
namespace {

constexpr size_t kTableHeaderBytes = 16;
constexpr size_t kSampleBytes = 24;  // three rationals

// A zero denominator gives 0 instead of infinity or NaN, so a blank rational in a file cannot
// spread through the filter.
float RationalValue(int32_t num, int32_t den) {
    return den == 0 ? 0.0f : static_cast<float>(num) / static_cast<float>(den);
}

float RationalValue(const Rational_t& r) { return RationalValue(r.num, r.den); }

// Leaves the axis's lc and rs alone; BuildMoviePoseTrack reads both after this copy.
void CopyTable(ImageInfo_t::FramePose_t::AxisParam_t& axis, const PoseTable_t& table) {
    axis.count = static_cast<uint32_t>(table.samples.size());
    axis.perFrameNum = static_cast<int32_t>(table.perFrameNum);
    axis.perFrameDen = static_cast<int32_t>(table.perFrameDen);
    axis.samples = table.samples;
}

// rs >= 0: samples rs.. then rs zeros; rs < 0: |rs| zeros then the table.
std::vector<Vec3_t> ShiftedSamples(const std::vector<Vec3_t>& in, int rs) {
    const int64_t n = static_cast<int64_t>(in.size());
    std::vector<Vec3_t> out(in.size());
    for (int64_t i = 0; i < n; ++i) {
        // Signed arithmetic lets the source index go below zero. With five samples, rs = 2 gives
        // 2, 3, 4, 0, 0 by index, the last two being zero vectors, and rs = -2 gives two zero
        // vectors, then samples 0, 1, 2.
        const int64_t from = i + rs;
        if (from >= 0 && from < n) out[i] = in[from];
    }
    return out;
}

float Dot3(const float* row, const Vec3_t& a) { return row[0] * a.x + row[1] * a.y + row[2] * a.z; }

}  // namespace

void ParsePoseItem(const uint8_t* data, size_t length, PoseTables_t& tables) {
    tables = PoseTables_t{};
    tables.seen = true;
    if (length < 4) return;
    size_t pos = 4;
    for (int t = 0; t < 4; ++t) {
        if (length - pos < kTableHeaderBytes) return;
        const uint8_t* h = data + pos;
        const uint32_t type = ReadBe32(h);
        if (type > 3) return;
        const uint32_t count = ReadBe32(h + 12);
        pos += kTableHeaderBytes;
        // The 64-bit product matters: a count of 178956971 needs 4294967304 bytes, which would
        // wrap to 8 in 32 bits and pass the check. Testing before the resize also bounds the
        // allocation by the item's real length.
        if (uint64_t{count} * kSampleBytes > length - pos) return;
        // The slot is the table's position in the item; the type read from the header is only
        // recorded.
        PoseTable_t& table = tables.table[t];
        table.type = type;
        table.perFrameNum = ReadBe32(h + 4);
        table.perFrameDen = ReadBe32(h + 8);
        table.samples.resize(count);
        for (uint32_t i = 0; i < count; ++i, pos += kSampleBytes) {
            const uint8_t* s = data + pos;
            auto component = [s](int k) {
                return RationalValue(static_cast<int32_t>(ReadBe32(s + 8 * k)),
                                     static_cast<int32_t>(ReadBe32(s + 8 * k + 4)));
            };
            table.samples[i] = {component(0), component(1), component(2)};
        }
        if (pos == length) return;
    }
}

// Gravity with zero denominators becomes the zero vector, for which InitAttitude gives the
// identity, so such a photo is left unrotated.
void BuildStillPose(ImageInfo_t& info) {
    AttitudeState_t state;
    state.sensorRate = 1;
    state.samplePeriod = 1;
    ResetAttitude(state);
    InitAttitude(state, RationalValue(info.gravity.x), RationalValue(info.gravity.y), RationalValue(info.gravity.z));
    info.pose.count = 1;
    info.pose.matrices.assign(1, PoseMatrix_t{});
    for (int a = 0; a < 2; ++a) {
        info.pose.axes[a].perFrameNum = 1;
        info.pose.axes[a].perFrameDen = 1;
    }
    PoseMatrix(info.pose.matrices[0], state.attitude, {0, 0, 0});
}

void BuildMoviePoseTrack(ImageInfo_t& info, const PoseTables_t& tables) {
    const PoseTable_t& rates = tables.table[0];
    const PoseTable_t& accels = tables.table[1];
    if (rates.perFrameDen == 0 || rates.samples.empty() || accels.samples.empty()) return;
    const float e = static_cast<float>(rates.perFrameNum) / static_cast<float>(rates.perFrameDen);
    if (!(e >= 1.0f)) return;
    // The fraction is dropped: 1003 rate samples at 8 per frame make 125 poses, and the last three
    // samples start no frame.
    const uint32_t n = static_cast<uint32_t>(static_cast<float>(rates.samples.size()) / e);
    // Without a frame rate the sample period would be infinite and every pose NaN.
    if (n == 0 || !(info.frameRate > 0) || !std::isfinite(info.frameRate)) return;

    auto& pose = info.pose;
    pose.count = n;
    pose.matrices.assign(n, PoseMatrix_t{});
    CopyTable(pose.axes[1], accels);
    pose.highRateDual = 0;
    CopyTable(pose.axes[0], rates);
    // Only the published copy is shifted by rs; the filter below reads the tables as parsed.
    pose.axes[0].samples = ShiftedSamples(rates.samples, pose.axes[0].rs);

    AttitudeState_t state;
    // For example, 8 samples per frame at 30 frames per second give 240 samples per second and a
    // period of 1/240 s.
    state.sensorRate = e * info.frameRate;
    state.samplePeriod = 1.0f / state.sensorRate;
    ResetAttitude(state);

    const bool highRate = rates.perFrameNum > rates.perFrameDen;
    pose.highRateDual = (highRate && info.viewKind == kViewDualLens) ? 1 : 0;
    pose.highRate = highRate ? 1 : 0;

    const std::span<const Vec3_t> g0(rates.samples);
    const std::span<const Vec3_t> a1(accels.samples);
    const int32_t num0 = static_cast<int32_t>(rates.perFrameNum), den0 = static_cast<int32_t>(rates.perFrameDen);
    const int32_t num1 = static_cast<int32_t>(accels.perFrameNum), den1 = static_cast<int32_t>(accels.perFrameDen);
    const int64_t lc0 = pose.axes[0].lc, lc1 = pose.axes[1].lc;
    const int64_t step = static_cast<int64_t>(e);
    int64_t r = 0;

    for (uint32_t i = 0; i < n; ++i) {
        Vec3_t g, a;
        if (info.product == kProductQV330) {
            if (highRate) {
                // At 8 samples per frame this sums 8 rates, while the acceleration is the mean of
                // 56 samples, from 24 before the start to 31 after it.
                g = SumFrameSamples(g0, lc0 + r, num0, den0);
                a = AverageFrameWindow(a1, lc1 + r, num1, den1);
            } else {
                // Frame 10 averages rates 3 to 9 here, against 7 to 13 for the other products;
                // both use accelerations 7 to 10.
                g = AverageCentred(g0, int64_t{i} - 4);
                a = AverageTrailing(a1, i);
            }
            // Rates and accelerations need the same axis change, or the filter would correct about
            // the wrong axes. An acceleration of (1, 0, 0) becomes (0, -1, 0), the direction that
            // InitAttitude maps to the identity.
            g = {g.y, -g.x, -g.z};
            a = {a.y, -a.x, -a.z};
        } else if (highRate) {
            g = SumFrameSamples(g0, i, num0, den0);
            a = AverageFrameWindow(a1, i, num1, den1);
        } else {
            g = AverageCentred(g0, i);
            a = AverageTrailing(a1, i);
        }
        r += step;

        // Starting from the first measured acceleration spares the track a swing from the identity
        // to the real tilt.
        if (i == 0) InitAttitude(state, a.x, a.y, a.z);
        UpdateGravityTarget(state, a.x, a.y, a.z);
        UpdateAttitude(state, highRate, g.x, g.y, g.z, a.x, a.y, a.z);

        PoseMatrix_t rot;
        PoseMatrix(rot, state.attitude, {0, 0, 0});
        const Quat_t& q = state.attitude;
        rot.m[1][2] = 2 * (q.y * q.z - q.x * q.w);
        // Taken before prevAccel is replaced below, so the drift compares two successive frames.
        const Vec3_t b = state.prevAccel;
        state.drift.x = (state.drift.x + 0.0f * (b.x - Dot3(rot.m[0], a))) * 0.5f;
        // Halving each frame makes old drift fade: from 0, a difference of 0.2 gives 0.01, and a
        // following frame without difference leaves 0.005.
        state.drift.y = (state.drift.y + 0.1f * (b.y - Dot3(rot.m[1], a))) * 0.5f;
        state.drift.z = (state.drift.z + 0.0f * (b.z - Dot3(rot.m[2], a))) * 0.5f;
        state.prevAccel = a;

        PoseMatrix(pose.matrices[i], state.attitude, highRate ? Vec3_t{} : state.drift);
    }
}

}  // namespace qivutil
