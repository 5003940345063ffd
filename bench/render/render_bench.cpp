// The renderer's whole frame path against FFmpeg's v360 filter on the same frames and the same
// number of threads: the producer's upload into the texture ring, the copy into the source textures,
// the projection and the present of the view (read back into memory for the window).
//
// Cases (YUV 4:2:0 frames made by ffmpeg's lavfi sources, kept in memory on our side):
//   magicflat_3840x1920_to_1920x1080   equirectangular source in the "Magic Flat" view of the default
//                                      camera direction (the view looks at the picture's zenith)
//                                      against `v360=e:flat` with the view's fields of view, pitch 90
//   magicflat_horizon_...              the same view of the camera's front (the horizon)
//   dual_fisheye_stitch_3840x1920      two-lens source as the flat panorama in a 1920 x 1080 window
//                                      against `v360=dfisheye:e` making the 3840 x 1920 picture
//   dual_fisheye_stitch_full_...       the same panorama in a 3840 x 1920 window: every pixel of the
//                                      picture stitched, as v360 does
//   optical_flow_seam_3840x1920        the same stitch with the seam aligned by optical flow, in
//                                      frames per second against the target of 5
//   optical_flow_seam_front_...        the same for the camera's front (the stitched picture turned
//                                      by a rotation other than a half turn)
//   effect_{sepia,filter,contrast}_... a still view with a picture effect: the colour preset Sepia,
//                                      the filter (sharpening) or the contrast, on the equirectangular
//                                      Magic Flat view of the camera's front (..._magicflat), on the
//                                      two-lens flat panorama (..._dual_fisheye) and on the two-lens
//                                      Magic Flat view (..._dual_magicflat), against v360 with the
//                                      same effect after it (colorchannelmixer with the same matrix,
//                                      convolution with the same 3 x 3 kernel on every plane, eq's
//                                      contrast), as an FFmpeg-based player shows it
//   gyro_dual_magicflat_...            a still two-lens Magic Flat view of frames that each carry
//                                      other gyro samples (the rolling-shutter turns of a moving
//                                      camera, which the lens passes map per frame) against
//                                      `v360=dfisheye:flat` turned otherwise every frame by sendcmd
//                                      (yaw, pitch and roll), so that it builds its maps per frame too
//   effect_pose_...                    the horizon correction: every frame carries its own pose (a
//                                      roll that sways from frame to frame and a pitch), on the same
//                                      Magic Flat view (..._magicflat), the two-lens panorama
//                                      (..._dual_fisheye) and the latter with the filter
//                                      (effect_pose_filter_...), against v360 with the same roll and
//                                      pitch, given each frame's roll by sendcmd (and the same
//                                      convolution after it)
//   gyro_pose_sepia_filter_...         a hand-held two-lens movie: every frame with its own gyro
//                                      samples and pose, in Sepia with the filter, in the flat
//                                      panorama (..._dual_fisheye) and the Magic Flat view
//                                      (..._dual_magicflat), against v360 turned by each frame's roll
//                                      (sendcmd) with colorchannelmixer and convolution after it
//   motion_..., still_filter_...       two-lens views that change with every frame, all in one run
//                                      against the first of them (two_lens_motion_cases.cpp)
//
// Threads: Mesa's rasteriser gets LP_NUM_THREADS, ffmpeg `-threads` and `-filter_threads` of the
// same count (first argument, default 3). v360 is timed in steady state: the difference between a
// long and a short run over the same looped input, so that its start-up and table building count as
// little as our first frames, which are drawn before the clock starts. Each side runs three times;
// the best counts. Ratio = peer time / our time (above 1: ours is faster). Our CPU time per frame
// (all threads) is printed too: on a busy machine it says more than the wall clock. Before the views
// are timed, one frame's picture of each side is compared: they must show the same view.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "app/projections/projection_factory.h"
#include "app/projections/two_lens/rotation_matrices.h"
#include "app/render/base_expander.h"
#include "app/render/picture_effect.h"
#include "app/render/qiv_expander.h"
#include "bench/render/render_bench_support.h"
#include "bench/render/two_lens_motion_cases.h"

using namespace render_bench;

int main(int argc, char** argv) {
    // bench_render [THREADS [CASE [ours]]]: CASE picks the cases whose name contains it; "ours"
    // leaves the peer out (for profiling our side alone).
    const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string only = argc > 2 ? argv[2] : "";
    const bool withPeer = !(argc > 3 && std::string(argv[3]) == "ours");
    auto selected = [&](const char* name) { return only.empty() || std::string(name).find(only) != std::string::npos; };
    // Read by Mesa when the first device is made.
    setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    std::printf("threads: %d (LP_NUM_THREADS, ffmpeg -threads and -filter_threads)\n", threads);

    const std::string equirect = MakeInput("testsrc2_equirect_3840x1920", "null");
    // Two equidistant fisheye pictures of 200 degrees side by side, as a two-lens camera records.
    const std::string dual = MakeInput("testsrc2_dual_fisheye_3840x1920",
                                       "v360=e:dfisheye:h_fov=200:v_fov=200:w=3840:h=1920");
    if (equirect.empty() || dual.empty()) {
        std::fprintf(stderr, "cannot make the inputs with ffmpeg\n");
        return 1;
    }
    auto report = [&](const char* name, const Best& best, bool ok) {
        if (!ok) {
            std::fprintf(stderr, "%s: a run failed\n", name);
            return false;
        }
        if (withPeer)
            std::printf("%s: ours %.1f ms/frame (CPU %.1f ms/frame), peer %.1f ms/frame, ratio %.2f\n", name,
                        best.ours, best.oursCpu, best.peer(), best.peer() / best.ours);
        else
            std::printf("%s: ours %.1f ms/frame (CPU %.1f ms/frame)\n", name, best.ours, best.oursCpu);
        std::fflush(stdout);
        return true;
    };

    // The view's fields: 65 degrees vertically, 2 atan(aspect tan 32.5 deg) horizontally (zoom 1).
    const double hfov =
        2.0 * std::atan(1920.0 / 1080.0 * std::tan(32.5 * std::numbers::pi / 180.0)) * 180.0 / std::numbers::pi;
    struct ViewCase {
        const char* name;
        int32_t viewDir;
        const char* turn;  // v360's rotation to the same part of the sphere
    };
    const ViewCase viewCases[] = {
        // The default camera direction: the view looks at the picture's zenith, v360's pitch 90.
        {"magicflat_3840x1920_to_1920x1080", ViewDir_Up, ":pitch=90"},
        // The camera's front: the picture's horizon, v360 unturned.
        {"magicflat_horizon_3840x1920_to_1920x1080", ViewDir_LCDUp, ""},
    };
    for (const ViewCase& view : viewCases) {
        if (!selected(view.name)) continue;
        const std::vector<uint8_t> frames = Load(equirect);
        char filter[160];
        std::snprintf(filter, sizeof filter, "v360=e:flat:h_fov=%.4f:v_fov=65:w=1920:h=1080%s", hfov, view.turn);
        const auto setup = [&](CQivExpander& r) {
            if (r.SetEquirectangularSource(VRExpMode_MagicFlat, Yuv420Desc(2)) < 0) return false;
            r.SetViewDir(view.viewDir);
            return true;
        };
        if (withPeer) {
            std::vector<uint8_t> ours;
            OursMsPerFrame(frames, 1920, 1080, 0, setup, &ours);
            if (!ShowSameView(view.name, ours, PeerPicture(equirect, filter, 1920, 1080), "peer's")) return 1;
        }
        Best best;
        const bool ok = Measure(
            best, [&] { return OursMsPerFrame(frames, 1920, 1080, kTimedFrames, setup); },
            withPeer ? std::function<PeerRuns()>([&] { return RunPeer(equirect, filter, threads); })
                     : std::function<PeerRuns()>());
        if (!report(view.name, best, ok)) return 1;
    }

    // Views that move: the view changes before every frame by a drag step (the pan) or a wheel step
    // (the zoom), in the Magic Flat view of the camera's front, and v360 gets the same change by
    // sendcmd before each frame, which makes it build its maps again as ours are made again. The
    // two-lens source's peer maps the two fisheye pictures (v360's dfisheye) into the same window.
    struct MovingCase {
        const char* name;
        bool dual;
        bool zoom;  // else a drag
    };
    const MovingCase movingCases[] = {
        {"drag_magicflat_3840x1920_to_1920x1080", false, false},
        {"zoom_magicflat_3840x1920_to_1920x1080", false, true},
        {"drag_dual_magicflat_3840x1920_to_1920x1080", true, false},
        {"zoom_dual_magicflat_3840x1920_to_1920x1080", true, true},
    };
    for (const MovingCase& moving : movingCases) {
        if (!selected(moving.name)) continue;
        const std::string& input = moving.dual ? dual : equirect;
        const std::vector<uint8_t> frames = Load(input);
        const auto setup = [&](CQivExpander& r) {
            const HRESULT hr = moving.dual ? r.SetDualGlobalSource(VRExpMode_MagicFlat, Yuv420Desc(5), OpticalAxis_t{})
                                           : r.SetEquirectangularSource(VRExpMode_MagicFlat, Yuv420Desc(2));
            if (hr < 0) return false;
            r.SetViewDir(ViewDir_LCDUp);
            return true;
        };
        float zoomNow = 1.0f;
        const ViewChange change = [&](CQivExpander& r, int i) {
            if (!moving.zoom) {
                r.DragView(kDragStepPx, 0.0f);
                return;
            }
            if (i == 0) zoomNow = 1.0f;
            const float next = static_cast<float>(WheelZoom(i));
            r.Zoom(next - zoomNow);
            zoomNow = next;
        };
        const std::string input_fov = moving.dual ? "dfisheye:flat:ih_fov=200:iv_fov=200" : "e:flat";
        auto filterAt = [&](int i) {
            char text[200];
            std::snprintf(text, sizeof text, "v360=%s:d_fov=%.4f:yaw=%.4f:w=1920:h=1080", input_fov.c_str(),
                          DiagonalFovDegrees(moving.zoom ? WheelZoom(i) : 1.0), moving.zoom ? 0.0 : Wrapped(DragPanDegrees(i)));
            return std::string(text);
        };
        if (withPeer) {
            // The view of the checked frame on both sides. The two-lens source's lens model is not
            // v360's fisheye, so that picture is checked against our rasteriser's instead.
            std::vector<uint8_t> ours, reference;
            OursMsPerFrame(frames, 1920, 1080, 0, setup, &ours, change);
            if (moving.dual) {
                reference = RasteriserPicture(frames, 1920, 1080, setup, change);
            } else {
                reference = PeerPicture(input, filterAt(kCheckedFrame), 1920, 1080);
            }
            if (!ShowSameView(moving.name, ours, reference, moving.dual ? "rasteriser's" : "peer's")) return 1;
        }
        const std::string commands = CommandFile(moving.name, kPeerLongFrames, [&](int i) {
            char text[64];
            if (moving.zoom) std::snprintf(text, sizeof text, "d_fov %.4f", DiagonalFovDegrees(WheelZoom(i)));
            else std::snprintf(text, sizeof text, "yaw %.4f", Wrapped(DragPanDegrees(i)));
            return std::string(text);
        });
        Best best;
        const bool ok = Measure(
            best, [&] { return OursMsPerFrame(frames, 1920, 1080, kTimedFrames, setup, nullptr, change); },
            withPeer ? std::function<PeerRuns()>([&] {
                return RunPeer(input, "sendcmd=f=" + commands + "," + filterAt(0), threads);
            })
                     : std::function<PeerRuns()>());
        if (!report(moving.name, best, ok)) return 1;
        const Latency latency = FirstPictures(frames, 1920, 1080, setup, change, 15);
        std::printf("%s: first picture of a new view: median %.1f ms, longest %.1f ms\n", moving.name,
                    latency.median, latency.longest);
        std::fflush(stdout);
    }

    // A still two-lens view of a moving camera's frames: each carries 20 gyro samples (degrees per
    // second) of rates that change from frame to frame, so that the lens passes are mapped anew for
    // every frame; the peer's view is turned otherwise before every frame, which makes it build its
    // maps anew as well.
    const FrameChange withSamples = AddGyroSamples;
    const char* const gyroCase = "gyro_dual_magicflat_3840x1920_to_1920x1080";
    if (selected(gyroCase)) {
        const std::vector<uint8_t> frames = Load(dual);
        const auto setup = [&](CQivExpander& r) {
            if (r.SetDualGlobalSource(VRExpMode_MagicFlat, Yuv420Desc(5), OpticalAxis_t{}) < 0) return false;
            // The lens meshes in the form for frames with samples, as a movie with samples builds them.
            const std::vector<qivexputil::Vector3_t> first = GyroSamples(0);
            r.GetExpander()->SetFramePoints(first.data(), static_cast<int64_t>(first.size()), 0);
            r.SetViewDir(ViewDir_LCDUp);
            return true;
        };
        // A small turn of the peer's view per frame, as a camera's shake moves it.
        auto turnAt = [](int i) {
            const double t = 0.2 * i;
            return std::array<double, 3>{2.0 * std::sin(t), 1.5 * std::cos(1.3 * t), 1.0 * std::sin(0.7 * t + 1.0)};
        };
        auto peerFilter = [&](int i) {
            const std::array<double, 3> turn = turnAt(i);
            char text[200];
            std::snprintf(text, sizeof text,
                          "v360=dfisheye:flat:ih_fov=200:iv_fov=200:d_fov=%.4f:yaw=%.4f:pitch=%.4f:roll=%.4f:w=1920:"
                          "h=1080",
                          DiagonalFovDegrees(1.0), turn[0], turn[1], turn[2]);
            return std::string(text);
        };
        if (withPeer) {
            // The lens model is not v360's fisheye: the picture is checked against our rasteriser's.
            std::vector<uint8_t> ours;
            OursMsPerFrame(frames, 1920, 1080, 0, setup, &ours, {}, withSamples);
            const std::vector<uint8_t> reference = RasteriserPicture(frames, 1920, 1080, setup, {}, withSamples);
            if (!ShowSameView(gyroCase, ours, reference, "rasteriser's")) return 1;
        }
        // One command a frame (each command builds the maps again): yaw, pitch and roll in turn.
        const std::string commands = CommandFile(gyroCase, kPeerLongFrames, [&](int i) {
            static const char* const kAngles[3] = {"yaw", "pitch", "roll"};
            char text[64];
            std::snprintf(text, sizeof text, "%s %.4f", kAngles[i % 3], turnAt(i)[i % 3]);
            return std::string(text);
        });
        Best best;
        const bool ok = Measure(
            best, [&] { return OursMsPerFrame(frames, 1920, 1080, kTimedFrames, setup, nullptr, {}, withSamples); },
            withPeer ? std::function<PeerRuns()>([&] {
                return RunPeer(dual, "sendcmd=f=" + commands + "," + peerFilter(0), threads);
            })
                     : std::function<PeerRuns()>());
        if (!report(gyroCase, best, ok)) return 1;
    }

    // The camera direction is process-wide: each case sets its own.
    auto stitchSetup = [](bool flow, int32_t viewDir = ViewDir_Up) {
        return [flow, viewDir](CQivExpander& r) {
            if (r.SetDualGlobalSource(VRExpMode_EqRect, Yuv420Desc(5), OpticalAxis_t{}) < 0) return false;
            r.SetViewDir(viewDir);
            r.SetOpticalFlowStitch(flow);
            return true;
        };
    };
    // The stitch shown in a window (what playback needs: our CPU path samples the lenses once per
    // window pixel) and made at v360's size (every pixel of the 3840 x 1920 picture stitched).
    struct StitchCase {
        const char* name;
        int32_t width, height;
    };
    for (const StitchCase& stitch : {StitchCase{"dual_fisheye_stitch_3840x1920", 1920, 1080},
                                     StitchCase{"dual_fisheye_stitch_full_3840x1920", 3840, 1920}}) {
        if (!selected(stitch.name)) continue;
        const std::vector<uint8_t> frames = Load(dual);
        Best best;
        const bool ok = Measure(
            best, [&] { return OursMsPerFrame(frames, stitch.width, stitch.height, kTimedFrames, stitchSetup(false)); },
            withPeer ? std::function<PeerRuns()>([&] {
                return RunPeer(dual, "v360=dfisheye:e:ih_fov=200:iv_fov=200:w=3840:h=1920", threads);
            })
                     : std::function<PeerRuns()>());
        if (!report(stitch.name, best, ok)) return 1;
    }
    // A still view with each picture effect. The effect changes the colours, not the geometry the
    // still cases above compare with the peer's; it is the same arithmetic on both sides.
    struct EffectCase {
        const char* name;
        const char* peer;  // the peer's filter after v360
        void (*apply)();
    };
    const EffectCase effectCases[] = {
        {"sepia", kPeerSepia, [] { g_nColorPreset = 2; }},
        {"filter", kPeerSharpening, [] { SetSharpnessKernel(2.0f); }},
        {"contrast", kPeerContrast, [] { g_fContrast = 1.66f; }},
    };
    char dualMagicFlat[160];
    std::snprintf(dualMagicFlat, sizeof dualMagicFlat, "v360=dfisheye:flat:ih_fov=200:iv_fov=200:d_fov=%.4f:w=1920:h=1080",
                  DiagonalFovDegrees(1.0));
    for (const EffectCase& effect : effectCases) {
        struct Source {
            std::string name;
            const std::string& input;
            std::string peer;
            int32_t width, height;
            std::function<bool(CQivExpander&)> setup;
            bool dualView = false;  // its picture checked against the rasteriser's (v360's lens model differs)
        };
        char magicFlat[160];
        std::snprintf(magicFlat, sizeof magicFlat, "v360=e:flat:h_fov=%.4f:v_fov=65:w=1920:h=1080", hfov);
        const Source sources[] = {
            {std::string("effect_") + effect.name + "_magicflat_3840x1920_to_1920x1080", equirect, magicFlat, 1920,
             1080,
             [](CQivExpander& r) {
                 if (r.SetEquirectangularSource(VRExpMode_MagicFlat, Yuv420Desc(2)) < 0) return false;
                 r.SetViewDir(ViewDir_LCDUp);
                 return true;
             }},
            {std::string("effect_") + effect.name + "_dual_fisheye_3840x1920", dual,
             "v360=dfisheye:e:ih_fov=200:iv_fov=200:w=3840:h=1920", 1920, 1080, stitchSetup(false)},
            // The two-lens Magic Flat view of the camera's front: the stitch sampled once per window
            // pixel, the filter on the stitched picture's texels.
            {std::string("effect_") + effect.name + "_dual_magicflat_3840x1920_to_1920x1080", dual, dualMagicFlat,
             1920, 1080,
             [](CQivExpander& r) {
                 if (r.SetDualGlobalSource(VRExpMode_MagicFlat, Yuv420Desc(5), OpticalAxis_t{}) < 0) return false;
                 r.SetViewDir(ViewDir_LCDUp);
                 return true;
             },
             true},
        };
        for (const Source& source : sources) {
            if (!selected(source.name.c_str())) continue;
            const std::vector<uint8_t> frames = Load(source.input);
            const auto setup = [&](CQivExpander& r) {
                ResetRenderParameters();
                effect.apply();
                return source.setup(r);
            };
            if (withPeer && source.dualView) {
                std::vector<uint8_t> ours;
                OursMsPerFrame(frames, source.width, source.height, 0, setup, &ours);
                const std::vector<uint8_t> reference = RasteriserPicture(frames, source.width, source.height, setup);
                if (!ShowSameView(source.name.c_str(), ours, reference, "rasteriser's")) return 1;
            }
            // Quoted for the shell: the kernels hold spaces.
            const std::string peerFilter = "\"" + source.peer + "," + effect.peer + "\"";
            Best best;
            const bool ok = Measure(
                best, [&] { return OursMsPerFrame(frames, source.width, source.height, kTimedFrames, setup); },
                withPeer ? std::function<PeerRuns()>([&] { return RunPeer(source.input, peerFilter, threads); })
                         : std::function<PeerRuns()>());
            ResetRenderParameters();
            if (!report(source.name.c_str(), best, ok)) return 1;
        }
    }

    // The horizon correction: each frame carries its own pose, a roll of about 20 degrees that sways
    // from frame to frame (a camera held in the hand) and a pitch of -15 degrees, so that the turn is
    // made anew for every frame; v360 turns by the same roll and pitch and gets each frame's roll by
    // sendcmd before it. On the equirectangular Magic Flat view of the camera's front and on the
    // two-lens flat panorama, and on the latter with the filter too (the same convolution after v360).
    const FrameChange framePose = SetFramePose;
    struct PoseCase {
        const char* name;
        bool dual;
        bool filter;
    };
    const PoseCase poseCases[] = {
        {"effect_pose_magicflat_3840x1920_to_1920x1080", false, false},
        {"effect_pose_dual_fisheye_3840x1920", true, false},
        {"effect_pose_filter_dual_fisheye_3840x1920", true, true},
    };
    for (const PoseCase& poseCase : poseCases) {
        if (!selected(poseCase.name)) continue;
        const std::string& input = poseCase.dual ? dual : equirect;
        const std::vector<uint8_t> frames = Load(input);
        const auto setup = [&](CQivExpander& r) {
            ResetRenderParameters();
            if (poseCase.filter) SetSharpnessKernel(2.0f);
            if (poseCase.dual) {
                if (!stitchSetup(false)(r)) return false;
            } else {
                if (r.SetEquirectangularSource(VRExpMode_MagicFlat, Yuv420Desc(2)) < 0) return false;
                r.SetViewDir(ViewDir_LCDUp);
            }
            return r.EnableFramePose(true);
        };
        auto peerFilter = [&](int i) {
            char view[160];
            if (poseCase.dual) std::snprintf(view, sizeof view, "v360=dfisheye:e:ih_fov=200:iv_fov=200:w=3840:h=1920");
            else std::snprintf(view, sizeof view, "v360=e:flat:h_fov=%.4f:v_fov=65:w=1920:h=1080", hfov);
            return std::string(view) + PeerTurn(i) + (poseCase.filter ? std::string(",") + kPeerSharpening : "");
        };
        if (withPeer) {
            // The view of the checked frame on both sides. The two-lens source's lens model is not
            // v360's fisheye, so that picture is checked against our rasteriser's instead.
            std::vector<uint8_t> ours, reference;
            OursMsPerFrame(frames, 1920, 1080, 0, setup, &ours, {}, framePose);
            if (poseCase.dual) {
                reference = RasteriserPicture(frames, 1920, 1080, setup, {}, framePose);
            } else {
                reference = PeerPicture(input, peerFilter(kCheckedFrame), 1920, 1080);
            }
            if (!ShowSameView(poseCase.name, ours, reference, poseCase.dual ? "rasteriser's" : "peer's")) return 1;
        }
        const std::string commands = CommandFile(poseCase.name, kPeerLongFrames, [&](int i) {
            char text[32];
            std::snprintf(text, sizeof text, "roll %.4f", PoseRollDegrees(i));
            return std::string(text);
        });
        Best best;
        const bool ok = Measure(
            best, [&] { return OursMsPerFrame(frames, 1920, 1080, kTimedFrames, setup, nullptr, {}, framePose); },
            withPeer ? std::function<PeerRuns()>([&] {
                // Quoted for the shell: the kernels hold spaces.
                return RunPeer(input, "\"sendcmd=f=" + commands + "," + peerFilter(0) + "\"", threads);
            })
                     : std::function<PeerRuns()>());
        ResetRenderParameters();
        if (!report(poseCase.name, best, ok)) return 1;
    }

    // Everything a hand-held two-lens movie is played with at once: every frame carries its own gyro
    // samples (the lens passes mapped anew) and its own pose (the horizon correction turns it), in
    // Sepia and with the filter, in the flat panorama (the view a two-lens movie opens in) and in the
    // Magic Flat view of the camera's front. v360 gets each frame's roll by sendcmd, then the same
    // colour matrix and convolution.
    struct MovieCase {
        const char* name;
        int32_t mode;
        std::string peerView;
    };
    const MovieCase movieCases[] = {
        {"gyro_pose_sepia_filter_dual_fisheye_3840x1920", VRExpMode_EqRect,
         "v360=dfisheye:e:ih_fov=200:iv_fov=200:w=3840:h=1920"},
        {"gyro_pose_sepia_filter_dual_magicflat_3840x1920_to_1920x1080", VRExpMode_MagicFlat, dualMagicFlat},
    };
    for (const MovieCase& movie : movieCases) {
        if (!selected(movie.name)) continue;
        const std::vector<uint8_t> frames = Load(dual);
        const auto setup = [&](CQivExpander& r) {
            ResetRenderParameters();
            g_nColorPreset = 2;
            SetSharpnessKernel(2.0f);
            if (r.SetDualGlobalSource(movie.mode, Yuv420Desc(5), OpticalAxis_t{}) < 0) return false;
            const std::vector<qivexputil::Vector3_t> first = GyroSamples(0);
            r.GetExpander()->SetFramePoints(first.data(), static_cast<int64_t>(first.size()), 0);
            r.SetViewDir(ViewDir_LCDUp);
            return r.EnableFramePose(true);
        };
        const FrameChange samplesAndPose = [&](qivexputil::FrameInfo_t& info, int i) {
            withSamples(info, i);
            framePose(info, i);
        };
        if (withPeer) {
            // The lens model is not v360's fisheye: the picture is checked against our rasteriser's.
            std::vector<uint8_t> ours;
            OursMsPerFrame(frames, 1920, 1080, 0, setup, &ours, {}, samplesAndPose);
            const std::vector<uint8_t> reference = RasteriserPicture(frames, 1920, 1080, setup, {}, samplesAndPose);
            if (!ShowSameView(movie.name, ours, reference, "rasteriser's")) return 1;
        }
        const std::string commands = CommandFile(movie.name, kPeerLongFrames, [&](int i) {
            char text[32];
            std::snprintf(text, sizeof text, "roll %.4f", PoseRollDegrees(i));
            return std::string(text);
        });
        const std::string peerFilter = "\"sendcmd=f=" + commands + "," + movie.peerView + PeerTurn(0) + "," +
                                       kPeerSepia + "," + kPeerSharpening + "\"";
        Best best;
        const bool ok = Measure(
            best,
            [&] { return OursMsPerFrame(frames, 1920, 1080, kTimedFrames, setup, nullptr, {}, samplesAndPose); },
            withPeer ? std::function<PeerRuns()>([&] { return RunPeer(dual, peerFilter, threads); })
                     : std::function<PeerRuns()>());
        ResetRenderParameters();
        if (!report(movie.name, best, ok)) return 1;
    }

    if (!RunTwoLensMotionCases(BenchArgs{threads, only, withPeer}, dual)) return 1;

    // The flow seam stitches for the camera held down and then turns the picture into the camera's
    // direction: round for the default direction, any way for the camera's front.
    struct FlowCase {
        const char* name;
        int32_t viewDir;
    };
    for (const FlowCase& flowCase : {FlowCase{"optical_flow_seam_3840x1920", ViewDir_Up},
                                     FlowCase{"optical_flow_seam_front_3840x1920", ViewDir_LCDUp}}) {
        if (!selected(flowCase.name)) continue;
        const std::vector<uint8_t> frames = Load(dual);
        Best best;
        const bool ok = Measure(
            best,
            [&] { return OursMsPerFrame(frames, 1920, 1080, kFlowFrames, stitchSetup(true, flowCase.viewDir)); }, {});
        if (!ok) {
            std::fprintf(stderr, "%s: a run failed\n", flowCase.name);
            return 1;
        }
        constexpr double kTargetFps = 5.0;
        const double fps = 1000.0 / best.ours;
        std::printf("%s: ours %.2f frames/s (CPU %.1f ms/frame), peer (target) %.2f frames/s, ratio %.2f\n",
                    flowCase.name, fps, best.oursCpu, kTargetFps, fps / kTargetFps);
    }
    return 0;
}
