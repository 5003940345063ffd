// Seconds for the audio synchronisation of a stitch pair: CAudioSync opening both files, reading
// their sound, building the envelopes and finding the offset, against
// `ffmpeg -i A -i B -map 0:a -map 1:a -f null -`, which only decodes the same two sound tracks.
// The peer does less work (no envelope, no correlation), so a ratio near 1 means the
// synchronisation costs little beyond decoding. The pair is made as the tests make it: one
// non-periodic noise track, the second file's sound starting ten frames later. Best of three runs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/stitch/audio_sync.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

bool Make(const std::string& path, const std::string& arguments) {
    if (std::filesystem::exists(path)) return true;
    const std::string partial = path + ".part." + std::filesystem::path(path).extension().string().substr(1);
    const std::string command = "ffmpeg -nostdin -v error -y " + arguments + " '" + partial + "'";
    if (std::system(command.c_str()) != 0) return false;
    std::filesystem::rename(partial, path);
    return true;
}

// A 30 fps lens recording of `seconds` carrying the master sound from `start_s` on.
bool MakeLens(const std::string& path, const std::string& master, const std::string& start_s, int seconds) {
    return Make(path, "-f lavfi -i testsrc2=s=64x64:r=30:d=" + std::to_string(seconds) + " -ss " + start_s + " -i '" +
                          master + "' -map 0:v -map 1:a -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 2");
}

}  // namespace

int main() {
    const std::string dir = ORVIKA_BENCH_DIR;
    std::filesystem::create_directories(dir);
    const int seconds = 40;  // as much sound as the synchronisation reads
    const std::string master = dir + "/master.nut";
    const std::string early = dir + "/early.mp4";
    const std::string late = dir + "/late.mp4";
    if (!Make(master, "-f lavfi -i anoisesrc=d=" + std::to_string(seconds + 1) +
                          ":c=pink:r=48000:a=0.5:seed=7 -af \"volume='if(gt(random(0),0.6),1,0.05)':eval=frame\" "
                          "-c:a pcm_s16le") ||
        !MakeLens(early, master, "0", seconds) || !MakeLens(late, master, "0.333333", seconds)) {
        std::fprintf(stderr, "audiosync: could not make the pair\n");
        return 1;
    }

    double ours = 1e9;
    double peer = 1e9;
    int64_t offset = 0;
    for (int run = 0; run < kRuns; ++run) {
        const auto started = Clock::now();
        CAudioSync sync;
        const Rational64_t rates[2] = {{30, 1}, {30, 1}};
        if (!sync.SetFile(early, late) || !sync.SeekStart() || !sync.Start(rates, &offset)) {
            std::fprintf(stderr, "audiosync: the synchronisation failed\n");
            return 1;
        }
        ours = std::min(ours, Seconds(started));

        const auto peer_started = Clock::now();
        const std::string command =
            "ffmpeg -nostdin -v error -i '" + early + "' -i '" + late + "' -map 0:a -map 1:a -f null -";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "audiosync: the peer failed\n");
            return 1;
        }
        peer = std::min(peer, Seconds(peer_started));
    }
    std::printf("audiosync_%ds_pair (offset %lld frames): ours %.3f s, peer %.3f s, ratio %.2f\n", seconds,
                static_cast<long long>(offset), ours, peer, peer / ours);
    return 0;
}
