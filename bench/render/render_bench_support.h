#pragma once
// What the renderer's benchmark cases share: the inputs (3840 x 1920 YUV 4:2:0 frames made by
// ffmpeg's lavfi sources, kept in memory on our side), our frame path driven frame by frame into a
// window that only counts, the peer (ffmpeg with v360) timed in steady state, and the comparison of
// one frame's picture of both sides.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/render/qiv_expander.h"
#include "app/render/render_window.h"

namespace render_bench {

using Clock = std::chrono::steady_clock;
inline constexpr int kSourceWidth = 3840;
inline constexpr int kSourceHeight = 1920;
inline constexpr int kInputFrames = 8;  // distinct frames, looped
inline constexpr int kTimedFrames = 40;
inline constexpr int kFlowFrames = 6;
inline constexpr int kRuns = 3;
inline constexpr int kPeerShortFrames = 10;
inline constexpr int kPeerLongFrames = 130;
inline constexpr int kWarmUpFrames = 3;
inline constexpr int kCheckedFrame = kWarmUpFrames - 1;  // drawn the way the timed frames are
inline constexpr size_t kFrameBytes = static_cast<size_t>(kSourceWidth) * kSourceHeight * 3 / 2;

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

double Seconds(Clock::time_point since);
// CPU time of the whole process (every thread, Mesa's rasteriser threads included), in seconds.
double ProcessCpuSeconds();
// CPU milliseconds per frame of our last timed run (a figure that a busy machine disturbs less
// than the wall clock).
extern double g_oursCpuMsPerFrame;

// A raw YUV 4:2:0 file of kInputFrames 3840 x 1920 frames made by ffmpeg; empty on failure.
std::string MakeInput(const std::string& name, const std::string& filter);
std::vector<uint8_t> Load(const std::string& path);
SourceDesc_t Yuv420Desc(int32_t lensType);

// A change of the view made before frame i (a drag or wheel step); none for a still view.
using ViewChange = std::function<void(CQivExpander&, int i)>;
// What frame i carries besides its picture (gyro samples, a pose); nothing when empty.
using FrameChange = std::function<void(qivexputil::FrameInfo_t&, int i)>;
using Setup = std::function<bool(CQivExpander&)>;

// Milliseconds per frame of our frame path; setup makes the source and the view on the renderer.
// picture: when given, receives the view of input frame kCheckedFrame. change: made before every
// frame, the first one included. frameMs: when given, each timed frame's milliseconds are added.
double OursMsPerFrame(const std::vector<uint8_t>& frames, int32_t windowWidth, int32_t windowHeight, int timedFrames,
                      const Setup& setup, std::vector<uint8_t>* picture = nullptr, const ViewChange& change = {},
                      const FrameChange& frameChange = {}, std::vector<double>* frameMs = nullptr);

// Our rasteriser's picture of input frame kCheckedFrame of the same view (the CPU views off): the
// reference for two-lens sources, whose lens model is not v360's fisheye.
std::vector<uint8_t> RasteriserPicture(const std::vector<uint8_t>& frames, int32_t width, int32_t height,
                                       const Setup& setup, const ViewChange& change = {},
                                       const FrameChange& frameChange = {});

// Seconds of a short and of a long run of `ffmpeg ... -vf FILTER -f null -` over the looped input;
// negative on failure.
struct PeerRuns {
    double shortSeconds = -1;
    double longSeconds = -1;
};
PeerRuns RunPeer(const std::string& path, const std::string& filter, int threads);

// The peer's picture of input frame kCheckedFrame as 4 bytes a pixel (B, G, R, A); empty on failure.
// Its chroma is brought to full size before the remap, as our views interpolate it per pixel.
std::vector<uint8_t> PeerPicture(const std::string& path, const std::string& filter, int width, int height);

// PSNR of the colours of two pictures of 4 bytes a pixel (alpha left out); 0 when they differ in size.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// The same view on both sides: the picture of one frame must agree with the other side's, or the
// times would be of different work. Prints the agreement; false (and says so) when it is too low.
bool ShowSameView(const char* name, const std::vector<uint8_t>& ours, const std::vector<uint8_t>& other,
                  const char* otherSide);

struct Best {
    double ours = 1e12;
    double oursCpu = 0;  // of the run that gave ours
    double peerShort = 1e12, peerLong = 1e12;
    // Milliseconds per frame of the peer in steady state: the best long run less the best short run,
    // each best taken on its own, so that one disturbed run cannot make the difference small.
    double peer() const { return (peerLong - peerShort) * 1000.0 / (kPeerLongFrames - kPeerShortFrames); }
    // Takes one run of each side (a negative `ours` or a failed peer run: false).
    bool Add(double oursMs, double oursCpuMs, const PeerRuns* peerRuns);
};

// kRuns runs of each side, one after the other; false when one failed.
bool Measure(Best& best, const std::function<double()>& ours, const std::function<PeerRuns()>& peer);

// A file of sendcmd commands that gives v360 the change of frame i (1 .. frames - 1) as frame i
// starts; frame 0 keeps the filter's own options. The raw input runs at 25 frames a second.
std::string CommandFile(const std::string& name, int frames, const std::function<std::string(int)>& command);

// Milliseconds from a change of the view to its picture in the window, for the frame the renderer
// holds (the first picture of a new view): the median and the longest of `count` changes.
struct Latency {
    double median = -1, longest = -1;
};
Latency FirstPictures(const std::vector<uint8_t>& frames, int32_t width, int32_t height, const Setup& setup,
                      const ViewChange& change, int count);

// What the cases change before each frame, and the peer's filters for the same effects.
// A drag to the left, 1.5 degrees of pan at zoom 1, and the peer's yaw of frame i for it.
inline constexpr float kDragStepPx = -16.0f;
double DragPanDegrees(int i);
// The wheel: zoom steps of 0.05 up to 1.5, down to 0.5 and up again (a period of 40 frames).
double WheelZoom(int i);
// The diagonal field of view of the Magic Flat view of a 1920 x 1080 window at a zoom.
double DiagonalFovDegrees(double zoom);
double Wrapped(double degrees);  // into -180 .. 180
// 20 gyro samples (degrees per second) of rates that change from frame to frame, and the frame
// change that hands frame i its samples.
std::vector<qivexputil::Vector3_t> GyroSamples(int i);
void AddGyroSamples(qivexputil::FrameInfo_t& info, int i);
// A hand-held camera's pose: a roll of about 20 degrees that sways from frame to frame and a
// pitch of -15 degrees; the frame change that hands frame i its pose, and v360's options that turn
// its view by the same angles (":roll=...:pitch=...").
inline constexpr double kPosePitchDegrees = -15.0;
double PoseRollDegrees(int i);
void SetFramePose(qivexputil::FrameInfo_t& info, int i);
std::string PeerTurn(int i);
// v360's followers for our colour preset Sepia, the filter (SetSharpnessKernel(2)) and contrast 1.66.
inline constexpr const char* kPeerSepia = "colorchannelmixer=.393:.769:.189:0:.349:.686:.168:0:.272:.534:.131";
inline constexpr const char* kPeerSharpening =
    "convolution=0m='-2 -2 -2 -2 25 -2 -2 -2 -2':0rdiv=1/9:1m='-2 -2 -2 -2 25 -2 -2 -2 -2':1rdiv=1/9:"
    "2m='-2 -2 -2 -2 25 -2 -2 -2 -2':2rdiv=1/9";
inline constexpr const char* kPeerContrast = "eq=contrast=1.66";

}  // namespace render_bench
