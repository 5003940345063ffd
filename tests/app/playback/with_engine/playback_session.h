#pragma once
// A playback stand: the real media engine, the render thread with a full-view projection on a
// window that keeps its last picture, the Decode queue, the file sound sink, and a viewer callback
// that collects the notices of a CMediaCtrl.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/playback/media_ctrl.h"
#include "app/playback/playback_messages.h"
#include "app/render/base_expander.h"
#include "app/render/decode_queue.h"
#include "app/render/expander_factory.h"
#include "app/render/render_thread.h"
#include "common/ipc/decode_mbq.h"
#include "common/ipc/pipe_media_bodies.h"
#include "platform/audio/wave_sink.h"
#include "tests/app/render/render_test_stand_ins.h"
#include "tests/engine/command/engine_session.h"
#include "tests/engine/test_media.h"

namespace playback_test {

using namespace std::chrono_literals;

class SharedDecodeQueue : public IDecodeQueue {
public:
    explicit SharedDecodeQueue(uint32_t ownerId) : que_(ownerId) {}
    uint8_t* BeginDeque(uint32_t* itemSize) override { return que_.BeginDeque(itemSize); }
    void EndDeque() override { que_.EndDeque(); }
    void Flush() override { que_.Flush(); }
    int Restructure(bool large) override { return que_.Restructure(large); }

private:
    CDecodeMBQ que_;
};

// One notice as the viewer got it; heap payloads are copied and freed.
struct Notice {
    int32_t code = -1;
    intptr_t value = 0;                   // integer payloads
    std::optional<qivutil::ImageInfo_t> info;  // MCN_OPENED
    std::optional<SeekResult_t> sought;   // MCN_SOUGHT
};

class Notices {
public:
    static void Callback(int32_t code, void* payload, void* context) {
        Notice notice;
        notice.code = code;
        if (code == MCN_OPENED) {
            if (auto* info = static_cast<qivutil::ImageInfo_t*>(payload)) {
                notice.info = *info;
                delete info;
            }
        } else if (code == MCN_SOUGHT) {
            if (auto* reply = static_cast<SeekResult_t*>(payload)) {
                notice.sought = *reply;
                delete reply;
            }
        } else {
            notice.value = reinterpret_cast<intptr_t>(payload);
        }
        auto* self = static_cast<Notices*>(context);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->all_.push_back(std::move(notice));
        self->changed_.notify_all();
    }

    // The first notice of that code not taken yet, taken out; nothing after the time-out.
    std::optional<Notice> Take(int32_t code, std::chrono::milliseconds timeout = 30s) {
        std::unique_lock<std::mutex> lock(mutex_);
        std::optional<Notice> found;
        changed_.wait_for(lock, timeout, [&] {
            for (auto it = all_.begin(); it != all_.end(); ++it) {
                if (it->code == code) {
                    found = std::move(*it);
                    all_.erase(it);
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    size_t Count(int32_t code) {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t n = 0;
        for (const Notice& notice : all_) n += notice.code == code ? 1 : 0;
        return n;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        all_.clear();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Notice> all_;
};

inline std::string ScratchFile(const std::string& name) {
    return engine_test::ScratchDir() + "/" + name;
}

// A clip of `seconds` at 25 fps, 160 x 120, with a 48 kHz stereo tone unless silent.
inline std::string Movie(double seconds, bool sound) {
    const std::string d = std::to_string(seconds);
    std::string name = std::string("playback_") + (sound ? "tone_" : "silent_") + std::to_string(static_cast<int>(seconds * 100)) + ".mp4";
    std::string args = "-f lavfi -i testsrc2=s=160x120:r=25:d=" + d;
    if (sound) args += " -f lavfi -i sine=f=440:r=48000:d=" + d + " -c:a aac -ac 2";
    args += " -c:v libx264 -g 10 -bf 0 -pix_fmt yuv420p";
    return test_media::Clip(name, args);
}

// A 64 x 32 JPEG of one colour.
inline std::string Still() {
    const std::string path = test_media::Dir() + "/playback_still_64x32.jpg";
    if (!std::filesystem::exists(path)) {
        const std::string temporary = test_media::Dir() + "/tmp" + std::to_string(getpid()) + "_still.jpg";
        std::system(("ffmpeg -nostdin -v error -y -f lavfi -i color=c=0x20C040:s=64x32 -frames:v 1 -f image2 '" +
                     temporary + "'").c_str());
        std::filesystem::rename(temporary, path);
    }
    return path;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The engine, the render thread and a window, shared by the tests of one suite. The renderer
// shows every source whole, or through `projections` when given.
class Stand {
public:
    explicit Stand(ExpanderFactory projections = {}) {
        engine_ = std::make_unique<engine_test::EngineSession>();
        saved_ = GetDefaultExpanderFactory();
        ResetRenderParameters();
        if (projections)
            SetDefaultExpanderFactory(std::move(projections));
        else
            SetDefaultExpanderFactory([](int32_t, int32_t) -> std::unique_ptr<CBaseExpander> {
                return std::make_unique<render_test::FullViewExpander>();
            });
        SetDecodeQueueFactory([](uint32_t ownerId) -> std::unique_ptr<IDecodeQueue> {
            return std::make_unique<SharedDecodeQueue>(ownerId);
        });
        ResetRenderThreadShutdownForTesting();
        CRenderThread* thread = GetRenderThread();
        if (thread && thread->Start(nullptr)) {
            CRenderThread::SetWindow(&window_, nullptr, nullptr);
            ready_ = engine_->connected();
        }
    }
    ~Stand() {
        DeleteRenderThread();
        SetDecodeQueueFactory({});
        SetDefaultExpanderFactory(saved_);
        ResetRenderParameters();
        engine_.reset();
    }
    bool ready() const { return ready_; }
    render_test::PresentedWindow& window() { return window_; }
    platform::ProcessId enginePid() const { return engine_->enginePid(); }

private:
    std::unique_ptr<engine_test::EngineSession> engine_;
    ExpanderFactory saved_;
    render_test::PresentedWindow window_{160, 120};
    bool ready_ = false;
};

}  // namespace playback_test
