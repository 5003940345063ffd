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
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "app/projections/projection_factory.h"
#include "app/projections/two_lens/rotation_matrices.h"
#include "app/render/base_expander.h"
#include "app/render/picture_effect.h"
#include "app/render/qiv_expander.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSourceWidth = 3840;
constexpr int kSourceHeight = 1920;
constexpr int kInputFrames = 8;  // distinct frames, looped
constexpr int kTimedFrames = 40;
constexpr int kFlowFrames = 6;
constexpr int kRuns = 3;
constexpr int kPeerShortFrames = 10;
constexpr int kPeerLongFrames = 130;
constexpr int kWarmUpFrames = 3;
constexpr int kCheckedFrame = kWarmUpFrames - 1;  // drawn the way the timed frames are
constexpr size_t kFrameBytes = static_cast<size_t>(kSourceWidth) * kSourceHeight * 3 / 2;

class NullWindow : public CRenderWindow {
public:
    NullWindow(int32_t width, int32_t height) : width_(width), height_(height) {}
    bool GetClientSize(int32_t* width, int32_t* height) const override {
        *width = width_;
        *height = height_;
        return true;
    }
    void OnPresent(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride) override {
        checksum += pixels[static_cast<size_t>(height / 2) * stride];
        if (!keep) return;
        keep->resize(static_cast<size_t>(width) * height * 4);
        for (int32_t row = 0; row < height; ++row)
            std::memcpy(keep->data() + static_cast<size_t>(row) * width * 4, pixels + static_cast<size_t>(row) * stride,
                        static_cast<size_t>(width) * 4);
    }
    uint64_t checksum = 0;
    std::vector<uint8_t>* keep = nullptr;  // the next picture presented, as 4 bytes a pixel (B, G, R, A)

private:
    int32_t width_, height_;
};

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// CPU time of the whole process (every thread, Mesa's rasteriser threads included), in seconds.
double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU milliseconds per frame of our last timed run (a figure that a busy machine disturbs less
// than the wall clock).
double g_oursCpuMsPerFrame = 0;

// A raw YUV 4:2:0 file of kInputFrames 3840 x 1920 frames made by ffmpeg; empty on failure.
std::string MakeInput(const std::string& name, const std::string& filter) {
    const std::filesystem::path folder = ORVIKA_BENCH_DIR;
    std::filesystem::create_directories(folder);
    const std::string path = (folder / (name + ".yuv")).string();
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) == kFrameBytes * kInputFrames) return path;
    const std::string command = "ffmpeg -v error -f lavfi -i testsrc2=s=3840x1920:r=30 -vf " + filter +
                                ",format=yuv420p -frames:v " + std::to_string(kInputFrames) +
                                " -f rawvideo -y " + path;
    if (std::system(command.c_str()) != 0) return {};
    return path;
}

std::vector<uint8_t> Load(const std::string& path) {
    std::vector<uint8_t> bytes(std::filesystem::file_size(path));
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

SourceDesc_t Yuv420Desc(int32_t lensType) {
    SourceDesc_t desc;
    desc.lensType = lensType;
    desc.frameKind = FrameKind_YUV420P;
    desc.width = kSourceWidth;
    desc.height = kSourceHeight;
    desc.pitch[0] = kSourceWidth;
    desc.pitch[1] = desc.pitch[2] = kSourceWidth / 2;
    return desc;
}

// A change of the view made before frame i (a drag or wheel step); none for a still view.
using ViewChange = std::function<void(CQivExpander&, int i)>;
// What frame i carries besides its picture (gyro samples); nothing when empty.
using FrameChange = std::function<void(qivexputil::FrameInfo_t&, int i)>;

// Milliseconds per frame of our frame path; setup makes the source and the view on the renderer.
// picture: when given, receives the view of input frame kCheckedFrame. change: made before every
// frame, the first one included.
double OursMsPerFrame(const std::vector<uint8_t>& frames, int32_t windowWidth, int32_t windowHeight, int timedFrames,
                      const std::function<bool(CQivExpander&)>& setup, std::vector<uint8_t>* picture = nullptr,
                      const ViewChange& change = {}, const FrameChange& frameChange = {}) {
    NullWindow window(windowWidth, windowHeight);
    CQivExpander renderer(&CreateProjection);
    if (renderer.SetWindow(&window) < 0 || !setup(renderer)) return -1;
    const int32_t pitches[3] = {kSourceWidth, kSourceWidth / 2, kSourceWidth / 2};
    qivexputil::FrameInfo_t info;
    auto frame = [&](int i) {
        if (change) change(renderer, i);
        const uint8_t* y = frames.data() + kFrameBytes * (i % kInputFrames);
        const uint8_t* planes[3] = {y, y + kSourceWidth * kSourceHeight, y + kSourceWidth * kSourceHeight * 5 / 4};
        info.isFirstFrame = i == 0;
        if (frameChange) frameChange(info, i);
        return renderer.EnqueYUV420Frame(planes, pitches, info) >= 0 && renderer.RenderNextFrame() >= 0;
    };
    // The first frames build what later frames reuse (meshes, programs, the tables of views made on
    // the CPU), as v360's start-up is left out of its time.
    static_assert(kCheckedFrame < kWarmUpFrames);
    for (int i = 0; i < kWarmUpFrames; ++i) {
        window.keep = i == kCheckedFrame ? picture : nullptr;
        if (!frame(i)) return -1;
    }
    window.keep = nullptr;
    const Clock::time_point start = Clock::now();
    const double cpuStart = ProcessCpuSeconds();
    for (int i = kWarmUpFrames; i < kWarmUpFrames + timedFrames; ++i)
        if (!frame(i)) return -1;
    if (timedFrames < 1) return 0;
    g_oursCpuMsPerFrame = (ProcessCpuSeconds() - cpuStart) * 1000.0 / timedFrames;
    return Seconds(start) * 1000.0 / timedFrames;
}

// Our rasteriser's picture of input frame kCheckedFrame of the same view (the CPU views off): the
// reference for two-lens sources, whose lens model is not v360's fisheye.
std::vector<uint8_t> RasteriserPicture(const std::vector<uint8_t>& frames, int32_t width, int32_t height,
                                       const std::function<bool(CQivExpander&)>& setup, const ViewChange& change = {},
                                       const FrameChange& frameChange = {}) {
    std::vector<uint8_t> picture;
    const auto rasteriser = [&](CQivExpander& r) {
        r.SetCpuViews(false);
        return setup(r);
    };
    OursMsPerFrame(frames, width, height, 0, rasteriser, &picture, change, frameChange);
    return picture;
}

// Seconds of a short and of a long run of `ffmpeg ... -vf FILTER -f null -` over the looped input;
// negative on failure.
struct PeerRuns {
    double shortSeconds = -1;
    double longSeconds = -1;
};

PeerRuns RunPeer(const std::string& path, const std::string& filter, int threads) {
    auto run = [&](int frames) {
        const std::string command = "ffmpeg -v error -threads " + std::to_string(threads) + " -filter_threads " +
                                    std::to_string(threads) + " -stream_loop -1 -f rawvideo -pix_fmt yuv420p -s " +
                                    std::to_string(kSourceWidth) + "x" + std::to_string(kSourceHeight) + " -i " +
                                    path + " -vf " + filter + " -frames:v " + std::to_string(frames) + " -f null -";
        const Clock::time_point start = Clock::now();
        if (std::system(command.c_str()) != 0) return -1.0;
        return Seconds(start);
    };
    return {run(kPeerShortFrames), run(kPeerLongFrames)};
}

// The peer's picture of input frame kCheckedFrame as 4 bytes a pixel (B, G, R, A); empty on failure.
// Its chroma is brought to full size before the remap, as our views interpolate it per pixel.
std::vector<uint8_t> PeerPicture(const std::string& path, const std::string& filter, int width, int height) {
    const std::string out = (std::filesystem::path(ORVIKA_BENCH_DIR) / "peer_picture.bgra").string();
    const std::string command = "ffmpeg -v error -f rawvideo -pix_fmt yuv420p -s " + std::to_string(kSourceWidth) + "x" +
                                std::to_string(kSourceHeight) + " -i " + path + " -vf trim=start_frame=" +
                                std::to_string(kCheckedFrame) + ",format=yuv444p," + filter +
                                ",format=bgra -frames:v 1 -f rawvideo -y " + out;
    if (std::system(command.c_str()) != 0) return {};
    std::vector<uint8_t> picture = Load(out);
    std::filesystem::remove(out);
    if (picture.size() != static_cast<size_t>(width) * height * 4) return {};
    return picture;
}

// PSNR of the colours of two pictures of 4 bytes a pixel (alpha left out); 0 when they differ in size.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.empty() || a.size() != b.size()) return 0;
    double squares = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i % 4 == 3) continue;
        const double d = static_cast<double>(a[i]) - b[i];
        squares += d * d;
    }
    const double mse = squares / (static_cast<double>(a.size()) * 3 / 4);
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

// The same view on both sides: the picture of one frame must agree with the other side's, or the
// times would be of different work. Prints the agreement; false (and says so) when it is too low.
bool ShowSameView(const char* name, const std::vector<uint8_t>& ours, const std::vector<uint8_t>& other,
                  const char* otherSide) {
    constexpr double kSameViewDb = 30.0;
    const double db = Psnr(ours, other);
    std::printf("%s: our view against the %s: %.1f dB\n", name, otherSide, db);
    if (db >= kSameViewDb) return true;
    std::fprintf(stderr, "%s: the two sides do not show the same view\n", name);
    return false;
}

struct Best {
    double ours = 1e12;
    double oursCpu = 0;  // of the run that gave ours
    double peerShort = 1e12, peerLong = 1e12;
    // Milliseconds per frame of the peer in steady state: the best long run less the best short run,
    // each best taken on its own, so that one disturbed run cannot make the difference small.
    double peer() const { return (peerLong - peerShort) * 1000.0 / (kPeerLongFrames - kPeerShortFrames); }
};

bool Measure(Best& best, const std::function<double()>& ours, const std::function<PeerRuns()>& peer) {
    for (int run = 0; run < kRuns; ++run) {
        const double o = ours();
        if (o < 0) return false;
        if (o < best.ours) {
            best.ours = o;
            best.oursCpu = g_oursCpuMsPerFrame;
        }
        if (!peer) continue;
        const PeerRuns p = peer();
        if (p.shortSeconds < 0 || p.longSeconds < 0) return false;
        best.peerShort = std::min(best.peerShort, p.shortSeconds);
        best.peerLong = std::min(best.peerLong, p.longSeconds);
    }
    return !peer || best.peer() > 0;
}

// A file of sendcmd commands that gives v360 the change of frame i (1 .. frames - 1) as frame i
// starts; frame 0 keeps the filter's own options. The raw input runs at 25 frames a second.
std::string CommandFile(const std::string& name, int frames, const std::function<std::string(int)>& command) {
    const std::string path = (std::filesystem::path(ORVIKA_BENCH_DIR) / (name + ".cmd")).string();
    std::ofstream file(path);
    for (int i = 1; i < frames; ++i) {
        char time[32];
        std::snprintf(time, sizeof time, "%.4f", (i - 0.5) / 25.0);
        file << time << " v360 " << command(i) << ";\n";
    }
    return path;
}

// Milliseconds from a change of the view to its picture in the window, for the frame the renderer
// holds (the first picture of a new view): the median and the longest of `count` changes.
struct Latency {
    double median = -1, longest = -1;
};

Latency FirstPictures(const std::vector<uint8_t>& frames, int32_t width, int32_t height,
                      const std::function<bool(CQivExpander&)>& setup, const ViewChange& change, int count) {
    NullWindow window(width, height);
    CQivExpander renderer(&CreateProjection);
    if (renderer.SetWindow(&window) < 0 || !setup(renderer)) return {};
    const int32_t pitches[3] = {kSourceWidth, kSourceWidth / 2, kSourceWidth / 2};
    qivexputil::FrameInfo_t info;
    for (int i = 0; i < kWarmUpFrames; ++i) {
        change(renderer, i);
        const uint8_t* y = frames.data() + kFrameBytes * (i % kInputFrames);
        const uint8_t* planes[3] = {y, y + kSourceWidth * kSourceHeight, y + kSourceWidth * kSourceHeight * 5 / 4};
        info.isFirstFrame = i == 0;
        if (renderer.EnqueYUV420Frame(planes, pitches, info) < 0 || renderer.RenderNextFrame() < 0) return {};
    }
    std::vector<double> times;
    for (int k = 0; k < count; ++k) {
        change(renderer, kWarmUpFrames + k);
        const Clock::time_point start = Clock::now();
        if (renderer.Rendering(nullptr, nullptr) < 0) return {};
        times.push_back(Seconds(start) * 1000.0);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

}  // namespace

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
    constexpr float kDragStepPx = -16.0f;  // a drag to the left, 1.5 degrees of pan at zoom 1
    auto dragPan = [](int i) { return (i + 1) * -kDragStepPx / 1920.0 * 180.0; };  // degrees, frame i
    // The wheel: zoom steps of 0.05 up to 1.5, down to 0.5 and up again (a period of 40 frames).
    auto wheelZoom = [](int i) {
        const int k = (i + 1) % 40;
        const int steps = k <= 10 ? k : k <= 30 ? 20 - k : k - 40;
        return 1.0 + 0.05 * steps;
    };
    auto diagonalFov = [](double zoom) {
        const double t = std::tan(0.567232) / zoom;
        return 2.0 * std::atan(t * std::hypot(1920.0 / 1080.0, 1.0)) * 180.0 / std::numbers::pi;
    };
    auto wrapped = [](double degrees) { return std::remainder(degrees, 360.0); };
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
            const float next = static_cast<float>(wheelZoom(i));
            r.Zoom(next - zoomNow);
            zoomNow = next;
        };
        const std::string input_fov = moving.dual ? "dfisheye:flat:ih_fov=200:iv_fov=200" : "e:flat";
        auto filterAt = [&](int i) {
            char text[200];
            std::snprintf(text, sizeof text, "v360=%s:d_fov=%.4f:yaw=%.4f:w=1920:h=1080", input_fov.c_str(),
                          diagonalFov(moving.zoom ? wheelZoom(i) : 1.0), moving.zoom ? 0.0 : wrapped(dragPan(i)));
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
            if (moving.zoom) std::snprintf(text, sizeof text, "d_fov %.4f", diagonalFov(wheelZoom(i)));
            else std::snprintf(text, sizeof text, "yaw %.4f", wrapped(dragPan(i)));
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
    const auto samplesOf = [](int i) {
        std::vector<qivexputil::Vector3_t> samples(20);
        for (int k = 0; k < 20; ++k) {
            const float t = 0.2f * static_cast<float>(i) + 0.01f * static_cast<float>(k);
            samples[k].x = 120.0f * std::sin(t);
            samples[k].y = 90.0f * std::cos(1.3f * t);
            samples[k].z = 60.0f * std::sin(0.7f * t + 1.0f);
        }
        return samples;
    };
    const FrameChange withSamples = [&](qivexputil::FrameInfo_t& info, int i) {
        const std::vector<qivexputil::Vector3_t> samples = samplesOf(i);
        delete[] info.points;
        info.points = new qivexputil::Vector3_t[samples.size()];
        std::copy(samples.begin(), samples.end(), info.points);
        info.numPoints = static_cast<int64_t>(samples.size());
    };
    const char* const gyroCase = "gyro_dual_magicflat_3840x1920_to_1920x1080";
    if (selected(gyroCase)) {
        const std::vector<uint8_t> frames = Load(dual);
        const auto setup = [&](CQivExpander& r) {
            if (r.SetDualGlobalSource(VRExpMode_MagicFlat, Yuv420Desc(5), OpticalAxis_t{}) < 0) return false;
            // The lens meshes in the form for frames with samples, as a movie with samples builds them.
            const std::vector<qivexputil::Vector3_t> first = samplesOf(0);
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
                          diagonalFov(1.0), turn[0], turn[1], turn[2]);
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
        {"sepia", "colorchannelmixer=.393:.769:.189:0:.349:.686:.168:0:.272:.534:.131", [] { g_nColorPreset = 2; }},
        {"filter",
         "convolution=0m='-2 -2 -2 -2 25 -2 -2 -2 -2':0rdiv=1/9:1m='-2 -2 -2 -2 25 -2 -2 -2 -2':1rdiv=1/9:"
         "2m='-2 -2 -2 -2 25 -2 -2 -2 -2':2rdiv=1/9",
         [] { SetSharpnessKernel(2.0f); }},
        {"contrast", "eq=contrast=1.66", [] { g_fContrast = 1.66f; }},
    };
    char dualMagicFlat[160];
    std::snprintf(dualMagicFlat, sizeof dualMagicFlat, "v360=dfisheye:flat:ih_fov=200:iv_fov=200:d_fov=%.4f:w=1920:h=1080",
                  diagonalFov(1.0));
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
    auto poseRoll = [](int i) { return 20.0 + 3.0 * std::sin(0.4 * i); };
    constexpr double kPosePitch = -15.0;
    // The pose turns the picture, v360 the view: the same angles the other way round (the roll about
    // the view's axis, then the pitch; v360's own order of the two).
    const FrameChange framePose = [&](qivexputil::FrameInfo_t& info, int i) {
        using two_lens::operator*;
        info.matrix = two_lens::RotationZ(two_lens::Radians(static_cast<float>(-poseRoll(i)))) *
                      two_lens::RotationX(two_lens::Radians(static_cast<float>(-kPosePitch)));
    };
    auto peerTurn = [&](int i) {
        char text[96];
        std::snprintf(text, sizeof text, ":roll=%.4f:pitch=%.4f", poseRoll(i), kPosePitch);
        return std::string(text);
    };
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
    const char* const kSharpening =
        "convolution=0m='-2 -2 -2 -2 25 -2 -2 -2 -2':0rdiv=1/9:1m='-2 -2 -2 -2 25 -2 -2 -2 -2':1rdiv=1/9:"
        "2m='-2 -2 -2 -2 25 -2 -2 -2 -2':2rdiv=1/9";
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
            return std::string(view) + peerTurn(i) + (poseCase.filter ? std::string(",") + kSharpening : "");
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
            std::snprintf(text, sizeof text, "roll %.4f", poseRoll(i));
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
            const std::vector<qivexputil::Vector3_t> first = samplesOf(0);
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
            std::snprintf(text, sizeof text, "roll %.4f", poseRoll(i));
            return std::string(text);
        });
        const std::string peerFilter = "\"sendcmd=f=" + commands + "," + movie.peerView + peerTurn(0) + "," +
                                       effectCases[0].peer + "," + kSharpening + "\"";
        Best best;
        const bool ok = Measure(
            best,
            [&] { return OursMsPerFrame(frames, 1920, 1080, kTimedFrames, setup, nullptr, {}, samplesAndPose); },
            withPeer ? std::function<PeerRuns()>([&] { return RunPeer(dual, peerFilter, threads); })
                     : std::function<PeerRuns()>());
        ResetRenderParameters();
        if (!report(movie.name, best, ok)) return 1;
    }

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
