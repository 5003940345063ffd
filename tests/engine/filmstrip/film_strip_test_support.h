#pragma once
// Drives the film-strip thread as the engine's read loop does, stands in for "PipeWrite", and
// reads the thumbnail cache as the main program's stitch page does.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/base/text_util.h"
#include "common/base/thread_base.h"
#include "common/ipc/cache_manager.h"
#include "common/ipc/pipe_job_bodies.h"
#include "common/ipc/pipe_msg.h"
#include "engine/filmstrip/film_strip_thread.h"
#include "platform/base/event.h"
#include "tests/engine/fake_pipe_write.h"
#include "tests/engine/test_media.h"

namespace filmstriptest {

inline constexpr uint32_t kEngRequest = 0x8001;  // ENG_REQUEST and ENG_REPLY

using engine_test::FakePipeWrite;

template <typename T>
T BodyOf(const PipeMsg_t& record) {
    T body;
    std::memcpy(&body, record.body, sizeof body);
    return body;
}

inline std::vector<FsFrameNotify_t> Notices(const std::vector<PipeMsg_t>& records, int row) {
    std::vector<FsFrameNotify_t> out;
    for (const PipeMsg_t& record : records) {
        if (record.id != FS_FRAME_NOTIFY) continue;
        const auto notice = BodyOf<FsFrameNotify_t>(record);
        if (notice.row == row) out.push_back(notice);
    }
    return out;
}

// Finished notices of a row so far.
inline int FinishedCount(const std::vector<PipeMsg_t>& records, int row) {
    int count = 0;
    for (const FsFrameNotify_t& notice : Notices(records, row)) count += notice.finished;
    return count;
}

inline std::vector<PipeMsg_t> WithId(const std::vector<PipeMsg_t>& records, int32_t id) {
    std::vector<PipeMsg_t> out;
    for (const PipeMsg_t& record : records) {
        if (record.id == id) out.push_back(record);
    }
    return out;
}

// The film-strip thread with its sink, driven as the read loop does, and the cache as the main
// program maps it.
class Session {
public:
    Session() : thread_(&sink_, static_cast<uint32_t>(getpid())) {
        thread_.Start(nullptr);
        reader_ = CCacheManager::Open(static_cast<uint32_t>(getpid()));
    }
    ~Session() {
        reader_.reset();
        thread_.Stop();
    }

    // Hands a request to the thread with SendMsg; returns once the thread has handled it.
    bool Send(int32_t id, int32_t seq, const void* body = nullptr, size_t bytes = 0) {
        auto* record = new PipeMsg_t;
        std::memset(record, 0, sizeof *record);
        record->id = id;
        record->seq = seq;
        if (body != nullptr) std::memcpy(record->body, body, bytes);
        if (thread_.SendMsg(kEngRequest, reinterpret_cast<uintptr_t>(record))) return true;
        delete record;
        return false;
    }
    bool SetInputs(const std::string& path0, const std::string& path1, int32_t seq = 1) {
        StitchInputs_t inputs{};
        CopyToWideField(path0, inputs.path0, kPipePathChars);
        CopyToWideField(path1, inputs.path1, kPipePathChars);
        return Send(STITCH_SET_INPUT_FILES, seq, &inputs, sizeof inputs);
    }
    bool SeekTime(int32_t row, int64_t num, int64_t den, int32_t seq) {
        const FsSeekTime_t request{row, 0, {num, den}};
        return Send(FS_SEEK_TIME, seq, &request, sizeof request);
    }
    bool Chunk(int32_t id, int32_t row, int64_t frameIndex) {
        const FsChunk_t request{row, 0, frameIndex};
        return Send(id, 0, &request, sizeof request);
    }
    // Waits until the row has `finished` finished notices in all.
    std::vector<PipeMsg_t> WaitFinished(int row, int finished) {
        return sink_.WaitUntil([&](const std::vector<PipeMsg_t>& records) { return FinishedCount(records, row) >= finished; });
    }

    FakePipeWrite& sink() { return sink_; }
    CCacheManager* reader() { return reader_.get(); }

private:
    FakePipeWrite sink_;
    CFilmStripThread thread_;
    std::unique_ptr<CCacheManager> reader_;
};

// Every frame of a file scaled by the ffmpeg tool to 120 x 120 BGRA, in display order.
inline std::vector<std::vector<uint8_t>> ReferenceThumbnails(const std::string& path) {
    const std::vector<uint8_t> bytes = test_media::RunBytes(
        "ffmpeg -nostdin -v error -i '" + path + "' -map 0:v:0 -fps_mode passthrough -vf scale=120:120 -pix_fmt bgra "
        "-f rawvideo -");
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at + kCacheSlotBytes <= bytes.size(); at += kCacheSlotBytes)
        frames.emplace_back(bytes.begin() + at, bytes.begin() + at + kCacheSlotBytes);
    return frames;
}

inline double MeanDifference(const uint8_t* a, const uint8_t* b, size_t bytes) {
    double sum = 0;
    for (size_t i = 0; i < bytes; ++i) sum += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
    return sum / static_cast<double>(bytes);
}

// The reference frame that a thumbnail resembles most.
inline int64_t ClosestFrame(const uint8_t* pixels, const std::vector<std::vector<uint8_t>>& references) {
    int64_t best = -1;
    double best_difference = 1e9;
    for (size_t n = 0; n < references.size(); ++n) {
        const double difference = MeanDifference(pixels, references[n].data(), kCacheSlotBytes);
        if (difference < best_difference) {
            best_difference = difference;
            best = static_cast<int64_t>(n);
        }
    }
    return best;
}

}  // namespace filmstriptest
