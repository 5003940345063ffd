// The shared parts of the renderer's benchmark (render_bench_support.h).
#include "bench/render/render_bench_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "app/projections/projection_factory.h"
#include "app/projections/two_lens/rotation_matrices.h"

namespace render_bench {

// Times the renderer and an ffmpeg v360 process on the same raw frames and compares pictures of
// one frame. MakeInput writes the looped input file; its bytes, read by Load, feed OursMsPerFrame
// and FirstPictures, while RunPeer and PeerPicture hand ffmpeg a path. Measure alternates the two
// sides and folds their times into a Best. The per-frame motion at the end depends on the frame
// index alone, so both sides can be given the same change. g_oursCpuMsPerFrame carries a result
// between calls and has to be read before the next timed run replaces it.
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Set only when OursMsPerFrame completes with at least one timed frame; a failed or untimed run
// leaves the former value.
double g_oursCpuMsPerFrame = 0;

std::string MakeInput(const std::string& name, const std::string& filter) {
    const std::filesystem::path folder = ORVIKA_BENCH_DIR;
    std::filesystem::create_directories(folder);
    const std::string path = (folder / (name + ".yuv")).string();
    // A file of exactly 8 x 11,059,200 = 88,473,600 bytes is reused, so a partly written one is
    // made again. The filter is not compared: a different filter needs a different name.
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) == kFrameBytes * kInputFrames) return path;
    const std::string command = "ffmpeg -v error -f lavfi -i testsrc2=s=3840x1920:r=30 -vf " + filter +
                                ",format=yuv420p -frames:v " + std::to_string(kInputFrames) +
                                " -f rawvideo -y " + path;
    if (std::system(command.c_str()) != 0) return {};
    return path;
}

std::vector<uint8_t> Load(const std::string& path) {
    // The file must exist, as this form of file_size throws otherwise.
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

// Builds a new window and renderer on each call and returns -1 on failure. Frame numbers run on
// from the warm-up (0 to 2) into the timed frames (3 onwards), so a view change that adds up, such
// as a drag, has no gap.
double OursMsPerFrame(const std::vector<uint8_t>& frames, int32_t windowWidth, int32_t windowHeight, int timedFrames,
                      const Setup& setup, std::vector<uint8_t>* picture, const ViewChange& change,
                      const FrameChange& frameChange, std::vector<double>* frameMs) {
    NullWindow window(windowWidth, windowHeight);
    CQivExpander renderer(&CreateProjection);
    if (renderer.SetWindow(&window) < 0 || !setup(renderer)) return -1;
    const int32_t pitches[3] = {kSourceWidth, kSourceWidth / 2, kSourceWidth / 2};
    // One record serves all frames: what frameChange sets stays until it is set again.
    qivexputil::FrameInfo_t info;
    auto frame = [&](int i) {
        if (change) change(renderer, i);
        const uint8_t* y = frames.data() + kFrameBytes * (i % kInputFrames);
        // U starts after the 7,372,800 bytes of Y, and V a quarter of that further on, at
        // 9,216,000.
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
    // Without this every timed frame would also pay for copying its picture.
    window.keep = nullptr;
    const Clock::time_point start = Clock::now();
    const double cpuStart = ProcessCpuSeconds();
    for (int i = kWarmUpFrames; i < kWarmUpFrames + timedFrames; ++i) {
        const Clock::time_point frameStart = Clock::now();
        if (!frame(i)) return -1;
        if (frameMs) frameMs->push_back(Seconds(frameStart) * 1000.0);
    }
    // Untimed runs end here with 0, which is success and not the -1 of a failure; it also keeps
    // the divisions below from dividing by zero.
    if (timedFrames < 1) return 0;
    g_oursCpuMsPerFrame = (ProcessCpuSeconds() - cpuStart) * 1000.0 / timedFrames;
    return Seconds(start) * 1000.0 / timedFrames;
}

std::vector<uint8_t> RasteriserPicture(const std::vector<uint8_t>& frames, int32_t width, int32_t height,
                                       const Setup& setup, const ViewChange& change, const FrameChange& frameChange) {
    std::vector<uint8_t> picture;
    // The CPU views go off before the caller's setup, so that the view is already made without
    // them. The run's result is not looked at: a failure before frame 2 is presented leaves the
    // picture empty, which ShowSameView rejects.
    const auto rasteriser = [&](CQivExpander& r) {
        r.SetCpuViews(false);
        return setup(r);
    };
    OursMsPerFrame(frames, width, height, 0, rasteriser, &picture, change, frameChange);
    return picture;
}

// Each time covers a whole ffmpeg process, start-up included; Best::peer() removes that by
// subtraction. With 2 s for 10 frames and 14 s for 130, it gives 12 s / 120 = 100 ms a frame. The
// endless stream loop is needed because even the short run asks for more than the 8 frames in the
// file. The filter reaches the shell as it is, so the caller quotes it.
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

std::vector<uint8_t> PeerPicture(const std::string& path, const std::string& filter, int width, int height) {
    const std::string out = (std::filesystem::path(ORVIKA_BENCH_DIR) / "peer_picture.bgra").string();
    // The trim drops frames 0 and 1, so the single frame written is the one OursMsPerFrame keeps.
    const std::string command = "ffmpeg -v error -f rawvideo -pix_fmt yuv420p -s " + std::to_string(kSourceWidth) + "x" +
                                std::to_string(kSourceHeight) + " -i " + path + " -vf trim=start_frame=" +
                                std::to_string(kCheckedFrame) + ",format=yuv444p," + filter +
                                ",format=bgra -frames:v 1 -f rawvideo -y " + out;
    if (std::system(command.c_str()) != 0) return {};
    std::vector<uint8_t> picture = Load(out);
    std::filesystem::remove(out);
    // A filter that puts out another size than the caller expects counts as a failure.
    if (picture.size() != static_cast<size_t>(width) * height * 4) return {};
    return picture;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.empty() || a.size() != b.size()) return 0;
    double squares = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i % 4 == 3) continue;
        const double d = static_cast<double>(a[i]) - b[i];
        squares += d * d;
    }
    // Three of four bytes were summed, hence the 3/4. If every colour byte differs by 1, the mean
    // is 1 and the result about 48.1 dB; identical pictures get 99 in place of a division by zero.
    const double mse = squares / (static_cast<double>(a.size()) * 3 / 4);
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

bool ShowSameView(const char* name, const std::vector<uint8_t>& ours, const std::vector<uint8_t>& other,
                  const char* otherSide) {
    // 30 dB is a mean squared error of about 65, or some 8 levels of 255.
    constexpr double kSameViewDb = 30.0;
    const double db = Psnr(ours, other);
    std::printf("%s: our view against the %s: %.1f dB\n", name, otherSide, db);
    if (db >= kSameViewDb) return true;
    std::fprintf(stderr, "%s: the two sides do not show the same view\n", name);
    return false;
}

bool Best::Add(double oursMs, double oursCpuMs, const PeerRuns* peerRuns) {
    if (oursMs < 0) return false;
    // The CPU figure follows the fastest wall-clock run, and is not a minimum of its own.
    if (oursMs < ours) {
        ours = oursMs;
        oursCpu = oursCpuMs;
    }
    if (!peerRuns) return true;
    if (peerRuns->shortSeconds < 0 || peerRuns->longSeconds < 0) return false;
    peerShort = std::min(peerShort, peerRuns->shortSeconds);
    peerLong = std::min(peerLong, peerRuns->longSeconds);
    return true;
}

bool Measure(Best& best, const std::function<double()>& ours, const std::function<PeerRuns()>& peer) {
    for (int run = 0; run < kRuns; ++run) {
        const double o = ours();
        // Has to come after ours(), which sets it.
        const double cpu = g_oursCpuMsPerFrame;
        if (!peer) {
            if (!best.Add(o, cpu, nullptr)) return false;
            continue;
        }
        const PeerRuns p = peer();
        if (!best.Add(o, cpu, &p)) return false;
    }
    // A long run no slower than the short one gives no usable time per frame, so it fails the
    // measurement.
    return !peer || best.peer() > 0;
}

std::string CommandFile(const std::string& name, int frames, const std::function<std::string(int)>& command) {
    const std::string path = (std::filesystem::path(ORVIKA_BENCH_DIR) / (name + ".cmd")).string();
    std::ofstream file(path);
    for (int i = 1; i < frames; ++i) {
        char time[32];
        // Frame i starts at i / 25 s; the command is stamped half a frame earlier, so that
        // rounding cannot delay it to the next frame. Frame 1 starts at 0.04 and its command
        // stands at 0.0200.
        std::snprintf(time, sizeof time, "%.4f", (i - 0.5) / 25.0);
        file << time << " v360 " << command(i) << ";\n";
    }
    return path;
}

// Warms up as OursMsPerFrame does, then redraws the held frame without queueing another. Here
// change must not be empty, as it is called unchecked, and count must be at least 1 for the median
// to exist.
Latency FirstPictures(const std::vector<uint8_t>& frames, int32_t width, int32_t height, const Setup& setup,
                      const ViewChange& change, int count) {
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
        // The clock starts after the change is made, so the time is that of the drawing alone.
        const Clock::time_point start = Clock::now();
        if (renderer.Rendering(nullptr, nullptr) < 0) return {};
        times.push_back(Seconds(start) * 1000.0);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

double DragPanDegrees(int i) { return (i + 1) * -kDragStepPx / 1920.0 * 180.0; }

double WheelZoom(int i) {
    const int k = (i + 1) % 40;
    // A triangle wave: k = 10 gives 10 steps (zoom 1.5), k = 30 gives -10 (0.5), k = 39 gives -1
    // (0.95), and k = 0 is back at 1.
    const int steps = k <= 10 ? k : k <= 30 ? 20 - k : k - 40;
    return 1.0 + 0.05 * steps;
}

double DiagonalFovDegrees(double zoom) {
    // Zoom divides the tangent of the half angle, not the angle: the diagonal is about 104.8
    // degrees at zoom 1 and about 66 at zoom 2. The hypot stretches the half height to the half
    // diagonal.
    const double t = std::tan(0.567232) / zoom;
    return 2.0 * std::atan(t * std::hypot(1920.0 / 1080.0, 1.0)) * 180.0 / std::numbers::pi;
}

double Wrapped(double degrees) { return std::remainder(degrees, 360.0); }

std::vector<qivexputil::Vector3_t> GyroSamples(int i) {
    std::vector<qivexputil::Vector3_t> samples(20);
    for (int k = 0; k < 20; ++k) {
        // Samples are 0.01 apart and frames 0.2, so the 20 samples of one frame run on into the
        // next without a jump.
        const float t = 0.2f * static_cast<float>(i) + 0.01f * static_cast<float>(k);
        samples[k].x = 120.0f * std::sin(t);
        samples[k].y = 90.0f * std::cos(1.3f * t);
        samples[k].z = 60.0f * std::sin(0.7f * t + 1.0f);
    }
    return samples;
}

void AddGyroSamples(qivexputil::FrameInfo_t& info, int i) {
    const std::vector<qivexputil::Vector3_t> samples = GyroSamples(i);
    // The record owns its array, so the former frame's samples are freed first; points must be
    // null or come from new[].
    delete[] info.points;
    info.points = new qivexputil::Vector3_t[samples.size()];
    std::copy(samples.begin(), samples.end(), info.points);
    info.numPoints = static_cast<int64_t>(samples.size());
}

double PoseRollDegrees(int i) { return 20.0 + 3.0 * std::sin(0.4 * i); }

void SetFramePose(qivexputil::FrameInfo_t& info, int i) {
    // The pose turns the picture, v360 the view: the same angles the other way round (the roll about
    // the view's axis, then the pitch; v360's own order of the two).
    using two_lens::operator*;
    // For frame 0 this is a Z turn of -20 degrees times an X turn of +15. The product depends on
    // the order of its factors.
    info.matrix = two_lens::RotationZ(two_lens::Radians(static_cast<float>(-PoseRollDegrees(i)))) *
                  two_lens::RotationX(two_lens::Radians(static_cast<float>(-kPosePitchDegrees)));
}

// Starts with a colon because it is appended to v360's option list; frame 0 gives
// ":roll=20.0000:pitch=-15.0000".
std::string PeerTurn(int i) {
    char text[96];
    std::snprintf(text, sizeof text, ":roll=%.4f:pitch=%.4f", PoseRollDegrees(i), kPosePitchDegrees);
    return std::string(text);
}

}  // namespace render_bench
