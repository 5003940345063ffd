// Wall time of the trim worker ("TrimThread") and the join worker ("FileCombine") against the ffmpeg
// tool doing the same copy without re-encoding on the same files:
//   trim: ffmpeg -ss S -to E -i SRC -c copy OUT
//   join: ffmpeg -f concat -safe 0 -i list.txt -c copy OUT (three clips)
//   join encoded again: ffmpeg -f concat -safe 0 -i list.txt -c:v libx264 -b:v W*H*8 -g 15 -c:a copy OUT
// Ours counts from the request handed to the worker (as the engine's read loop does) to its
// finished notice at a stand-in reply sink; the peer counts from its start to its exit. Best of
// three runs per side, the sides taking turns. The clips (1920x960, 20 s at 30 fps, H.264 with
// B-frames and a key frame every second, 48 kHz stereo AAC) are made once from the lavfi sources
// testsrc2 and sine and kept in the build folder; the large join takes three 3840x1920 clips of
// 10 s made the same way, where opening and probing an input costs as much as copying seconds
// of it. A join whose later input hides pictures (a cut of clip a made without re-encoding) is
// encoded again by both, with the exports' settings (H.264 at 8 bits per pixel and second, a key
// frame every 15 pictures).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/base/debug_log.h"
#include "common/base/text_util.h"
#include "common/base/thread_base.h"
#include "common/ipc/pipe_job_bodies.h"
#include "common/ipc/pipe_msg.h"
#include "engine/jobs/file_combine_thread.h"
#include "engine/jobs/trim_thread.h"
#include "platform/base/event.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kEngRequest = WM_APP + 1;  // ENG_REQUEST, and the records handed to the sink
constexpr int kRuns = 3;
constexpr int kWidth = 1920;
constexpr int kHeight = 960;
constexpr int kFrameRate = 30;
constexpr int kDurationS = 20;
constexpr auto kReplyTimeout = std::chrono::seconds(300);
// The cut: from a quarter to three quarters of the source (5 s to 15 s of 20 s).
constexpr int32_t kStartNum = 1, kStartDen = 4, kEndNum = 3, kEndDen = 4;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

std::string Folder() { return ORVIKA_BENCH_DIR; }

// Standard output of a shell command.
std::string Run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    pclose(pipe);
    return out;
}

struct ClipShape {
    int width;
    int height;
    int durationS;
    const char* bitRate;
};
constexpr ClipShape kSmallClip{kWidth, kHeight, kDurationS, "16M"};
constexpr ClipShape kLargeClip{3840, 1920, 10, "40M"};

// A clip in the bench folder, made once and kept; empty on failure. `tone` tells the clips apart.
std::string MakeClip(const std::string& name, int tone, const ClipShape& shape = kSmallClip) {
    const std::string path = Folder() + "/" + name;
    if (std::filesystem::exists(path)) return path;
    const std::string partial = Folder() + "/part_" + name;
    const std::string duration = std::to_string(shape.durationS);
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=" + std::to_string(shape.width) + "x" +
        std::to_string(shape.height) + ":r=" + std::to_string(kFrameRate) + ":d=" + duration +
        " -f lavfi -i sine=f=" + std::to_string(tone) + ":r=48000:d=" + duration +
        " -c:v libx264 -preset veryfast -b:v " + shape.bitRate + " -g " + std::to_string(kFrameRate) +
        " -bf 2 -pix_fmt yuv420p -c:a aac -ac 2 -b:a 128k -f mp4 '" + partial + "'";
    std::printf("making %s\n", path.c_str());
    std::fflush(stdout);
    if (std::system(command.c_str()) != 0) return {};
    std::filesystem::rename(partial, path);
    return path;
}

// The reply sink standing in for "PipeWrite": keeps every record it is handed.
class Sink : public CThreadBase {
public:
    Sink() : CThreadBase("PipeWrite") { Start(nullptr); }
    ~Sink() override { Stop(); }

    // Waits until one record satisfies `done`; false on time-out.
    bool WaitFor(const std::function<bool(const PipeMsg_t&)>& done, PipeMsg_t* found) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kReplyTimeout, [&] {
            for (const PipeMsg_t& record : records_) {
                if (done(record)) {
                    *found = record;
                    return true;
                }
            }
            return false;
        });
    }

protected:
    uint32_t threadProc(void*) override {
        for (;;) {
            uint32_t message = 0;
            uintptr_t wParam = 0, lParam = 0;
            GetMsg(&message, &wParam, &lParam);
            if (message == WM_QUIT) break;
            if (message == kEngRequest) {
                std::unique_ptr<PipeMsg_t> record(reinterpret_cast<PipeMsg_t*>(wParam));
                std::lock_guard<std::mutex> lock(mutex_);
                records_.push_back(*record);
                changed_.notify_all();
            }
            platform::SignalMessageEvent(lParam);
        }
        return 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<PipeMsg_t> records_;
};

template <typename T>
PipeMsg_t* NewRequest(int32_t id, int32_t seq, const T& body) {
    static_assert(sizeof(T) <= kPipeMsgBodyBytes);
    auto* record = new PipeMsg_t;
    std::memset(record, 0, sizeof *record);
    record->id = id;
    record->seq = seq;
    std::memcpy(record->body, &body, sizeof body);
    return record;
}

// Hands a request to a worker as the read loop does; the worker frees it.
bool SendRequest(CThreadBase& worker, PipeMsg_t* record) {
    if (worker.SendMsg(kEngRequest, reinterpret_cast<uintptr_t>(record))) return true;
    delete record;
    return false;
}

template <typename T>
T BodyOf(const PipeMsg_t& record) {
    T body;
    std::memcpy(&body, record.body, sizeof body);
    return body;
}

bool HasBytes(const std::string& path) {
    std::error_code error;
    return std::filesystem::file_size(path, error) > 0 && !error;
}

// Seconds of our trim, or a negative value when it failed.
double OursTrim(const std::string& source, const std::string& output) {
    std::filesystem::remove(output);
    TrimJob_t job{};
    CopyToWideField(source, job.sourcePath, kPipePathChars);
    CopyToWideField(output, job.outputPath, kPipePathChars);
    job.startNum = kStartNum;
    job.startDen = kStartDen;
    job.endNum = kEndNum;
    job.endDen = kEndDen;
    Sink sink;
    CTrimThread trim(&sink);
    if (!trim.Start(nullptr)) return -1;
    const Clock::time_point begin = Clock::now();
    if (!SendRequest(trim, NewRequest(TRIM_START, 1, job))) return -1;
    PipeMsg_t last{};
    const bool ended = sink.WaitFor([](const PipeMsg_t& r) {
        const TrimNotify_t n = BodyOf<TrimNotify_t>(r);
        return r.id == TRIM_NOTIFY && (n.finished == 1 || n.error != 0);
    }, &last);
    const double seconds = Seconds(begin);
    if (!ended || BodyOf<TrimNotify_t>(last).error != 0 || !HasBytes(output)) return -1;
    return seconds;
}

// Seconds of our join of `inputs`, or a negative value when it failed.
double OursJoin(const std::vector<std::string>& inputs, const std::string& output) {
    std::filesystem::remove(output);
    Sink sink;
    CFileCombineThread join(&sink);
    if (!join.Start(nullptr)) return -1;
    const auto param = [](int32_t mode, const std::string& path) {
        FcmbParam_t p{};
        p.mode = mode;
        CopyToWideField(path, p.path, kPipePathChars);
        return p;
    };
    const Clock::time_point begin = Clock::now();
    int32_t seq = 1;
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (!SendRequest(join, NewRequest(FCMB_START, seq++, param(i == 0 ? 0 : 1, inputs[i])))) return -1;
    }
    if (!SendRequest(join, NewRequest(FCMB_START, seq++, param(2, output)))) return -1;
    PipeMsg_t last{};
    const bool ended = sink.WaitFor([](const PipeMsg_t& r) {
        return r.id == FCMB_NOTIFY && BodyOf<FcmbNotify_t>(r).finished == 1;
    }, &last);
    const double seconds = Seconds(begin);
    if (!ended || BodyOf<FcmbNotify_t>(last).result != 0 || !HasBytes(output)) return -1;
    return seconds;
}

// Seconds of a tool command, or a negative value when it failed.
double Peer(const std::string& command, const std::string& output) {
    std::filesystem::remove(output);
    const Clock::time_point begin = Clock::now();
    const int status = std::system(command.c_str());
    const double seconds = Seconds(begin);
    return status == 0 && HasBytes(output) ? seconds : -1;
}

// Best of kRuns per side, the sides taking turns; false when a run failed.
bool Best(const std::function<double()>& ours, const std::function<double()>& peer, double* bestOurs,
          double* bestPeer) {
    *bestOurs = *bestPeer = 1e30;
    for (int run = 0; run < kRuns; ++run) {
        const double o = ours();
        const double p = peer();
        if (o < 0 || p < 0) {
            std::printf("  run %d failed (ours %.3f, peer %.3f)\n", run + 1, o, p);
            return false;
        }
        *bestOurs = std::min(*bestOurs, o);
        *bestPeer = std::min(*bestPeer, p);
    }
    return true;
}

void Report(const char* name, double ours, double peer) {
    std::printf("%s: ours %.3f s, peer %.3f s, ratio %.2f\n", name, ours, peer, peer / ours);
    std::fflush(stdout);
}

// Seconds as ffmpeg takes them, with microsecond precision.
std::string Stamp(int64_t us) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(us / 1000000),
                  static_cast<long long>(us % 1000000));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    OpenLogStream("NUL");
    av_log_set_level(AV_LOG_ERROR);
    std::filesystem::create_directories(Folder());
    const std::vector<std::string> clips = {MakeClip("clip_a.mp4", 440), MakeClip("clip_b.mp4", 660),
                                            MakeClip("clip_c.mp4", 880)};
    for (const std::string& clip : clips) {
        if (clip.empty()) {
            std::printf("bench_jobs: could not make the clips (is the ffmpeg tool installed?)\n");
            return 1;
        }
    }
    const std::string oursOut = Folder() + "/ours.mp4";
    const std::string peerOut = Folder() + "/peer.mp4";
    const std::string quiet = "ffmpeg -nostdin -v error -y ";
    int failures = 0;
    const auto wanted = [&](const char* name) { return argc < 2 || std::string(argv[1]) == name; };

    if (wanted("trim_1920x960_10s_of_20s")) {
        // The worker cuts at fractions of the picture stream's duration: the tool gets the same times.
        const double probed = std::atof(Run("ffprobe -v error -select_streams v:0 -show_entries stream=duration "
                                            "-of default=nw=1:nk=1 '" + clips[0] + "'").c_str());
        const int64_t duration_us = probed > 0 ? static_cast<int64_t>(probed * 1e6 + 0.5) : kDurationS * 1000000LL;
        const std::string from = Stamp(duration_us * kStartNum / kStartDen);
        const std::string to = Stamp(duration_us * kEndNum / kEndDen);
        const std::string command = quiet + "-ss " + from + " -to " + to + " -i '" + clips[0] + "' -c copy '" +
                                    peerOut + "'";
        double ours = 0, peer = 0;
        if (Best([&] { return OursTrim(clips[0], oursOut); }, [&] { return Peer(command, peerOut); }, &ours, &peer)) {
            Report("trim_1920x960_10s_of_20s", ours, peer);
        } else {
            std::printf("trim_1920x960_10s_of_20s: failed\n");
            ++failures;
        }
    }

    // Three clips joined by the worker and by the tool's concat demuxer.
    const auto join = [&](const char* name, const std::vector<std::string>& inputs) {
        const std::string list = Folder() + "/concat_list.txt";
        {
            std::ofstream out(list);
            for (const std::string& clip : inputs) out << "file '" << clip << "'\n";
        }
        const std::string command = quiet + "-f concat -safe 0 -i '" + list + "' -c copy '" + peerOut + "'";
        double ours = 0, peer = 0;
        if (Best([&] { return OursJoin(inputs, oursOut); }, [&] { return Peer(command, peerOut); }, &ours, &peer)) {
            Report(name, ours, peer);
        } else {
            std::printf("%s: failed\n", name);
            ++failures;
        }
    };
    if (wanted("join_3x_1920x960_20s")) join("join_3x_1920x960_20s", clips);
    if (wanted("join_3x_3840x1920_10s")) {
        const std::vector<std::string> large = {MakeClip("large_a.mp4", 440, kLargeClip),
                                                MakeClip("large_b.mp4", 660, kLargeClip),
                                                MakeClip("large_c.mp4", 880, kLargeClip)};
        if (std::find(large.begin(), large.end(), std::string()) != large.end()) {
            std::printf("join_3x_3840x1920_10s: could not make the clips\n");
            ++failures;
        } else {
            join("join_3x_3840x1920_10s", large);
        }
    }

    // A later input that hides pictures (a cut made without re-encoding) makes the worker encode the
    // join's pictures again as exports do; the tool's concat demuxer does the same with that encoder.
    if (wanted("join_reencoded_1920x960_20s_and_5s")) {
        const std::string cut = Folder() + "/cut_a.mp4";
        if (!std::filesystem::exists(cut) &&
            std::system((quiet + "-ss 5.5 -i '" + clips[0] + "' -t 5 -c copy '" + cut + "'").c_str()) != 0) {
            std::printf("join_reencoded_1920x960_20s_and_5s: could not make the cut\n");
            ++failures;
        } else {
            const std::vector<std::string> inputs = {clips[2], cut};
            const std::string list = Folder() + "/concat_list.txt";
            {
                std::ofstream out(list);
                for (const std::string& clip : inputs) out << "file '" << clip << "'\n";
            }
            const std::string command = quiet + "-f concat -safe 0 -i '" + list + "' -c:v libx264 -b:v " +
                                        std::to_string(kWidth * kHeight * 8) + " -g 15 -pix_fmt yuv420p -c:a copy '" +
                                        peerOut + "'";
            double ours = 0, peer = 0;
            if (Best([&] { return OursJoin(inputs, oursOut); }, [&] { return Peer(command, peerOut); }, &ours,
                     &peer)) {
                Report("join_reencoded_1920x960_20s_and_5s", ours, peer);
            } else {
                std::printf("join_reencoded_1920x960_20s_and_5s: failed\n");
                ++failures;
            }
        }
    }

    std::filesystem::remove(oursOut);
    std::filesystem::remove(peerOut);
    CloseLogStream();
    return failures == 0 ? 0 : 1;
}
