// Frames per second of playback at normal speed: the real OrvikaServer filling this process's
// Decode queue (PLAY_START, then one PLAY_NEXT_FRAME notice per frame, each item taken at once)
// against `ffmpeg -i IN -pix_fmt yuv420p -f rawvideo -y /dev/null` on the same H.264 file.
//
// Why the comparison is fair: at speed 1 the engine drops every picture that is late on its play
// clock, so on the wall clock it delivers what the clock lets through, not what it can decode.
// The engine is started with the tests' hook ORVIKA_PLAY_CLOCK_STEP_MS=0, a clock that stands
// still: no picture is ever late, so every frame is read, decoded and written as planar yuv420p
// into an item, which is the ffmpeg command's work (decode every frame, convert to yuv420p,
// write it out). The clips carry no sound, so neither side decodes any. The no-skip play mode
// would stop the dropping too, but it is not the mode the main program plays in. Ours is timed
// from the PLAY_START request to the end-of-file notice; the peer is timed as a whole command,
// its start and probing included, which the engine did before the clock started (when the file
// was opened): that favours ours by a few tens of milliseconds per run. Each side runs three
// times, alternating, and its best run counts.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/pipe/pipe_accessor.h"
#include "app/pipe/reply_decoder.h"
#include "bench/playback/reply_inbox.h"
#include "common/base/debug_log.h"
#include "common/ipc/decode_mbq.h"
#include "common/ipc/frm_hdr.h"
#include "common/ipc/pipe_media_bodies.h"
#include "platform/base/process.h"

namespace {

using Clock = std::chrono::steady_clock;
using RM = CPipeAccessor::ReplyMsg;
using bench_playback::Reply;
using bench_playback::ReplyInbox;

struct Case {
    const char* name;
    int width;
    int height;
};

constexpr int kFrameRate = 30;
constexpr int kDurationS = 4;
constexpr int kFrameCount = kFrameRate * kDurationS;
constexpr int kRuns = 3;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// A testsrc2 clip of the case's size in the bench folder, made once and kept; empty on failure.
std::string MakeClip(const Case& c) {
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    const std::string path = std::string(ORVIKA_BENCH_DIR) + "/testsrc2_" + size + ".mp4";
    if (std::filesystem::exists(path)) return path;
    const std::string partial = path + ".part.mp4";
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=" + size + ":r=" +
                                std::to_string(kFrameRate) + ":d=" + std::to_string(kDurationS) +
                                " -c:v libx264 -preset veryfast -g " + std::to_string(kFrameRate) +
                                " -pix_fmt yuv420p '" + partial + "'";
    std::printf("making %s\n", path.c_str());
    std::fflush(stdout);
    if (std::system(command.c_str()) != 0) return {};
    std::filesystem::rename(partial, path);
    return path;
}

// The engine program serving this process, driven as the main program drives it: the Decode
// queue exists before the engine starts, the accessor subscribes to the play notices.
class Engine {
public:
    Engine() {
        const std::string folder = ORVIKA_BENCH_DIR;
        setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (folder + "/documents").c_str(), 1);
        std::filesystem::create_directories(folder + "/documents");
        setenv("ORVIKA_PLAY_CLOCK_STEP_MS", "0", 1);

        const uint32_t own_id = static_cast<uint32_t>(getpid());
        decode_ = std::make_unique<CDecodeMBQ>(own_id);
        const auto pid = platform::StartProcess(ORVIKA_SERVER_PATH, {std::to_string(own_id)});
        if (!pid) return;
        pid_ = *pid;
        if (decode_->impl()) decode_->impl()->SetPeerProcess(pid_);
        accessor_ = std::make_unique<CPipeAccessor>("BenchPlayback", &ReplyInbox::OnReply, &inbox_);
        accessor_->SetNotifyCallback(&ReplyInbox::OnNotify, &inbox_);
        accessor_->Subscribe(RM::RM_PLAY_NEXT_FRAME);
        accessor_->Connect(own_id);
        connected_ = inbox_.Take(RM::RM_GET_FM_NAME).has_value();
    }

    ~Engine() {
        if (accessor_) accessor_->Exit();
        accessor_.reset();
        if (pid_ == 0) return;
        const Clock::time_point begin = Clock::now();
        while (platform::IsProcessAlive(pid_) && Seconds(begin) < 30)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (platform::IsProcessAlive(pid_)) kill(static_cast<pid_t>(pid_), SIGKILL);
    }

    bool connected() const { return connected_; }

    // Opens the file for playback from its first frame to its end; false when the engine refused.
    bool Open(const std::string& path) {
        const auto info = Request(accessor_->SetSourceFile(path), RM::RM_SET_SOURCE_FILE);
        if (!info || info->As<SourceInfo_t>().kind <= 0) return false;
        TakeItem();  // the first frame, which opening shows
        const auto range = Request(accessor_->SetPlayRange(0, 1, 0, 0), RM::RM_SET_PLAY_RANGE);
        return range && range->As<PlayRangeResult_t>().ok == 1;
    }

    // Plays the open file from its first frame to its end, taking each item as its notice comes;
    // frames per second from the request to the last notice, 0 when the run failed or fell short.
    double PlayFps() {
        const Clock::time_point begin = Clock::now();
        if (!accessor_->PlayStart(false, false)) return 0;
        int frames = 0;
        for (;;) {
            const auto notice = inbox_.Take(RM::RM_PLAY_NEXT_FRAME);
            if (!notice) return 0;
            const int64_t result = notice->Result();
            if (result == PLAY_NEXT_OK || result == PLAY_NEXT_END_OF_RANGE) frames += TakeItem() ? 1 : 0;
            if (result != PLAY_NEXT_OK && result != PLAY_NEXT_QUEUE_FULL) break;
        }
        const double seconds = Seconds(begin);
        const auto start = inbox_.Take(RM::RM_PLAY_START);
        if (!start || start->As<PlayStartResult_t>().kind != 1 || frames != kFrameCount) {
            std::printf("  engine run: %d of %d frames\n", frames, kFrameCount);
            return 0;
        }
        return frames / seconds;
    }

private:
    std::optional<Reply> Request(bool sent, int kind) {
        if (!sent) return std::nullopt;
        return inbox_.Take(kind);
    }

    // Frees the oldest item as the main program does once it has shown it; false when empty.
    bool TakeItem() {
        const bool taken = decode_->BeginDeque() != nullptr;
        decode_->EndDeque();
        return taken;
    }

    ReplyInbox inbox_;
    std::unique_ptr<CDecodeMBQ> decode_;
    std::unique_ptr<CPipeAccessor> accessor_;
    platform::ProcessId pid_ = 0;
    bool connected_ = false;
};

// The whole ffmpeg command decoding every frame to raw yuv420p; 0 when it failed.
double PeerFps(const std::string& path) {
    const std::string command = "ffmpeg -nostdin -v error -i '" + path + "' -pix_fmt yuv420p -f rawvideo -y /dev/null";
    const Clock::time_point begin = Clock::now();
    if (std::system(command.c_str()) != 0) return 0;
    return kFrameCount / Seconds(begin);
}

}  // namespace

int main(int argc, char** argv) {
    const Case cases[] = {
        {"playback_1920x960", 1920, 960},
        {"playback_3840x1920", 3840, 1920},
        {"playback_5760x2880", 5760, 2880},
    };
    OpenLogStream("NUL");
    std::filesystem::create_directories(ORVIKA_BENCH_DIR);
    int failures = 0;
    {
        Engine engine;
        if (!engine.connected()) {
            std::printf("the engine %s could not be reached\n", ORVIKA_SERVER_PATH);
            CloseLogStream();
            return 1;
        }
        for (const Case& c : cases) {
            if (argc > 1 && std::string(argv[1]) != c.name) continue;
            const std::string clip = MakeClip(c);
            double ours = 0;
            double peer = 0;
            if (!clip.empty() && engine.Open(clip)) {
                // A failed run fails the case, rather than hiding behind a better one.
                for (int run = 0; run < kRuns; ++run) {
                    const double ours_run = engine.PlayFps();
                    const double peer_run = PeerFps(clip);
                    if (ours_run <= 0 || peer_run <= 0) {
                        ours = ours_run;
                        peer = peer_run;
                        break;
                    }
                    ours = std::max(ours, ours_run);
                    peer = std::max(peer, peer_run);
                }
            }
            if (ours <= 0 || peer <= 0) {
                std::printf("%s: failed (ours %.2f, peer %.2f)\n", c.name, ours, peer);
                ++failures;
                continue;
            }
            std::printf("%s: ours %.2f frames/s, peer %.2f frames/s, ratio %.2f\n", c.name, ours, peer, ours / peer);
            std::fflush(stdout);
        }
    }
    CloseLogStream();
    return failures == 0 ? 0 : 1;
}
