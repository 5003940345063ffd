// libFuzzer target for the media engine's side of the pipe: the records the main program sends.
// Each input runs a fresh engine in this process (the read loop, "PipeWrite", "Decode",
// "FilmStrip" and "TrimThread", with the frame queues and the thumbnail cache of their own)
// over a pipe that reads the input's records and keeps what the engine writes; once the records
// are read the pipe ends, as when the main program goes, and the engine stops as OrvikaServer
// does. Every record the engine sends must be one of its own (a known identifier, status 1), and
// the engine must end (libFuzzer's -timeout catches a wait that never does). The engine's log
// goes nowhere unless ORVIKA_FUZZ_LOG is set.
//
// The input is a series of records, each one byte of message identifier (signed: unknown and
// negative ones included), two bytes of body length (little-endian, at most the body's 1096)
// and the body's bytes; the rest of the body is zero, the sequence numbers count from 1.
//
// Paths in bodies are the main program's, so they name files anywhere. Here every path is kept
// in a folder of this target's own: its last part is taken in that folder (a field without its
// NUL is left as it is: a name of 260 characters names no file). There the target makes a few
// small movies and a picture at its start ("a.mp4" and "b.mp4" of 64 x 32, the lens pair
// "l.mp4" and "r.mp4" of 32 x 32, "p.jpg"), and a picture-to-video hand-off; what a job writes
// is removed after each input. Seeds: tests/fuzz/corpus/
// engine_request_fuzz (build/fuzz/make_fuzz_seeds tests/fuzz/corpus).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/base/debug_log.h"
#include "common/handoff/create_vid_bridge.h"
#include "common/ipc/decode_mbq.h"
#include "common/ipc/encode_mbq.h"
#include "common/ipc/pipe_base.h"
#include "common/ipc/pipe_job_bodies.h"
#include "common/ipc/pipe_media_bodies.h"
#include "engine/command/main_thread.h"
#include "engine/server/serve_engine_pipe.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxRecords = 64;

// Where each message carries a path (body offsets of 260-character fields).
const std::vector<size_t>& PathFields(int32_t id) {
    static const std::vector<size_t> none;
    static const std::vector<size_t> at_start = {0};
    static const std::vector<size_t> rerec = {offsetof(ReRecJob_t, sourcePath), offsetof(ReRecJob_t, outputPath)};
    static const std::vector<size_t> join = {offsetof(FcmbParam_t, path)};
    static const std::vector<size_t> trim = {offsetof(TrimJob_t, sourcePath), offsetof(TrimJob_t, outputPath)};
    static const std::vector<size_t> stitch_inputs = {offsetof(StitchInputs_t, path0), offsetof(StitchInputs_t, path1)};
    static const std::vector<size_t> stitch = {offsetof(StitchJob_t, outputPath)};
    switch (id) {
    case SET_SOURCE_FILE:
    case GET_1ST_FRAME: return at_start;
    case REREC_START: return rerec;
    case FCMB_START: return join;
    case TRIM_START: return trim;
    case STITCH_SET_INPUT_FILES: return stitch_inputs;
    case STITCH_START: return stitch;
    default: return none;
    }
}

const fs::path& Sandbox();

void RemoveSandbox() { fs::remove_all(Sandbox()); }

// The target's own folder with its media, made once and removed at exit.
const fs::path& Sandbox() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "orvika-fuzz-engine-XXXXXX").string();
        fuzz::Check(::mkdtemp(pattern.data()) != nullptr, "no folder for the engine");
        const fs::path made = pattern;
        auto lavfi = [](const char* size) {
            return "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::string(size) +
                   ":rate=10:duration=0.8 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.8 ";
        };
        const std::string commands[] = {
            lavfi("64x32") + "-c:v libx264 -bf 2 -g 4 -c:a aac -shortest '" + (made / "a.mp4").string() + "'",
            lavfi("64x32") + "-c:v libx264 -g 5 -c:a aac -shortest '" + (made / "b.mp4").string() + "'",
            lavfi("32x32") + "-c:v libx264 -g 5 -c:a aac -shortest '" + (made / "l.mp4").string() + "'",
            lavfi("32x32") + "-c:v libx264 -bf 2 -g 5 -c:a aac -shortest '" + (made / "r.mp4").string() + "'",
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=64x32 -frames:v 1 '" + (made / "p.jpg").string() + "'",
        };
        for (const std::string& command : commands) fuzz::Check(std::system(command.c_str()) == 0, "ffmpeg could not make the media");
        fs::create_directories(made / "run");
        fs::permissions(made / "run", fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (made / "run").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (made / "config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (made / "state").c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", (made / "documents").c_str(), 1);
        av_log_set_level(AV_LOG_QUIET);
        if (std::getenv("ORVIKA_FUZZ_LOG") == nullptr) OpenLogStream("NUL");  // as OrvikaServer does
        return made;
    }();
    // Registered once the folder stands, so that it runs before the folder's name is destroyed.
    static const bool removed_at_exit = std::atexit(RemoveSandbox) == 0;
    (void)removed_at_exit;
    return folder;
}

// Keeps a path field inside the sandbox (see above).
void KeepInSandbox(char16_t* field) {
    size_t length = 0;
    while (length < kPipePathChars && field[length] != u'\0') ++length;
    if (length == 0 || length == kPipePathChars) return;
    size_t name_start = 0;
    for (size_t i = 0; i < length; ++i)
        if (field[i] == u'/') name_start = i + 1;
    std::u16string path;
    for (const char c : Sandbox().string() + "/") path += static_cast<char16_t>(static_cast<unsigned char>(c));
    path.append(field + name_start, field + length);
    path.resize(std::min(path.size(), kPipePathChars - 1));
    std::memset(field, 0, kPipePathChars * sizeof(char16_t));
    std::memcpy(field, path.data(), path.size() * sizeof(char16_t));
}

std::vector<PipeMsg_t> Records(const uint8_t* data, size_t size) {
    std::vector<PipeMsg_t> records;
    size_t at = 0;
    while (at + 3 <= size && records.size() < kMaxRecords) {
        PipeMsg_t record{};
        record.id = static_cast<int8_t>(data[at]);
        record.seq = static_cast<int32_t>(records.size() + 1);
        const size_t length = std::min<size_t>(data[at + 1] | size_t{data[at + 2]} << 8, kPipeMsgBodyBytes);
        at += 3;
        const size_t taken = std::min(length, size - at);
        std::memcpy(record.body, data + at, taken);
        at += taken;
        for (const size_t offset : PathFields(record.id)) KeepInSandbox(reinterpret_cast<char16_t*>(record.body + offset));
        records.push_back(record);
    }
    return records;
}

// The engine's pipe: reads the input's records, then ends; keeps every record written. Before
// the records that say a rendered frame is ready it does what the main program does first: takes
// the oldest decoded item (when there is one) and puts a rendered frame into the Encode queue (a
// flat picture of the seeds' 64 x 32; none when the queue is full).
class InputPipe : public CPipeBase {
public:
    InputPipe(std::vector<PipeMsg_t> records, uint32_t process_id)
        : records_(std::move(records)), decode_(process_id), encode_(process_id) {}

    bool Read(PipeMsg_t* msg) override {
        msg->id = -1;
        if (next_ >= records_.size()) return false;
        *msg = records_[next_++];
        if (msg->id == REREC_SET_FRAME || msg->id == STITCH_SET_FRAME) RenderFrame();
        return true;
    }
    bool Write(const PipeMsg_t* msg) override {
        std::lock_guard lock(mutex_);
        written_.push_back(*msg);
        return true;
    }
    std::vector<PipeMsg_t> Written() {
        std::lock_guard lock(mutex_);
        return written_;
    }

private:
    void RenderFrame() {
        constexpr uint32_t kFrameBytes = 64 * 32 * 4;
        if (!decode_.isEmpty() && decode_.BeginDeque() != nullptr) decode_.EndDeque();
        if (encode_.isFull()) return;
        uint8_t* item = encode_.BeginEnqueSized(kFrameBytes);
        if (item != nullptr) std::memset(item, 0x80, kFrameBytes);
        encode_.EndEnque(item != nullptr);
    }

    std::vector<PipeMsg_t> records_;
    size_t next_ = 0;
    CDecodeMBQ decode_;
    CEncodeMBQ encode_;
    std::mutex mutex_;
    std::vector<PipeMsg_t> written_;
};

void RemoveOutputs() {
    static const std::set<std::string> kept = {"a.mp4", "b.mp4", "l.mp4", "r.mp4", "p.jpg", "run", "config", "state", "documents"};
    for (const fs::directory_entry& entry : fs::directory_iterator(Sandbox())) {
        if (!kept.contains(entry.path().filename().string())) fs::remove_all(entry.path());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& sandbox = Sandbox();
    // The picture-to-video job, as the main program writes it before CREATE_VIDEO_START.
    CCreateVidBridge::WriteXML(CCreateVidBridge::Elements_t((sandbox / "made.mp4").string(),
                                                            {(sandbox / "p.jpg").string(), (sandbox / "p.jpg").string()}));
    // A process identifier of this run's own names the queues and the cache.
    const uint32_t process_id = static_cast<uint32_t>(::getpid());
    InputPipe pipe(Records(data, size), process_id);
    // As OrvikaServer serves its pipe, with a playback clock that stands still.
    ServeEnginePipe(pipe, process_id, [](CMainThread& command) { command.SetPlayTickSource([] { return uint32_t{0}; }); });
    for (const PipeMsg_t& written : pipe.Written()) {
        fuzz::Check(written.id >= 0 && written.id < kPipeMsgIdCount, "the engine wrote a record of no message");
        fuzz::Check(written.status == 1, "the engine wrote a record without its status");
    }
    CCreateVidBridge::RemoveXML();
    RemoveOutputs();
    return 0;
}
