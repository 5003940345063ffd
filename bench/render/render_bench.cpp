// Milliseconds per frame of the renderer's whole frame path for a 3840 x 1920 YUV 4:2:0 source shown
// in a 1920 x 1080 front view: the producer's upload into the texture ring, the copy into the source
// textures, the draw, and the read-back of the view into memory (the present to the window sink).
//
// Peer: `ffmpeg -f rawvideo -pix_fmt yuv420p -s 3840x1920 -i FILE -vf scale=1920:960,pad=1920:1080:0:60,
// format=bgra -f rawvideo -y /dev/null`, the same conversion on the CPU (scale the picture into the
// view with its bars, to packed 32-bit pixels), timed as a whole command over the same frames.
// Ours reads the frames from memory (loaded before the clock starts); the peer reads them from the
// file, which the page cache holds after the first run. Each side runs three times; the best counts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/projections/projection_factory.h"
#include "app/render/qiv_expander.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 3840;
constexpr int kHeight = 1920;
constexpr int kFrames = 60;
constexpr int kRuns = 3;

class NullWindow : public CRenderWindow {
public:
    bool GetClientSize(int32_t* width, int32_t* height) const override {
        *width = 1920;
        *height = 1080;
        return true;
    }
    void OnPresent(const uint8_t* pixels, int32_t, int32_t height, int32_t stride) override {
        checksum += pixels[static_cast<size_t>(height / 2) * stride];
    }
    uint64_t checksum = 0;
};

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

std::string MakeInput() {
    const std::filesystem::path folder = ORVIKA_BENCH_DIR;
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "testsrc2_3840x1920.yuv").string();
    const size_t expected = static_cast<size_t>(kWidth) * kHeight * 3 / 2 * kFrames;
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) == expected) return path;
    const std::string command = "ffmpeg -v error -f lavfi -i testsrc2=s=3840x1920:r=30 -frames:v " +
                                std::to_string(kFrames) + " -pix_fmt yuv420p -f rawvideo -y " + path;
    if (std::system(command.c_str()) != 0) return {};
    return path;
}

double OursMsPerFrame(const std::vector<uint8_t>& frames) {
    NullWindow window;
    CQivExpander renderer(&CreateProjection);
    if (renderer.SetWindow(&window) < 0) return -1;
    SourceDesc_t desc;
    desc.lensType = 2;
    desc.frameKind = FrameKind_YUV420P;
    desc.width = kWidth;
    desc.height = kHeight;
    desc.pitch[0] = kWidth;
    desc.pitch[1] = desc.pitch[2] = kWidth / 2;
    if (renderer.SetSingleGlobalSource(SGExpMode_None, desc) < 0) return -1;
    const size_t frameBytes = static_cast<size_t>(kWidth) * kHeight * 3 / 2;
    const int32_t pitches[3] = {kWidth, kWidth / 2, kWidth / 2};
    qivexputil::FrameInfo_t info;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
        const uint8_t* y = frames.data() + frameBytes * i;
        const uint8_t* planes[3] = {y, y + kWidth * kHeight, y + kWidth * kHeight * 5 / 4};
        if (renderer.EnqueYUV420Frame(planes, pitches, info) < 0) return -1;
        if (renderer.RenderNextFrame() < 0) return -1;
    }
    return Seconds(start) * 1000.0 / kFrames;
}

double PeerMsPerFrame(const std::string& path) {
    const std::string command = "ffmpeg -v error -f rawvideo -pix_fmt yuv420p -s 3840x1920 -i " + path +
                                " -vf scale=1920:960,pad=1920:1080:0:60,format=bgra -f rawvideo -y /dev/null";
    const Clock::time_point start = Clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return Seconds(start) * 1000.0 / kFrames;
}

}  // namespace

int main() {
    const std::string path = MakeInput();
    if (path.empty()) {
        std::fprintf(stderr, "cannot make the input with ffmpeg\n");
        return 1;
    }
    std::vector<uint8_t> frames(std::filesystem::file_size(path));
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(frames.data()), static_cast<std::streamsize>(frames.size()));
    double ours = 1e9, peer = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        const double o = OursMsPerFrame(frames);
        const double p = PeerMsPerFrame(path);
        if (o < 0 || p < 0) {
            std::fprintf(stderr, "a run failed\n");
            return 1;
        }
        ours = std::min(ours, o);
        peer = std::min(peer, p);
    }
    std::printf("front_view_3840x1920_yuv420p_to_1920x1080: ours %.2f ms/frame, peer %.2f ms/frame, ratio %.2f\n", ours,
                peer, peer / ours);
    return 0;
}
