// The two-lens views that change with every frame, as a two-lens movie is watched: the view dragged
// or zoomed by the wheel before every frame, frames that each carry their own gyro samples (the
// lens passes mapped anew) or pose (the horizon correction turns each one otherwise), with a colour
// preset, the contrast or the filter, in the Magic Flat view of the camera's front and in the flat
// panorama; the optical-flow seam with and without gyro samples and pose, in the panorama and in
// Magic Flat; and the still panorama with the filter. The 3840 x 1920 lens pair is drawn into a
// 1920 x 1080 window.
//
// All cases run in one process, one after the other in rounds (kRuns of them), so that each
// round's load falls on all of them alike; each case's line gives the median of its frames in its
// least disturbed round and the ratio of that to the reference case's (frames with gyro samples and a pose and
// the filter, the one path that never rebuilt a table) besides the ratio to its peer: v360
// (dfisheye) into the same window with the same effect after it (colorchannelmixer, eq, convolution),
// given the same change every frame by sendcmd (yaw for a drag, d_fov for the wheel, the roll of the
// pose, a small turn for the samples), so that it builds its maps anew as well. The optical-flow
// seam has no peer: each seam case's line gives the ratio of its median to that of the seam without
// samples or pose in the same view. Each case's picture of one frame is checked against our
// rasteriser's first (v360's lens model is not ours).
#include "bench/render/two_lens_motion_cases.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/projections/projection_factory.h"
#include "app/render/picture_effect.h"
#include "bench/render/render_bench_support.h"

namespace render_bench {

namespace {

enum class ViewMotion { None, Drag, Wheel };

struct MotionCase {
    const char* name;
    int32_t mode;  // VRExpMode_MagicFlat, or VRExpMode_EqRect: the panorama
    ViewMotion view;
    bool samples;  // every frame its own gyro samples
    bool pose;     // every frame its own pose, the horizon correction on
    bool filter;   // the sharpening filter
    bool sepia;
    bool contrast;
    bool flow;  // the optical-flow seam (no peer)
};

constexpr int32_t kMagicFlat = VRExpMode_MagicFlat;
constexpr int32_t kPanorama = VRExpMode_EqRect;
constexpr ViewMotion kStill = ViewMotion::None;

// The first is the reference of the others; the two seam cases are compared with each other.
constexpr MotionCase kCases[] = {
    {"motion_gyro_pose_filter_dual_magicflat", kMagicFlat, kStill, true, true, true, false, false, false},
    {"motion_drag_dual_magicflat", kMagicFlat, ViewMotion::Drag, false, false, false, false, false, false},
    {"motion_wheel_dual_magicflat", kMagicFlat, ViewMotion::Wheel, false, false, false, false, false, false},
    {"motion_gyro_dual_magicflat", kMagicFlat, kStill, true, false, false, false, false, false},
    {"motion_pose_dual_magicflat", kMagicFlat, kStill, false, true, false, false, false, false},
    {"motion_gyro_pose_dual_magicflat", kMagicFlat, kStill, true, true, false, false, false, false},
    {"motion_gyro_pose_sepia_dual_magicflat", kMagicFlat, kStill, true, true, false, true, false, false},
    {"motion_gyro_pose_contrast_dual_magicflat", kMagicFlat, kStill, true, true, false, false, true, false},
    {"motion_drag_filter_dual_magicflat", kMagicFlat, ViewMotion::Drag, false, false, true, false, false, false},
    {"motion_wheel_filter_dual_magicflat", kMagicFlat, ViewMotion::Wheel, false, false, true, false, false, false},
    {"motion_pose_filter_dual_magicflat", kMagicFlat, kStill, false, true, true, false, false, false},
    {"motion_drag_gyro_pose_sepia_dual_magicflat", kMagicFlat, ViewMotion::Drag, true, true, false, true, false, false},
    {"motion_gyro_pose_dual_panorama", kPanorama, kStill, true, true, false, false, false, false},
    {"motion_drag_dual_panorama", kPanorama, ViewMotion::Drag, false, false, false, false, false, false},
    {"motion_gyro_pose_filter_dual_panorama", kPanorama, kStill, true, true, true, false, false, false},
    {"still_filter_dual_panorama", kPanorama, kStill, false, false, true, false, false, false},
    {"motion_flow_seam_dual_panorama", kPanorama, kStill, false, false, false, false, false, true},
    {"motion_flow_seam_gyro_pose_dual_panorama", kPanorama, kStill, true, true, false, false, false, true},
    {"motion_flow_seam_dual_magicflat", kMagicFlat, kStill, false, false, false, false, false, true},
    {"motion_flow_seam_gyro_dual_magicflat", kMagicFlat, kStill, true, false, false, false, false, true},
    {"motion_flow_seam_pose_dual_magicflat", kMagicFlat, kStill, false, true, false, false, false, true},
    {"motion_flow_seam_gyro_pose_dual_magicflat", kMagicFlat, kStill, true, true, false, false, false, true},
};
constexpr size_t kReference = 0;

// The optical-flow seam's case in the same view without samples, pose or motion, which the other
// seam cases of that view are measured against.
size_t FlowReferenceOf(size_t i) {
    for (size_t j = 0; j < std::size(kCases); ++j) {
        const MotionCase& c = kCases[j];
        if (c.flow && c.mode == kCases[i].mode && c.view == kStill && !c.samples && !c.pose) return j;
    }
    return i;
}

// A small turn of the peer's view per frame for frames with samples alone, as a camera's shake
// moves it.
std::array<double, 3> ShakeDegrees(int i) {
    const double t = 0.2 * i;
    return {2.0 * std::sin(t), 1.5 * std::cos(1.3 * t), 1.0 * std::sin(0.7 * t + 1.0)};
}

// v360's filter for frame 0 of a case, and the command that turns it for frame i.
std::string PeerView(const MotionCase& c) {
    char view[200];
    if (c.mode == kPanorama) {
        std::snprintf(view, sizeof view, "v360=dfisheye:e:ih_fov=200:iv_fov=200:w=3840:h=1920");
    } else {
        std::snprintf(view, sizeof view, "v360=dfisheye:flat:ih_fov=200:iv_fov=200:d_fov=%.4f:w=1920:h=1080",
                      DiagonalFovDegrees(c.view == ViewMotion::Wheel ? WheelZoom(0) : 1.0));
    }
    std::string filter = view;
    if (c.pose) filter += PeerTurn(0);
    if (c.view == ViewMotion::Drag) filter += ":yaw=" + std::to_string(Wrapped(DragPanDegrees(0)));
    if (c.sepia) filter += std::string(",") + kPeerSepia;
    if (c.contrast) filter += std::string(",") + kPeerContrast;
    if (c.filter) filter += std::string(",") + kPeerSharpening;
    return filter;
}

// The one change v360 gets before frame i; empty for a still case.
std::string PeerCommand(const MotionCase& c, int i) {
    char text[64] = "";
    if (c.view == ViewMotion::Drag) std::snprintf(text, sizeof text, "yaw %.4f", Wrapped(DragPanDegrees(i)));
    else if (c.view == ViewMotion::Wheel) std::snprintf(text, sizeof text, "d_fov %.4f", DiagonalFovDegrees(WheelZoom(i)));
    else if (c.pose) std::snprintf(text, sizeof text, "roll %.4f", PoseRollDegrees(i));
    else if (c.samples) {
        static const char* const kAngles[3] = {"yaw", "pitch", "roll"};
        std::snprintf(text, sizeof text, "%s %.4f", kAngles[i % 3], ShakeDegrees(i)[i % 3]);
    }
    return text;
}

std::string PeerFilter(const MotionCase& c) {
    // Quoted for the shell: the kernels hold spaces.
    if (PeerCommand(c, 1).empty()) return "\"" + PeerView(c) + "\"";
    const std::string commands =
        CommandFile(c.name, kPeerLongFrames, [&](int i) { return PeerCommand(c, i); });
    return "\"sendcmd=f=" + commands + "," + PeerView(c) + "\"";
}

Setup SetupOf(const MotionCase& c) {
    return [c](CQivExpander& r) {
        ResetRenderParameters();
        if (c.sepia) g_nColorPreset = 2;
        if (c.contrast) g_fContrast = 1.66f;
        if (c.filter) SetSharpnessKernel(2.0f);
        if (r.SetDualGlobalSource(c.mode, Yuv420Desc(5), OpticalAxis_t{}) < 0) return false;
        if (c.samples) {
            // The lens meshes in the form for frames with samples, as a movie with samples builds them.
            const std::vector<qivexputil::Vector3_t> first = GyroSamples(0);
            r.GetExpander()->SetFramePoints(first.data(), static_cast<int64_t>(first.size()), 0);
        }
        // The flow seam's case of the camera's default direction, the others of its front.
        r.SetViewDir(c.flow ? ViewDir_Up : ViewDir_LCDUp);
        r.SetOpticalFlowStitch(c.flow);
        r.EnableFramePose(c.pose);
        return true;
    };
}

ViewChange ViewChangeOf(const MotionCase& c) {
    if (c.view == ViewMotion::Drag) return [](CQivExpander& r, int) { r.DragView(kDragStepPx, 0.0f); };
    if (c.view != ViewMotion::Wheel) return {};
    auto zoomNow = std::make_shared<float>(1.0f);
    return [zoomNow](CQivExpander& r, int i) {
        if (i == 0) *zoomNow = 1.0f;
        const auto next = static_cast<float>(WheelZoom(i));
        r.Zoom(next - *zoomNow);
        *zoomNow = next;
    };
}

FrameChange FrameChangeOf(const MotionCase& c) {
    if (!c.samples && !c.pose) return {};
    return [c](qivexputil::FrameInfo_t& info, int i) {
        if (c.samples) AddGyroSamples(info, i);
        if (c.pose) SetFramePose(info, i);
    };
}

double Median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string Load1() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace

bool RunTwoLensMotionCases(const BenchArgs& args, const std::string& dual) {
    std::vector<size_t> chosen;
    for (size_t i = 0; i < std::size(kCases); ++i)
        if (args.only.empty() || std::string(kCases[i].name).find(args.only) != std::string::npos) chosen.push_back(i);
    if (chosen.empty()) return true;
    // Each case is measured against its reference in the same run.
    const auto has = [&](size_t i) { return std::find(chosen.begin(), chosen.end(), i) != chosen.end(); };
    if (!has(kReference)) chosen.insert(chosen.begin(), kReference);
    for (size_t n = chosen.size(), k = 0; k < n; ++k)
        if (kCases[chosen[k]].flow && !has(FlowReferenceOf(chosen[k]))) chosen.push_back(FlowReferenceOf(chosen[k]));
    std::sort(chosen.begin(), chosen.end());

    std::printf("two-lens views in motion, load (1, 5, 15 min) at the start: %s\n", Load1().c_str());
    const std::vector<uint8_t> frames = Load(dual);
    if (args.withPeer) {
        for (const size_t i : chosen) {
            const MotionCase& c = kCases[i];
            std::vector<uint8_t> ours;
            OursMsPerFrame(frames, 1920, 1080, 0, SetupOf(c), &ours, ViewChangeOf(c), FrameChangeOf(c));
            const std::vector<uint8_t> reference =
                RasteriserPicture(frames, 1920, 1080, SetupOf(c), ViewChangeOf(c), FrameChangeOf(c));
            if (!ShowSameView(c.name, ours, reference, "rasteriser's")) return false;
        }
    }
    std::vector<Best> best(std::size(kCases));
    // The median frame of each case's least disturbed round.
    std::vector<double> medianMs(std::size(kCases), 1e12);
    std::vector<std::string> peerFilters(std::size(kCases));
    for (const size_t i : chosen)
        if (args.withPeer && !kCases[i].flow) peerFilters[i] = PeerFilter(kCases[i]);
    for (int run = 0; run < kRuns; ++run) {
        for (const size_t i : chosen) {
            const MotionCase& c = kCases[i];
            std::vector<double> frameMs;
            const double ms = OursMsPerFrame(frames, 1920, 1080, c.flow ? kFlowFrames : kTimedFrames, SetupOf(c),
                                             nullptr, ViewChangeOf(c), FrameChangeOf(c), &frameMs);
            const double cpu = g_oursCpuMsPerFrame;
            medianMs[i] = std::min(medianMs[i], Median(frameMs));
            PeerRuns peer;
            if (!peerFilters[i].empty()) peer = RunPeer(dual, peerFilters[i], args.threads);
            if (!best[i].Add(ms, cpu, peerFilters[i].empty() ? nullptr : &peer)) {
                std::fprintf(stderr, "%s: a run failed\n", c.name);
                return false;
            }
        }
    }
    ResetRenderParameters();
    const double reference = medianMs[kReference];
    for (const size_t i : chosen) {
        const MotionCase& c = kCases[i];
        const double median = medianMs[i];
        if (c.flow) {
            std::printf("%s: ours %.2f frames/s (median %.1f ms a frame, CPU %.1f ms/frame)", c.name, 1000.0 / median,
                        median, best[i].oursCpu);
            const size_t without = FlowReferenceOf(i);
            if (i != without) std::printf(", %.2f of %s", median / medianMs[without], kCases[without].name);
            std::printf("\n");
            continue;
        }
        std::printf("%s: ours %.1f ms/frame (median %.1f, CPU %.1f ms/frame)", c.name, best[i].ours, median,
                    best[i].oursCpu);
        if (!peerFilters[i].empty())
            std::printf(", peer %.1f ms/frame, ratio %.2f", best[i].peer(), best[i].peer() / best[i].ours);
        std::printf("; %.2f of %s\n", median / reference, kCases[kReference].name);
    }
    std::printf("two-lens views in motion, load at the end: %s\n", Load1().c_str());
    std::fflush(stdout);
    return true;
}

}  // namespace render_bench
