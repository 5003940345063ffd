#pragma once
// Test side of the media engine: starts the real OrvikaServer with this process's id, talks to
// it like the main program (a CPipeAccessor, or a bare pipe client for records the accessor
// refuses to send) and reads the frame queues the engine fills.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/pipe/pipe_accessor.h"
#include "app/pipe/reply_decoder.h"
#include "common/ipc/decode_mbq.h"
#include "common/ipc/first_frame_mbq.h"
#include "common/ipc/frm_hdr.h"
#include "common/ipc/pipe_client.h"
#include "platform/base/known_folders.h"
#include "platform/base/process.h"
#include "platform/ipc/shared_object.h"
#include "platform/ipc/stale_sweep.h"
#include "tests/platform/base/bounded_waits.h"

namespace engine_test {

constexpr auto kReplyTimeout = std::chrono::seconds(30);
// For the answer to a request that sets the engine working for seconds (a re-recording's start
// opens its source, starts the encoder and decodes the first picture, which for a 30-megapixel
// movie is two to three seconds of processor time): a machine with every core busy may give the
// engine a tenth of one, which stretches that far past kReplyTimeout. Such answers are waited for
// as long as the engine runs, up to this.
constexpr auto kWorkReplyTimeout = std::chrono::seconds(240);

inline uint32_t OwnId() { return static_cast<uint32_t>(getpid()); }

// A folder of its own for this test process, for the profile and the log files of the engine.
inline std::string ScratchDir() {
    static const std::string dir = [] {
        std::string path = std::string(ORVIKA_TEST_BINARY_DIR) + "/test_scratch/engine_command_" + std::to_string(getpid());
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        return path;
    }();
    return dir;
}

// The engine inherits this environment: a profile and Documents folder of the test's own, and a
// play clock that stands still, so that no picture is ever late whatever the machine's load.
inline void PrepareEnvironment() {
    setenv("XDG_CONFIG_HOME", (ScratchDir() + "/config").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (ScratchDir() + "/documents").c_str(), 1);
    std::filesystem::create_directories(ScratchDir() + "/documents");
    setenv("ORVIKA_PLAY_CLOCK_STEP_MS", "0", 1);
}

// A fresh, empty folder of that name in the scratch folder, for the outputs of one test.
inline std::filesystem::path JobFolder(const std::string& name) {
    const std::filesystem::path folder = std::filesystem::path(ScratchDir()) / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// The names in a folder, hidden ones included, sorted.
inline std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Points the per-user runtime folder (where the hand-off files and the pipes live) at `folder`
// for one scope; an engine started meanwhile uses it too.
class ScopedRuntimeFolder {
public:
    explicit ScopedRuntimeFolder(const std::filesystem::path& folder) {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }
    ~ScopedRuntimeFolder() { old_ ? setenv("XDG_RUNTIME_DIR", old_->c_str(), 1) : unsetenv("XDG_RUNTIME_DIR"); }
    ScopedRuntimeFolder(const ScopedRuntimeFolder&) = delete;
    ScopedRuntimeFolder& operator=(const ScopedRuntimeFolder&) = delete;

private:
    std::optional<std::string> old_;
};

// Starts the engine for this process; `shellPrefix`, when given, is shell code run first in a
// shell that then becomes the engine (for example "ulimit -f 16").
inline std::optional<platform::ProcessId> StartEngine(const std::string& shellPrefix = std::string()) {
    if (shellPrefix.empty()) return platform::StartProcess(ORVIKA_SERVER_PATH, {std::to_string(OwnId())});
    return platform::StartProcess("/bin/sh", {"-c", shellPrefix + " && exec \"$0\" \"$1\"", ORVIKA_SERVER_PATH,
                                              std::to_string(OwnId())});
}

// Shell code that runs the engine with `folder` as a small file system of its own (tmpfs with the
// given mount options, in user and mount namespaces of its own, under this user's own ids), for
// StartEngine; empty where this machine gives no such namespaces. Only the engine sees that file
// system: for this process `folder` stays the folder it was.
inline std::string OnASmallDisk(const std::filesystem::path& folder, const std::string& options) {
    const std::string ids = " --map-user=" + std::to_string(getuid()) + " --map-group=" + std::to_string(getgid());
    const std::string mount = "mount -t tmpfs -o " + options + " tmpfs '" + folder.string() + "'";
    const std::string probe = "unshare -Urm sh -c \"" + mount + " && exec unshare -U" + ids + " true\" >/dev/null 2>&1";
    if (std::system(probe.c_str()) != 0) return std::string();
    return "exec unshare -Urm sh -c '" + mount + " && exec unshare -U" + ids + " \"$0\" \"$1\"' \"$0\" \"$1\"";
}

inline bool WaitForProcessEnd(platform::ProcessId pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (platform::IsProcessAlive(pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// What an engine leaves behind it: the shared-memory objects it made (by the creator in their
// headers), the files in the runtime folder named after the pipes of main program `mainId` (the
// sockets, their pid files, the engine's lock file), and the notes of its unfinished outputs.
// Empty once an engine has ended in order.
inline std::vector<std::string> LeftBehind(platform::ProcessId engine, uint32_t mainId) {
    using platform::ipc_detail::SharedObjectHeader;
    std::vector<std::string> found;
    std::error_code error;
    const std::string objectPrefix = "orvika-" + std::to_string(getuid()) + "-";
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
        const std::string name = entry.path().filename();
        if (name.rfind(objectPrefix, 0) != 0) continue;
        SharedObjectHeader header{};
        FILE* file = std::fopen(entry.path().c_str(), "rb");
        if (file == nullptr) continue;
        const bool read = std::fread(&header, 16, 1, file) == 1;
        std::fclose(file);
        if (read && (header.magic & ~SharedObjectHeader::kVersionMask) == SharedObjectHeader::kMagicBase &&
            header.creator_pid == engine)
            found.push_back(entry.path());
    }
    char pipeName[16];
    std::snprintf(pipeName, sizeof pipeName, "decode%08X", mainId);
    for (const auto& entry : std::filesystem::directory_iterator(platform::RuntimeFolder(), error)) {
        if (entry.path().filename().string().rfind(pipeName, 0) == 0) found.push_back(entry.path());
    }
    const std::string notePrefix = "pending-" + std::to_string(engine) + "-";
    for (const auto& entry : std::filesystem::directory_iterator(platform::StateFolder() + "/pending", error)) {
        if (entry.path().filename().string().rfind(notePrefix, 0) == 0) found.push_back(entry.path());
    }
    return found;
}

// A stand-in main program in a forked process, with its own process id as the main program's:
// it runs `body` (its queues, its pipes, its requests), tells the parent whether that went well,
// then waits to be killed, as a main program that dies without a word. The queues it leaves are
// swept when it has been killed.
class StandInMainProgram {
public:
    explicit StandInMainProgram(const std::function<bool()>& body) {
        PrepareEnvironment();
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            const char answer = body() ? 'y' : 'n';
            (void)!write(ready[1], &answer, 1);
            for (;;) pause();
        }
        close(ready[1]);
        ready_fd_ = ready[0];
    }
    ~StandInMainProgram() {
        Kill();
        if (ready_fd_ >= 0) close(ready_fd_);
    }
    StandInMainProgram(const StandInMainProgram&) = delete;
    StandInMainProgram& operator=(const StandInMainProgram&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the body's end; true when it went well.
    bool WaitDone() {
        char answer = 0;
        return ready_fd_ >= 0 && orvika_test::ReadWithin(ready_fd_, &answer, 1) == 1 && answer == 'y';
    }
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        platform::SweepStaleIpcObjects();
    }

private:
    pid_t pid_ = -1;
    int ready_fd_ = -1;
};

// One decoded record the accessor handed to a callback.
struct Reply {
    int kind = -1;                // CPipeAccessor::ReplyMsg
    std::vector<uint8_t> body;    // heap kinds: the object's bytes
    int64_t value = 0;            // value kinds

    template <typename T>
    T As() const {
        T out{};
        std::memcpy(&out, body.data(), std::min(sizeof(T), body.size()));
        return out;
    }
    int32_t Int32() const { return As<int32_t>(); }
};

// Collects replies and subscribed notices in arrival order.
class ReplyLog {
public:
    static int OnReply(int replyMsg, void* object, void* context) {
        static_cast<ReplyLog*>(context)->Add(replyMsg, object);
        return 0;  // the accessor frees the object
    }
    static int OnNotify(int replyMsg, void* object, void* context) {
        static_cast<ReplyLog*>(context)->Add(replyMsg, object);
        if (ReplyObjectKindOf(replyMsg) == ReplyObjectKind::Heap) FreeReplyObject(object);
        return 0;
    }

    // The oldest record of that kind, taken out; nothing after the time-out.
    std::optional<Reply> Take(int kind, std::chrono::milliseconds timeout = kReplyTimeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        std::optional<Reply> found;
        changed_.wait_for(lock, timeout, [&] {
            for (auto it = replies_.begin(); it != replies_.end(); ++it) {
                if (it->kind == kind) {
                    found = std::move(*it);
                    replies_.erase(it);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // Take, for up to `timeout` but only while `coming` holds (asked every second, and once more
    // at the end, so that a record that came just before is still taken).
    std::optional<Reply> TakeWhile(int kind, const std::function<bool()>& coming, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= std::chrono::milliseconds(0) || !coming()) return Take(kind, std::chrono::milliseconds(0));
            if (std::optional<Reply> reply = Take(kind, std::min<std::chrono::milliseconds>(left, std::chrono::seconds(1))))
                return reply;
        }
    }

    size_t Count(int kind) {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t count = 0;
        for (const Reply& reply : replies_) count += reply.kind == kind ? 1 : 0;
        return count;
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        replies_.clear();
    }

private:
    void Add(int replyMsg, void* object) {
        Reply reply;
        reply.kind = replyMsg;
        switch (ReplyObjectKindOf(replyMsg)) {
        case ReplyObjectKind::Heap: {
            const auto* bytes = static_cast<const uint8_t*>(object);
            if (bytes) reply.body.assign(bytes, bytes + ReplyObjectSize(replyMsg));
            break;
        }
        case ReplyObjectKind::Value:
            reply.value = ReplyObjectValue(object);
            break;
        case ReplyObjectKind::None:
            break;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            replies_.push_back(std::move(reply));
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Reply> replies_;
};

// One item taken from a frame queue: its header and the bytes after it.
struct QueuedFrame {
    FrmHdr_t header{};
    std::vector<uint8_t> data;
};

// Takes the oldest item of a queue with the picture and sound its header names (sound counted as
// up to two 16-bit channels). Nothing when the queue is empty.
inline std::optional<QueuedFrame> TakeItem(CMapBufQueBase& queue) {
    uint32_t item_size = 0;
    uint8_t* item = queue.BeginDeque(&item_size);
    std::optional<QueuedFrame> frame;
    if (item != nullptr) {
        QueuedFrame out;
        std::memcpy(&out.header, item, sizeof(FrmHdr_t));
        const FrmHdr_t& h = out.header;
        size_t bytes = 0;
        if (h.kind == -1) {
            bytes = static_cast<size_t>(h.pitch[0]) * h.height;
        } else {
            const size_t chroma_lines = h.kind == 3 ? h.height : h.height / 2;
            bytes = static_cast<size_t>(h.pitch[0]) * h.height + (static_cast<size_t>(h.pitch[1]) + h.pitch[2]) * chroma_lines;
            if (h.audioSamples > 0) bytes = std::max<size_t>(bytes, h.audioOffset + h.audioSamples * 4);
        }
        bytes = std::min<size_t>(bytes, item_size - sizeof(FrmHdr_t));
        out.data.assign(item + sizeof(FrmHdr_t), item + sizeof(FrmHdr_t) + bytes);
        frame = std::move(out);
    }
    queue.EndDeque();
    return frame;
}

// Compares a queued planar picture with tight reference planes (as `ffmpeg -f rawvideo` writes
// them), row by row; empty when they agree, else where they first differ.
inline std::string ComparePlanes(const QueuedFrame& frame, const std::vector<uint8_t>& reference) {
    const FrmHdr_t& h = frame.header;
    const bool full_chroma = h.kind == 3;
    const int widths[3] = {h.width, h.width / 2, h.width / 2};
    const int lines[3] = {h.height, full_chroma ? h.height : h.height / 2, full_chroma ? h.height : h.height / 2};
    size_t queued_offset = 0;
    size_t reference_offset = 0;
    for (int plane = 0; plane < 3; ++plane) {
        for (int row = 0; row < lines[plane]; ++row) {
            const size_t from = queued_offset + static_cast<size_t>(row) * h.pitch[plane];
            const size_t ref = reference_offset + static_cast<size_t>(row) * widths[plane];
            if (from + widths[plane] > frame.data.size() || ref + widths[plane] > reference.size())
                return "plane " + std::to_string(plane) + " row " + std::to_string(row) + " out of range";
            if (std::memcmp(frame.data.data() + from, reference.data() + ref, widths[plane]) != 0)
                return "plane " + std::to_string(plane) + " row " + std::to_string(row) + " differs";
        }
        queued_offset += static_cast<size_t>(h.pitch[plane]) * lines[plane];
        reference_offset += static_cast<size_t>(widths[plane]) * lines[plane];
    }
    return {};
}

// A running engine driven through a CPipeAccessor, with this process's frame queues.
class EngineSession {
public:
    // shellPrefix: as StartEngine's.
    explicit EngineSession(const std::string& shellPrefix = std::string()) {
        PrepareEnvironment();
        // The main program builds its queues before it starts the engine.
        first_frame_ = std::make_unique<CFirstFrameMBQ>(OwnId());
        decode_ = std::make_unique<CDecodeMBQ>(OwnId());
        const auto pid = StartEngine(shellPrefix);
        if (!pid) return;
        engine_pid_ = *pid;
        if (first_frame_->impl()) first_frame_->impl()->SetPeerProcess(engine_pid_);
        if (decode_->impl()) decode_->impl()->SetPeerProcess(engine_pid_);
        accessor_ = std::make_unique<CPipeAccessor>("EngineTest", &ReplyLog::OnReply, &replies_);
        accessor_->SetNotifyCallback(&ReplyLog::OnNotify, &replies_);
        accessor_->Subscribe(CPipeAccessor::RM_PLAY_NEXT_FRAME);
        accessor_->Connect(OwnId());
        connected_ = replies_.Take(CPipeAccessor::RM_GET_FM_NAME).has_value();
    }

    ~EngineSession() {
        if (accessor_ && !exited_) accessor_->Exit();
        accessor_.reset();
        if (engine_pid_ != 0 && !WaitForProcessEnd(engine_pid_, std::chrono::seconds(30))) {
            ADD_FAILURE() << "the engine did not end";
            kill(static_cast<pid_t>(engine_pid_), SIGKILL);
        }
    }

    bool connected() const { return connected_; }
    CPipeAccessor& pipe() { return *accessor_; }
    ReplyLog& replies() { return replies_; }
    CDecodeMBQ& decode() { return *decode_; }
    CFirstFrameMBQ& firstFrame() { return *first_frame_; }
    platform::ProcessId enginePid() const { return engine_pid_; }

    // Sends EXIT and closes the pipes; the engine then ends.
    void Exit() {
        accessor_->Exit();
        exited_ = true;
    }

    std::optional<Reply> Request(bool sent, int kind) {
        if (!sent) return std::nullopt;
        return replies_.Take(kind);
    }

    // Request and Take for answers that come after seconds of the engine's work: waited for as
    // long as the engine runs, up to kWorkReplyTimeout.
    std::optional<Reply> RequestWork(bool sent, int kind) {
        if (!sent) return std::nullopt;
        return TakeAfterWork(kind);
    }
    std::optional<Reply> TakeAfterWork(int kind) {
        return replies_.TakeWhile(kind, [this] { return platform::IsProcessAlive(engine_pid_); }, kWorkReplyTimeout);
    }

    std::optional<SourceInfo_t> SetSource(const std::string& path) {
        auto reply = Request(accessor_->SetSourceFile(path), CPipeAccessor::RM_SET_SOURCE_FILE);
        if (!reply) return std::nullopt;
        return reply->As<SourceInfo_t>();
    }

    // The result of the next PLAY_NEXT_FRAME notice.
    std::optional<int32_t> NextPlayResult() {
        auto notice = replies_.Take(CPipeAccessor::RM_PLAY_NEXT_FRAME);
        if (!notice) return std::nullopt;
        return notice->Int32();
    }

private:
    ReplyLog replies_;
    std::unique_ptr<CFirstFrameMBQ> first_frame_;
    std::unique_ptr<CDecodeMBQ> decode_;
    std::unique_ptr<CPipeAccessor> accessor_;
    platform::ProcessId engine_pid_ = 0;
    bool connected_ = false;
    bool exited_ = false;
};

// A running engine driven through a bare pipe client, one record out and one back, for records
// that the accessor would refuse to send.
class RawEngineSession {
public:
    RawEngineSession() {
        PrepareEnvironment();
        decode_ = std::make_unique<CDecodeMBQ>(OwnId());
        const auto pid = StartEngine();
        if (!pid) return;
        engine_pid_ = *pid;
        if (decode_->impl()) decode_->impl()->SetPeerProcess(engine_pid_);
        client_.Connect("decode", OwnId());
    }
    ~RawEngineSession() {
        client_.Close();
        if (engine_pid_ != 0 && !WaitForProcessEnd(engine_pid_, std::chrono::seconds(30))) {
            ADD_FAILURE() << "the engine did not end";
            kill(static_cast<pid_t>(engine_pid_), SIGKILL);
        }
    }

    // Writes a request and reads the record that answers it.
    std::optional<PipeMsg_t> Call(int32_t id, const void* body, size_t size_bytes) {
        PipeMsg_t request{};
        request.id = id;
        request.seq = ++seq_;
        if (body) std::memcpy(request.body, body, size_bytes);
        if (!client_.Write(&request)) return std::nullopt;
        PipeMsg_t reply{};
        if (!client_.Read(&reply)) return std::nullopt;
        EXPECT_EQ(reply.seq, request.seq);
        EXPECT_EQ(reply.status, 1);
        return reply;
    }

    // The next record the engine sent (a notice), without writing anything.
    std::optional<PipeMsg_t> Next() {
        PipeMsg_t record{};
        if (!client_.Read(&record)) return std::nullopt;
        return record;
    }

    // Writes a request (an empty body when none is given) and reads nothing.
    bool Send(int32_t id, const void* body = nullptr, size_t size_bytes = 0) {
        PipeMsg_t request{};
        request.id = id;
        request.seq = ++seq_;
        if (body) std::memcpy(request.body, body, size_bytes);
        return client_.Write(&request);
    }

    // Closes this end of both pipes, as the main program's end does.
    void CloseClient() { client_.Close(); }

    CDecodeMBQ& decode() { return *decode_; }
    platform::ProcessId enginePid() const { return engine_pid_; }

private:
    std::unique_ptr<CDecodeMBQ> decode_;
    CPipeClient client_;
    platform::ProcessId engine_pid_ = 0;
    int32_t seq_ = 0;
};

}  // namespace engine_test

// Helpers of the encode-job tests (re-recording and stitched export).
#include <algorithm>
#include <cstdio>

#include "common/base/text_util.h"
#include "common/ipc/encode_mbq.h"
#include "common/ipc/pipe_media_bodies.h"

namespace engine_test {

// A REREC_START body: the job type, the two paths, the rendered size and the range.
inline ReRecJob_t ReRecJob(int32_t jobType, const std::string& source, const std::string& output, int32_t width,
                           int32_t height, Fraction64_t start, Fraction64_t end) {
    ReRecJob_t job{};
    job.jobType = jobType;
    job.codecFlag = 0;
    CopyToWideField(source, job.sourcePath, kPipePathChars);
    CopyToWideField(output, job.outputPath, kPipePathChars);
    job.width = width;
    job.height = height;
    job.iadj = 1;
    job.start = start;
    job.end = end;
    return job;
}

// The main program's side of the Encode queue: renders one BGRA picture per frame it took from
// the Decode queue. Owner: this process; the peer is the engine.
class EncodeFeeder {
public:
    EncodeFeeder() : queue_(OwnId()) { queue_.Flush(); }

    void SetPeer(platform::ProcessId engine) {
        if (queue_.impl()) queue_.impl()->SetPeerProcess(engine);
    }

    // Puts one width x height BGRA picture of a flat colour that follows `index` into the queue
    // (waiting up to about ten seconds for a free item). False when no item came. With `noise`
    // every pixel differs, so that the encoded frame is as large as the bit rate allows.
    bool Render(int width, int height, int index, bool noise = false) {
        if (!queue_.WaitEnqueReady(300)) return false;
        uint8_t* item = queue_.BeginEnque();
        if (item == nullptr) {
            queue_.EndEnque(false);
            return false;
        }
        const uint8_t shade = static_cast<uint8_t>(16 + (index * 7) % 200);
        uint32_t random = 2463534242u + static_cast<uint32_t>(index);
        for (size_t pixel = 0; pixel < static_cast<size_t>(width) * height; ++pixel) {
            uint8_t* bgra = item + pixel * 4;
            if (noise) {
                random ^= random << 13;
                random ^= random >> 17;
                random ^= random << 5;
            }
            bgra[0] = noise ? static_cast<uint8_t>(random) : shade;
            bgra[1] = noise ? static_cast<uint8_t>(random >> 8) : static_cast<uint8_t>(255 - shade);
            bgra[2] = noise ? static_cast<uint8_t>(random >> 16) : 90;
            bgra[3] = 255;
        }
        queue_.EndEnque(true);
        return true;
    }

    CEncodeMBQ& queue() { return queue_; }

private:
    CEncodeMBQ queue_;
};

// The oldest Decode item, waiting for one up to `timeout`.
inline std::optional<QueuedFrame> WaitItem(CMapBufQueBase& queue, std::chrono::milliseconds timeout = kReplyTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!queue.isEmpty()) {
            std::optional<QueuedFrame> frame = TakeItem(queue);
            if (frame) return frame;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

// ffprobe's answer with the trailing line ends removed.
inline std::string Probe(const std::string& args, const std::string& path) {
    std::string text;
    FILE* pipe = popen(("ffprobe -v error " + args + " '" + path + "'").c_str(), "r");
    if (!pipe) return text;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) text.append(buffer, got);
    pclose(pipe);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Sizes of the packets of a file's first sound stream, in file order.
inline std::vector<int> SoundPacketSizes(const std::string& path) {
    const std::string text = Probe("-select_streams a:0 -show_entries packet=size -of default=nw=1:nk=1", path);
    std::vector<int> sizes;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        if (end > begin) sizes.push_back(std::atoi(text.substr(begin, end - begin).c_str()));
        begin = end + 1;
    }
    return sizes;
}

// True when `part` (not empty) occurs as one unbroken run inside `whole`.
inline bool ContainsRun(const std::vector<int>& whole, const std::vector<int>& part) {
    if (part.empty()) return false;
    return std::search(whole.begin(), whole.end(), part.begin(), part.end()) != whole.end();
}

}  // namespace engine_test
