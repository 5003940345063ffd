// Frames per second of the encoder thread against the ffmpeg tool, both turning the same BGRA
// pictures into an H.264 MP4 with the same size, bit rate (width x height x 8) and group of
// pictures (15). Ours counts from the job's start to the finished file, feeding the Encode queue as
// the main program does; the peer counts from its start to its end, fed through a pipe.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/base/debug_log.h"
#include "common/base/text_util.h"
#include "engine/encode/encode_thread.h"
#include "platform/base/event.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using Clock = std::chrono::steady_clock;

struct Case {
    const char* name;
    int width;
    int height;
    int frames;
};

// Frame i takes picture i % 8, so frame 8 shows picture 0 again. Eight pictures at 3840x1920 with
// 4 bytes a pixel hold about 236 MB, where 30 separate ones would take about 885 MB.
constexpr int kDistinctPictures = 8;
constexpr int kFrameRate = 30;

// Pictures with moving gradients, so the encoder has motion to find.
std::vector<std::vector<uint8_t>> MakePictures(int width, int height) {
    std::vector<std::vector<uint8_t>> pictures(kDistinctPictures);
    for (int p = 0; p < kDistinctPictures; ++p) {
        std::vector<uint8_t>& bytes = pictures[p];
        bytes.resize(static_cast<size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y) {
            uint8_t* row = bytes.data() + static_cast<size_t>(y) * width * 4;
            for (int x = 0; x < width; ++x) {
                // Blue moves 4 pixels to the left with each picture and green brightens by 8, both
                // wrapping at 256; red does not depend on p, so that part stands still.
                row[x * 4 + 0] = static_cast<uint8_t>((x + 4 * p) ^ y);
                row[x * 4 + 1] = static_cast<uint8_t>(x / 2 + y / 3 + 8 * p);
                row[x * 4 + 2] = static_cast<uint8_t>((x * y) >> 6);
                row[x * 4 + 3] = 255;
            }
        }
    }
    return pictures;
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double OursFps(const Case& c, const std::vector<std::vector<uint8_t>>& pictures, const std::string& output) {
    // The queue and the encoder get the same process id. The queue is declared first, so it is
    // destroyed after the encoder.
    const uint32_t pid = static_cast<uint32_t>(getpid());
    CEncodeMBQ queue(pid);
    CEncodeThread encoder(nullptr, pid);
    platform::Event started(platform::Event::Reset::Auto);
    auto* job = new EncodeJob_t;
    job->type = 3;
    CopyToWideField(output, job->output, MAX_PATH);
    job->width = c.width;
    job->height = c.height;
    job->codecFlag = 0;
    job->event = &started;
    job->frameRateNum = kFrameRate;
    job->frameRateDen = 1;

    const Clock::time_point begin = Clock::now();
    if (!encoder.Start(job)) {
        // After a failed Start the job still belongs to this function; after a successful one it
        // is not touched here again. The returned 0 is what main counts as a failure.
        delete job;
        return 0;
    }
    // The result of the wait is not looked at: IsJobRunning decides whether any frames are fed.
    started.WaitFor(60000);
    if (!encoder.IsJobRunning()) return 0;
    for (int i = 0; i < c.frames; ++i) {
        queue.WaitEnqueReady(-1);
        uint8_t* item = queue.BeginEnque();
        if (item != nullptr) std::memcpy(item, pictures[i % kDistinctPictures].data(), pictures[0].size());
        // Closes each BeginEnque, even one that gave no buffer; the flag tells whether a picture
        // was copied in.
        queue.EndEnque(item != nullptr);
        encoder.PostWriteFrame();
    }
    encoder.Stop();
    return c.frames / Seconds(begin);
}

double PeerFps(const Case& c, const std::vector<std::vector<uint8_t>>& pictures, const std::string& output) {
    // Raw video has no header, so pixel format, size and rate must stand before the input. For
    // 1920x960 the bit rate comes to 1920 * 960 * 8 = 14745600.
    const std::string command = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgra -s " + std::to_string(c.width) +
                                "x" + std::to_string(c.height) + " -r " + std::to_string(kFrameRate) +
                                " -i - -c:v libx264 -pix_fmt yuv420p -b:v " +
                                std::to_string(int64_t(c.width) * c.height * 8) + " -g 15 -f mp4 '" + output + "'";
    const Clock::time_point begin = Clock::now();
    FILE* pipe = popen(command.c_str(), "w");
    if (pipe == nullptr) return 0;
    for (int i = 0; i < c.frames; ++i) {
        const std::vector<uint8_t>& picture = pictures[i % kDistinctPictures];
        if (std::fwrite(picture.data(), 1, picture.size(), pipe) != picture.size()) break;
    }
    // pclose waits for the tool to exit, so the encoding still pending after the last write counts
    // in the time. A non-zero exit status gives 0, also after a write loop that ended early.
    if (pclose(pipe) != 0) return 0;
    return c.frames / Seconds(begin);
}

}  // namespace

int main(int argc, char** argv) {
    const Case cases[] = {
        {"encode_1920x960", 1920, 960, 90},
        {"encode_3840x1920", 3840, 1920, 30},
    };
    OpenLogStream("NUL");
    av_log_set_level(AV_LOG_ERROR);
    const char* temporary = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both lead to /tmp.
    const std::string folder = temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
    const std::string ours = folder + "/orvika_bench_encode_ours.mp4";
    const std::string peer = folder + "/orvika_bench_encode_peer.mp4";
    int failures = 0;
    for (const Case& c : cases) {
        // The first argument picks one case by its exact name; without it all cases run.
        if (argc > 1 && std::string(argv[1]) != c.name) continue;
        // Made before either side starts its clock, so drawing the pictures costs neither of them
        // time.
        const auto pictures = MakePictures(c.width, c.height);
        const double oursFps = OursFps(c, pictures, ours);
        const double peerFps = PeerFps(c, pictures, peer);
        // A failed case does not end the run: the others still follow, and the exit status becomes
        // 1. Past this check peerFps is above 0, so the ratio can be divided; above 1 it means
        // ours was faster.
        if (oursFps <= 0 || peerFps <= 0) {
            std::printf("%s: failed (ours %.2f, peer %.2f)\n", c.name, oursFps, peerFps);
            ++failures;
            continue;
        }
        std::printf("%s: ours %.2f fps, peer %.2f fps, ratio %.2f\n", c.name, oursFps, peerFps, oursFps / peerFps);
        std::fflush(stdout);
    }
    // All cases write to the same two paths, so one removal after the loop is enough.
    std::remove(ours.c_str());
    std::remove(peer.c_str());
    CloseLogStream();
    return failures == 0 ? 0 : 1;
}
