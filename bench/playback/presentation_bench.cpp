// Frames shown per second while an equirectangular movie plays through the main program's whole
// presentation path at the movie's own clock: the real OrvikaServer filling the Decode queue, the
// control and presentation threads of CMediaCtrl, the render thread with the "Magic Flat" view
// (the viewer's default for such a movie) and a window sink of 800 x 600 or 1920 x 1080 pixels
// that receives every presented picture, as the viewer's window does.
//
// Peer: the movie's own frame rate (30 frames/s), which a machine that keeps up shows entirely.
// Ours counts the pictures presented between Play and the end notice, over the movie's length
// (or the run's, when that was longer). The frame-pose switch is set as the viewer sets it for a
// file with horizon correction on: only when the file has per-frame poses (these clips have none).
// Sound goes to the null sink, which consumes it at the device's pace. Each line also gives the
// frame left on screen at the end (the last one, 299, when the end is shown) and the machine's
// load is printed first, as other work on the machine takes the renderer's cores.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/pipe/pipe_accessor.h"
#include "app/playback/media_ctrl.h"
#include "app/playback/playback_messages.h"
#include "app/playback/render_calls.h"
#include "app/projections/projection_factory.h"
#include "app/render/decode_queue.h"
#include "app/render/render_thread.h"
#include "app/render/render_window.h"
#include "bench/playback/reply_inbox.h"
#include "common/base/debug_log.h"
#include "common/ipc/decode_mbq.h"
#include "common/media/camera_meta_items.h"
#include "common/media/udta_item_writer.h"
#include "platform/audio/wave_sink.h"
#include "platform/base/process.h"

namespace {

using Clock = std::chrono::steady_clock;
using RM = CPipeAccessor::ReplyMsg;

constexpr int kFrameRate = 30;
constexpr int kDurationS = 10;
constexpr int kFrameCount = kFrameRate * kDurationS;

struct Case {
    const char* name;
    int width, height;  // the movie
    bool sound;
    int windowWidth, windowHeight;
};

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// A testsrc2 clip of the case's size (with a tone when asked) carrying a camera's items, so that
// the viewer's path takes it for an equirectangular movie; made once and kept, empty on failure.
std::string MakeClip(const Case& c) {
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    const std::string path =
        std::string(ORVIKA_BENCH_DIR) + "/equirect_" + size + (c.sound ? "_sound" : "_silent") + ".mp4";
    if (std::filesystem::exists(path)) return path;
    const std::string partial = path + ".part.mp4";
    const std::string d = std::to_string(kDurationS);
    std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=" + size + ":r=" +
                          std::to_string(kFrameRate) + ":d=" + d;
    if (c.sound) command += " -f lavfi -i sine=f=440:r=48000:d=" + d + " -c:a aac -ac 2";
    command += " -c:v libx264 -preset veryfast -g " + std::to_string(kFrameRate) + " -pix_fmt yuv420p '" + partial + "'";
    std::printf("making %s\n", path.c_str());
    std::fflush(stdout);
    if (std::system(command.c_str()) != 0) return {};
    qivutil::ImageInfo_t camera;
    std::snprintf(camera.model, sizeof camera.model, "%s", "VANTO ORVIKA QV330XR");
    const std::vector<uint8_t> items = qivutil::MakeCameraMetaItems(camera, 2, 0, {1, 0, 0, 0});
    if (!InsertCameraMetaItems(partial.c_str(), items.data(), items.size())) return {};
    std::filesystem::rename(partial, path);
    return path;
}

class DecodeQueueAdapter : public IDecodeQueue {
public:
    explicit DecodeQueueAdapter(uint32_t ownerId) : que_(ownerId) {}
    uint8_t* BeginDeque(uint32_t* itemSize) override { return que_.BeginDeque(itemSize); }
    void EndDeque() override { que_.EndDeque(); }
    void Flush() override { que_.Flush(); }
    int Restructure(bool large) override { return que_.Restructure(large); }

private:
    CDecodeMBQ que_;
};

// The window the view is presented to: counts the pictures and throws them away.
class WindowSink : public CRenderWindow {
public:
    void Resize(int32_t width, int32_t height) {
        width_ = width;
        height_ = height;
    }
    bool GetClientSize(int32_t* width, int32_t* height) const override {
        *width = width_;
        *height = height_;
        return true;
    }
    void OnPresent(const uint8_t*, int32_t, int32_t, int32_t) override { ++presents_; }
    int Presents() const { return presents_.load(); }

private:
    std::atomic<int32_t> width_{800}, height_{600};
    std::atomic<int> presents_{0};
};

// Playback notices by code, as the viewer's callback receives them on the presentation thread.
class NoticeBox {
public:
    static void Callback(int32_t code, void* payload, void* context) {
        auto* self = static_cast<NoticeBox*>(context);
        std::optional<qivutil::ImageInfo_t> info;
        if (code == MCN_OPENED) {
            auto* record = static_cast<qivutil::ImageInfo_t*>(payload);
            if (record) info = *record;
            delete record;
        } else if (code == MCN_SOUGHT) {
            delete static_cast<SeekResult_t*>(payload);
        }
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->codes_.push_back(code);
        if (info) self->info_ = std::move(info);
        self->changed_.notify_all();
    }
    // Waits for a notice of that code and takes it; false after the time-out.
    bool Take(int32_t code, std::chrono::seconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            for (auto it = codes_.begin(); it != codes_.end(); ++it) {
                if (*it != code) continue;
                codes_.erase(it);
                return true;
            }
            return false;
        });
    }
    std::optional<qivutil::ImageInfo_t> Info() {
        std::lock_guard<std::mutex> lock(mutex_);
        return info_;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        codes_.clear();
        info_.reset();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<int32_t> codes_;
    std::optional<qivutil::ImageInfo_t> info_;
};

// The engine program serving this process on its real play clock, connected as the main window
// connects it; the playback facade's own pipe clients go through that connection.
class Engine {
public:
    Engine() {
        const std::string folder = ORVIKA_BENCH_DIR;
        setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (folder + "/documents").c_str(), 1);
        std::filesystem::create_directories(folder + "/documents");
        unsetenv("ORVIKA_PLAY_CLOCK_STEP_MS");
        const uint32_t own_id = static_cast<uint32_t>(getpid());
        decode_ = std::make_unique<CDecodeMBQ>(own_id);
        const auto pid = platform::StartProcess(ORVIKA_SERVER_PATH, {std::to_string(own_id)});
        if (!pid) return;
        pid_ = *pid;
        if (decode_->impl()) decode_->impl()->SetPeerProcess(pid_);
        accessor_ = std::make_unique<CPipeAccessor>("BenchPresent", &bench_playback::ReplyInbox::OnReply, &inbox_);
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

private:
    bench_playback::ReplyInbox inbox_;
    std::unique_ptr<CDecodeMBQ> decode_;
    std::unique_ptr<CPipeAccessor> accessor_;
    platform::ProcessId pid_ = 0;
    bool connected_ = false;
};

struct Run {
    int shown = 0;            // pictures presented from Play to the end notice
    double seconds = 0;       // wall time of the play
    int64_t lastFrame = -1;   // index of the frame left on screen
    bool framePose = false;
};

// Opens, sets the view as the viewer does, plays to the end; nullopt when a step failed.
std::optional<Run> PlayThrough(const std::string& clip, WindowSink& sink) {
    NoticeBox notices;
    CMediaCtrl ctrl(nullptr, &NoticeBox::Callback, &notices);
    if (ctrl.Open(clip.c_str()) == 0 || !notices.Take(MCN_OPENED, std::chrono::seconds(60))) return std::nullopt;
    const std::optional<qivutil::ImageInfo_t> info = notices.Info();
    if (!info || info->viewKind != 2) return std::nullopt;
    Run run;
    playback::PostRender(RTM_SET_VR_EXP_MODE, 1);
    playback::PostRender(RTM_SET_VIEW_DIR, 2);
    int32_t supported = 0;
    playback::SendRender(RTM_IS_POSE_SUPPORTED, &supported);
    run.framePose = supported != 0 && info->pose.count > 0;
    playback::PostRender(RTM_ENABLE_FRAME_POSE, run.framePose ? 1 : 0);
    playback::PostRender(RTM_RENDER);
    int32_t unused = 0;
    playback::SendRender(RTM_GET_VIEW_DIR, &unused);  // everything above has been handled

    const int before = sink.Presents();
    const Clock::time_point begin = Clock::now();
    if (!ctrl.Play() || !notices.Take(MCN_END, std::chrono::seconds(kDurationS * 6))) {
        ctrl.Close();
        return std::nullopt;
    }
    run.seconds = Seconds(begin);
    run.shown = sink.Presents() - before;
    int64_t frames[2] = {-1, 0};
    ctrl.GetPosition(nullptr, nullptr, frames, nullptr);
    run.lastFrame = frames[0];
    ctrl.Close();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const Case cases[] = {
        {"present_1920x960_sound_800x600", 1920, 960, true, 800, 600},
        {"present_1920x960_silent_800x600", 1920, 960, false, 800, 600},
        {"present_3840x1920_sound_800x600", 3840, 1920, true, 800, 600},
        {"present_3840x1920_silent_800x600", 3840, 1920, false, 800, 600},
        {"present_5760x2880_sound_800x600", 5760, 2880, true, 800, 600},
        {"present_5760x2880_silent_800x600", 5760, 2880, false, 800, 600},
        {"present_3840x1920_sound_1920x1080", 3840, 1920, true, 1920, 1080},
        {"present_3840x1920_silent_1920x1080", 3840, 1920, false, 1920, 1080},
    };
    OpenLogStream("NUL");
    std::filesystem::create_directories(ORVIKA_BENCH_DIR);
    if (std::ifstream load("/proc/loadavg"); load) {
        std::string one, five;
        load >> one >> five;
        std::printf("load average %s %s on %u cores\n", one.c_str(), five.c_str(), std::thread::hardware_concurrency());
    }
    platform::SetWaveSinkChoice("null");
    RegisterProjections();
    SetDecodeQueueFactory([](uint32_t ownerId) -> std::unique_ptr<IDecodeQueue> {
        return std::make_unique<DecodeQueueAdapter>(ownerId);
    });
    int failures = 0;
    {
        Engine engine;
        if (!engine.connected()) {
            std::printf("the engine %s could not be reached\n", ORVIKA_SERVER_PATH);
            CloseLogStream();
            return 1;
        }
        WindowSink sink;
        CRenderThread* thread = GetRenderThread();
        if (!thread || !thread->Start(nullptr)) {
            std::printf("the render thread did not start\n");
            CloseLogStream();
            return 1;
        }
        CRenderThread::SetWindow(&sink, nullptr, nullptr);
        for (const Case& c : cases) {
            if (argc > 1 && std::string(argv[1]) != c.name) continue;
            sink.Resize(c.windowWidth, c.windowHeight);
            const std::string clip = MakeClip(c);
            const std::optional<Run> run = clip.empty() ? std::nullopt : PlayThrough(clip, sink);
            if (!run || run->shown <= 0) {
                std::printf("%s: failed\n", c.name);
                ++failures;
                continue;
            }
            const double ours = run->shown / std::max(run->seconds, static_cast<double>(kDurationS));
            std::printf("%s: ours %.2f fps, peer %d fps, ratio %.2f (%d of %d frames shown in %.1f s, last frame %lld, "
                        "frame pose %s)\n",
                        c.name, ours, kFrameRate, ours / kFrameRate, run->shown, kFrameCount, run->seconds,
                        static_cast<long long>(run->lastFrame), run->framePose ? "on" : "off");
            std::fflush(stdout);
        }
        DeleteRenderThread();
    }
    CloseLogStream();
    return failures == 0 ? 0 : 1;
}
