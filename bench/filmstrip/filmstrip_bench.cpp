// Thumbnails per second: the film-strip thread decoding both rows of a stitch pair chunk by chunk
// to the end of the files, as the stitch page asks for them (FS_NEXT_CHUNK at each finished
// notice), against `ffmpeg -i IN -vf scale=120:120 -pix_fmt bgra -f null -` run on each file.
//
// Both sides decode every frame of both files and scale it to 120 x 120 BGRA with the scaler's
// default algorithm. Ours also writes each thumbnail into the cache and sends one notice per
// thumbnail through a sink thread, and seeks again at every chunk (its codec is flushed at each
// finished notice); the peer pays its own start and probing for each file. Each side runs three
// times, alternating, and its best run counts.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/base/text_util.h"
#include "common/base/thread_base.h"
#include "common/ipc/pipe_job_bodies.h"
#include "engine/filmstrip/film_strip_thread.h"
#include "platform/base/event.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;
constexpr uint32_t kEngRequest = 0x8001;

struct Case {
    const char* name;
    int size;
    int frames;
};

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// A square testsrc2 lens clip at 30 fps in the bench folder, made once and kept; empty on failure.
std::string MakeClip(const Case& c, const char* tag) {
    std::filesystem::create_directories(ORVIKA_BENCH_DIR);
    const std::string side = std::to_string(c.size);
    const std::string path = std::string(ORVIKA_BENCH_DIR) + "/lens_" + tag + "_" + side + ".mp4";
    if (std::filesystem::exists(path)) return path;
    const std::string partial = path + ".part.mp4";
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=" + side + "x" + side +
                                ":r=30 -frames:v " + std::to_string(c.frames) +
                                " -c:v libx264 -preset veryfast -g 30 -bf 2 -pix_fmt yuv420p '" + partial + "'";
    if (std::system(command.c_str()) != 0) return {};
    std::filesystem::rename(partial, path);
    return path;
}

// The reply sink: answers the next chunk of a row at each finished notice, until both rows end.
class ChunkDriver : public CThreadBase {
public:
    ChunkDriver() : CThreadBase("PipeWrite") { Start(nullptr); }
    ~ChunkDriver() override { Stop(); }

    void Reset(CThreadBase* filmStrip) {
        std::lock_guard<std::mutex> lock(mutex_);
        film_strip_ = filmStrip;
        thumbnails_ = 0;
        ended_[0] = ended_[1] = false;
        next_[0] = next_[1] = 0;
    }
    // Waits until both rows reached their end; the thumbnails announced, or -1 after 10 minutes.
    long WaitForEnd() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::minutes(10), [&] { return ended_[0] && ended_[1]; })) return -1;
        return thumbnails_;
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
                if (record->id == FS_FRAME_NOTIFY) onNotice(*PipeBody<FsFrameNotify_t>(record.get()));
            }
            platform::SignalMessageEvent(lParam);
        }
        return 0;
    }

private:
    void onNotice(const FsFrameNotify_t& notice) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (notice.row < 0 || notice.row > 1) return;
        if (!notice.finished) {
            ++thumbnails_;
            ++next_[notice.row];
            return;
        }
        if (notice.endOfFile) {
            ended_[notice.row] = true;
            changed_.notify_all();
            return;
        }
        // Posted, not sent: the film-strip thread is the one sending this notice.
        auto* request = new PipeMsg_t;
        std::memset(request, 0, sizeof *request);
        request->id = FS_NEXT_CHUNK;
        const FsChunk_t chunk{notice.row, 0, next_[notice.row]};
        std::memcpy(request->body, &chunk, sizeof chunk);
        if (!film_strip_ || !film_strip_->PostMsg(kEngRequest, reinterpret_cast<uintptr_t>(request))) delete request;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    CThreadBase* film_strip_ = nullptr;
    long thumbnails_ = 0;
    bool ended_[2] = {false, false};
    int64_t next_[2] = {0, 0};
};

// Thumbnails per second of one run of ours; 0 on failure.
double RunOurs(ChunkDriver& driver, const std::string& path0, const std::string& path1, long expected) {
    CFilmStripThread thread(&driver, static_cast<uint32_t>(getpid()));
    driver.Reset(&thread);
    if (!thread.Start(nullptr)) return 0;
    auto* request = new PipeMsg_t;
    std::memset(request, 0, sizeof *request);
    request->id = STITCH_SET_INPUT_FILES;
    request->seq = 1;
    auto* inputs = PipeBody<StitchInputs_t>(request);
    CopyToWideField(path0, inputs->path0, kPipePathChars);
    CopyToWideField(path1, inputs->path1, kPipePathChars);
    const auto start = Clock::now();
    if (!thread.SendMsg(kEngRequest, reinterpret_cast<uintptr_t>(request))) {
        delete request;
        return 0;
    }
    const long thumbnails = driver.WaitForEnd();
    const double seconds = Seconds(start);
    thread.Stop();
    if (thumbnails != expected) {
        std::printf("ours made %ld thumbnails, expected %ld\n", thumbnails, expected);
        return 0;
    }
    return thumbnails / seconds;
}

double RunPeer(const std::string& path0, const std::string& path1, long expected) {
    const auto start = Clock::now();
    for (const std::string* path : {&path0, &path1}) {
        const std::string command = "ffmpeg -nostdin -v error -i '" + *path +
                                    "' -vf scale=120:120 -pix_fmt bgra -f null - > /dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return 0;
    }
    return expected / Seconds(start);
}

}  // namespace

int main() {
    const Case cases[] = {{"lens 960", 960, 300}, {"lens 1920", 1920, 150}, {"lens 2880", 2880, 60}};
    ChunkDriver driver;
    for (const Case& c : cases) {
        const std::string path0 = MakeClip(c, "a");
        const std::string path1 = MakeClip(c, "b");
        if (path0.empty() || path1.empty()) {
            std::printf("%s: could not make the clips\n", c.name);
            continue;
        }
        const long expected = 2L * c.frames;
        double ours = 0, peer = 0;
        for (int run = 0; run < kRuns; ++run) {
            ours = std::max(ours, RunOurs(driver, path0, path1, expected));
            peer = std::max(peer, RunPeer(path0, path1, expected));
        }
        std::printf("%s: ours %.1f thumbnails/s, peer %.1f thumbnails/s, ratio %.2f\n", c.name, ours, peer,
                    peer > 0 ? ours / peer : 0.0);
        std::fflush(stdout);
    }
    return 0;
}
