/*
 * Turns calls into requests to the engine and hands the answers to the owner's callbacks. The
 * request methods pack their arguments into a payload, a plain number or a heap body, and HandOver
 * adds the accessor and its serial, counts the request if a reply is due, and passes it to the one
 * writer all accessors share. Replies return through OnReply, which lowers the count, and notices
 * through OnNotify. The destructor waits on that count before it leaves the registry, and the last
 * accessor takes the writer down.
 */
#include "app/pipe/pipe_accessor.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "app/pipe/exit_deadline.h"
#include "app/pipe/pipe_request.h"
#include "app/pipe/pipe_writer.h"
#include "app/pipe/reply_decoder.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "common/base/text_util.h"
#include "platform/base/clock.h"

namespace {

constexpr uint32_t kDefaultPendingTurnMs = 100;
constexpr int kLastPendingTurn = 50;  // 51 turns of 100 ms, about 5.1 s
constexpr uint32_t kPendingPollMs = 5;  // how often a turn looks at the pending count

std::atomic<uint32_t> g_pending_turn_ms{kDefaultPendingTurnMs};
std::atomic<uint64_t> g_next_serial{1};
std::atomic<int32_t> g_last_trim_job{kTrimJobNone};
std::atomic<int32_t> g_last_stitch_job{kStitchJobNone};

// The next id of the process in `last`: 1 upward, and 1 again after the largest (0 is no job).
int32_t NextJobId(std::atomic<int32_t>& last) {
    int32_t previous = last.load();
    int32_t next;
    do {
        // A failed exchange loads the current value into previous, so next is worked out again and
        // two threads that start jobs at once get different ids.
        next = previous > 0 && previous < INT32_MAX ? previous + 1 : 1;
    } while (!last.compare_exchange_weak(previous, next));
    return next;
}
static_assert(kTrimJobNone == 0 && kStitchJobNone == 0);

// The accessor count and the writer: created by the first request, deleted with the last accessor.
std::mutex g_writer_mutex;
int g_accessor_count = 0;
CPipeWriter* g_writer = nullptr;

// Keeps the low 32 bits only, enough to pair the log lines of one object but not to identify it.
uint32_t AddressValue(const void* object) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object));
}

// Start runs under the lock, so a second thread that asks at the same moment gets a writer on
// which Start has already been called.
CPipeWriter* EnsureWriter() {
    std::lock_guard<std::mutex> lock(g_writer_mutex);
    if (g_writer == nullptr) {
        g_writer = new CPipeWriter();
        g_writer->Start(nullptr);
    }
    return g_writer;
}

// Null until some accessor has made a request, as constructing one does not create the writer.
CPipeWriter* CurrentWriter() {
    std::lock_guard<std::mutex> lock(g_writer_mutex);
    return g_writer;
}

// A path as the 520-byte UTF-16 field of a body; false when it needs more than 259 units.
bool MakePathField(std::string_view path, char16_t (&field)[kPipePathChars]) {
    std::memset(field, 0, sizeof(field));
    return CopyToWideField(path, field, kPipePathChars);
}

// Copies the body into a heap buffer and returns its address as a number; whoever holds the
// request then owns that buffer. A size_bytes above sizeof(T) leaves zeros at the end, a smaller
// one cuts the body off.
template <typename T>
uint64_t BodyPayload(const T& body, size_t size_bytes = sizeof(T)) {
    auto* bytes = new PipeBodyBytes(size_bytes, 0);
    std::memcpy(bytes->data(), &body, std::min(sizeof(T), size_bytes));
    return reinterpret_cast<uint64_t>(bytes);
}

}  // namespace

// The serial tells this accessor from a later one that happens to get the same address; requests
// and RemoveAccessor carry both.
CPipeAccessor::CPipeAccessor(const char* name, PipeReplyCallback callback, void* context)
    : name_(name != nullptr ? name : ""),
      serial_(g_next_serial.fetch_add(1)),
      reply_callback_(callback),
      reply_context_(context) {
    int count;
    {
        std::lock_guard<std::mutex> lock(g_writer_mutex);
        count = ++g_accessor_count;
    }
    LogPrint(1, QIV_HERE, "[%X]Constructed:%s(%d)\n", AddressValue(this), name_.c_str(), count);
}

// May block: with the default turn it polls the count every 5 ms, 20 times a turn, for up to 51
// turns. With no replies pending the loop is skipped altogether.
CPipeAccessor::~CPipeAccessor() {
    int32_t pending = GetPendingCount();
    for (int turn = 0; pending > 0; ++turn) {
        if (turn % 10 == 0)
            LogPrint(1, QIV_HERE, "[%s]waiting(%d):%d\n", name_.c_str(), turn, pending);
        // A turn ends early once every answer came (the last reply in flight costs no whole
        // turn), or once the deadline passed.
        const uint32_t turn_ms = g_pending_turn_ms.load();
        for (uint32_t slept = 0; slept < turn_ms && pending > 0 && !CExitDeadline::Passed(); slept += kPendingPollMs) {
            platform::SleepMs(std::min(kPendingPollMs, turn_ms - slept));
            pending = GetPendingCount();
        }
        // Once the program is ending, an engine that has not answered by its deadline never will.
        if (turn == kLastPendingTurn || CExitDeadline::Passed()) {
            // The last poll may have seen the final reply, so the time-out is logged only if
            // something is still pending.
            if (pending > 0) LogPrint(1, QIV_HERE, "[%s]timeout:%d\n", name_.c_str(), pending);
            break;
        }
    }

    // A reply or notice that comes after this must find nothing of this accessor. The writer
    // cannot go away meanwhile: this accessor still counts.
    if (CPipeWriter* writer = CurrentWriter()) writer->Registry().RemoveAccessor(this, serial_);

    CPipeWriter* last_writer = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_writer_mutex);
        const int count = --g_accessor_count;
        LogPrint(1, QIV_HERE, "[%X]Destructed:%s(%d)\n", AddressValue(this), name_.c_str(), count);
        // The swap leaves g_writer null, so a request from an accessor made from now on creates a
        // new writer rather than using the one being stopped.
        if (count == 0) std::swap(last_writer, g_writer);
    }
    // Torn down outside the lock: stopping the reader waits for a callback that may itself make
    // an accessor.
    if (last_writer != nullptr) {
        last_writer->Stop();
        delete last_writer;
    }
}

// Cuts the accessor off without waiting for its replies. Clearing the notice callback first waits
// for one running on another thread; zeroing the count last leaves the destructor nothing to wait
// for.
void CPipeAccessor::Withdraw() {
    SetNotifyCallback(nullptr, nullptr);
    if (CPipeWriter* writer = CurrentWriter()) writer->Registry().RemoveAccessor(this, serial_);
    std::lock_guard<std::mutex> lock(pending_mutex_);
    withdrawn_ = true;
    pending_count_ = 0;
}

// OnNotify holds this mutex while it calls back, so once this returns no other thread is still
// inside the old callback. The mutex is recursive, which lets the callback itself call this.
void CPipeAccessor::SetNotifyCallback(PipeNotifyCallback callback, void* context) {
    std::lock_guard<std::recursive_mutex> lock(notify_mutex_);
    notify_callback_ = callback;
    notify_context_ = context;
}

bool CPipeAccessor::Subscribe(int replyMsg) {
    // The cast through uint32_t stops sign extension: -1 becomes 0x00000000FFFFFFFF, not 64 set
    // bits.
    return SendRequest(PIPEREQ_SUBSCRIBE, static_cast<uint64_t>(static_cast<uint32_t>(replyMsg)));
}

bool CPipeAccessor::Unsubscribe(int replyMsg) {
    // Cleared before the request goes, so notices that arrive until the engine's side has stopped
    // are freed by OnNotify instead of delivered.
    SetNotifyCallback(nullptr, nullptr);
    return SendRequest(PIPEREQ_UNSUBSCRIBE, static_cast<uint64_t>(static_cast<uint32_t>(replyMsg)));
}

bool CPipeAccessor::Connect(uint32_t process_id, uint32_t engine_pid) {
    // A deadline left from an earlier exit would cut short the waits of the new connection.
    CExitDeadline::Clear();
    // Stays false until OnReply sees an RM_GET_FM_NAME answer without kLocalRecordMark, that is,
    // one not made up by the main program.
    engine_answered_.store(false);
    return SendRequest(PIPEREQ_CONNECT, ConnectPayload(process_id, engine_pid));
}

bool CPipeAccessor::Exit() {
    // The count starts before the request is queued, so it also bounds the time the request spends
    // waiting its turn.
    CExitDeadline::Start();
    return PostRequest(PIPEREQ_EXIT, 0);
}

bool CPipeAccessor::EngineEnded() {
    // The writer cannot go away meanwhile: this accessor still counts.
    CPipeWriter* writer = CurrentWriter();
    // Without a writer there are no requests to answer, and an end that was expected is not
    // treated as a loss.
    if (writer == nullptr || writer->Registry().EngineEndExpected()) return false;
    return writer->Registry().AnswerForLostEngine();
}

bool CPipeAccessor::SetSourceFile(std::string_view path) {
    char16_t field[kPipePathChars];
    // An overlong path is turned down here, before anything is allocated or counted as pending.
    if (!MakePathField(path, field)) return false;
    return PostRequest(PIPEREQ_SET_SOURCE_FILE, BodyPayload(field));
}

bool CPipeAccessor::SeekFrame(int64_t position, int64_t total) {
    // The end itself is allowed: position 100 of total 100 passes, 101 of 100 does not.
    if (total == 0 || total < position) return false;
    return PostRequest(PIPEREQ_SEEK_FRAME, BodyPayload(SeekPos_t{position, total}));
}

bool CPipeAccessor::Get1stFrame(std::string_view path) {
    char16_t field[kPipePathChars];
    if (!MakePathField(path, field)) return false;
    return SendRequest(PIPEREQ_GET_1ST_FRAME, BodyPayload(field));
}

bool CPipeAccessor::GetCurrentFrame() { return SendRequest(PIPEREQ_GET_CURRENT_FRAME, 0); }

bool CPipeAccessor::ReRecStart(const ReRecJob_t& job) { return PostRequest(PIPEREQ_REREC_START, BodyPayload(job)); }

bool CPipeAccessor::ReRecSetFrame() { return PostRequest(PIPEREQ_REREC_SET_FRAME, 0); }

bool CPipeAccessor::ReRecStop() { return PostRequest(PIPEREQ_REREC_STOP, 0); }

bool CPipeAccessor::SetPlayRange(int32_t startNum, int32_t startDen, int32_t endNum, int32_t endDen) {
    return SendRequest(PIPEREQ_SET_PLAY_RANGE, BodyPayload(PlayRange_t{startNum, startDen, endNum, endDen}));
}

bool CPipeAccessor::PlayStart(bool mode, bool flag) {
    // Both flags travel in the payload itself, mode as bit 0 and flag as bit 1, so PlayStart(true,
    // true) sends 3 and no heap body is needed.
    return SendRequest(PIPEREQ_PLAY_START, (mode ? 1u : 0u) | (flag ? 2u : 0u));
}

bool CPipeAccessor::PlayStop() { return SendRequest(PIPEREQ_PLAY_STOP, 0); }

bool CPipeAccessor::PlayPause() { return SendRequest(PIPEREQ_PLAY_PAUSE, 0); }

bool CPipeAccessor::PlayNextFrame(int speedCode) {
    return SendRequest(PIPEREQ_PLAY_NEXT_FRAME, static_cast<uint64_t>(static_cast<uint32_t>(speedCode)));
}

bool CPipeAccessor::FsNextChunk(int32_t row, int64_t frame) {
    return PostRequest(PIPEREQ_FS_NEXT_CHUNK, BodyPayload(FsChunk_t{row, 0, frame}));
}

bool CPipeAccessor::FsPrevChunk(int32_t row, int64_t frame) {
    return PostRequest(PIPEREQ_FS_PREV_CHUNK, BodyPayload(FsChunk_t{row, 0, frame}));
}

bool CPipeAccessor::FsSeekTime(int32_t row, uint16_t numerator, uint16_t denominator) {
    return PostRequest(PIPEREQ_FS_SEEK_TIME, BodyPayload(FsSeekTime_t{row, 0, {numerator, denominator}}));
}

bool CPipeAccessor::FcmbStart(bool first, std::string_view path) {
    FcmbParam_t param{};
    // This method sends modes 0 and 1; mode 2 comes from FcmbStartWithValue, under the same
    // request, with the output path in the same field.
    param.mode = first ? 0 : 1;
    if (!MakePathField(path, param.path)) return false;
    return PostRequest(PIPEREQ_FCMB_START, BodyPayload(param));
}

bool CPipeAccessor::FcmbStartWithValue(int32_t value, std::string_view outputPath) {
    FcmbParam_t param{};
    param.mode = 2;
    if (!MakePathField(outputPath, param.path)) return false;
    param.is360 = value;
    return PostRequest(PIPEREQ_FCMB_START, BodyPayload(param));
}

bool CPipeAccessor::FcmbAbort() { return PostRequest(PIPEREQ_FCMB_ABORT, 0); }

bool CPipeAccessor::TrimStart(std::string_view sourcePath, std::string_view outputPath, int32_t startNum,
                              int32_t startDen, int32_t endNum, int32_t endDen, int32_t is360) {
    TrimJob_t job{};
    // Both paths are checked before an id is drawn, so a refused call leaves trim_job_id_ on the
    // previous job and TrimAbort still addresses that one.
    if (!MakePathField(sourcePath, job.sourcePath) || !MakePathField(outputPath, job.outputPath)) return false;
    job.startNum = startNum;
    job.startDen = startDen;
    job.endNum = endNum;
    job.endDen = endDen;
    job.is360 = is360;
    job.jobId = NextJobId(g_last_trim_job);
    // Set before the request goes: the engine's first notice about the job may come at once.
    trim_job_id_.store(job.jobId);
    return PostRequest(PIPEREQ_TRIM_START, BodyPayload(job));
}

// The abort goes out as another PIPEREQ_TRIM_START, with a job that is zero except for its id. The
// id is not cleared afterwards, so a second call sends the same abort again.
bool CPipeAccessor::TrimAbort() {
    TrimJob_t abort{};
    abort.jobId = trim_job_id_.load();
    if (abort.jobId == kTrimJobNone) return false;
    return PostRequest(PIPEREQ_TRIM_START, BodyPayload(abort));
}

bool CPipeAccessor::CreateVideoStart() { return PostRequest(PIPEREQ_CREATE_VIDEO_START, 0); }

bool CPipeAccessor::CreateVideoAbort() { return PostRequest(PIPEREQ_CREATE_VIDEO_ABORT, 0); }

bool CPipeAccessor::StitchSetStartOffset(const StitchOffsets_t& offsets) {
    constexpr size_t kOffsetsRecordBytes = 72;
    // The body is 72 bytes whatever sizeof(StitchOffsets_t) is; BodyPayload pads or cuts to fit.
    return PostRequest(PIPEREQ_STITCH_SET_START_OFFSET, BodyPayload(offsets, kOffsetsRecordBytes));
}

bool CPipeAccessor::StitchSetInputFiles(const StitchInputs_t& inputs) {
    return PostRequest(PIPEREQ_STITCH_SET_INPUT_FILES, BodyPayload(inputs));
}

bool CPipeAccessor::StitchSeekFrame(int64_t position, int64_t total) {
    if (total == 0 || total < position) return false;
    return PostRequest(PIPEREQ_STITCH_SEEK_FRAME, BodyPayload(SeekPos_t{position, total}));
}

bool CPipeAccessor::StitchAudioSync() { return PostRequest(PIPEREQ_STITCH_AUDIO_SYNC, 0); }

bool CPipeAccessor::StitchSetFrame() { return PostRequest(PIPEREQ_STITCH_SET_FRAME, 0); }

bool CPipeAccessor::StitchStart(const StitchJob_t& job) {
    // The id goes into a copy, as the caller's job is const; any jobId the caller set is
    // overwritten.
    StitchJob_t numbered = job;
    numbered.jobId = NextJobId(g_last_stitch_job);
    // Set before the request goes: the engine's answer may come at once.
    stitch_job_id_.store(numbered.jobId);
    return PostRequest(PIPEREQ_STITCH_START, BodyPayload(numbered));
}

bool CPipeAccessor::StitchStop() {
    // Unlike TrimAbort this does not test for an empty id: the stop is sent with whatever id is
    // stored.
    return PostRequest(PIPEREQ_STITCH_STOP, BodyPayload(StitchStop_t{stitch_job_id_.load()}));
}

bool CPipeAccessor::StitchClean() { return PostRequest(PIPEREQ_STITCH_CLEAN, 0); }

bool CPipeAccessor::CloseFile() { return PostRequest(PIPEREQ_CLOSE_FILE, 0); }

void CPipeAccessor::OnReply(const PipeMsg_t& record) {
    int replyMsg = -1;
    void* object = nullptr;
    if (!ParseReply(record, &replyMsg, &object)) {
        LogPrint(1, QIV_HERE, "parse failed\n");
        return;
    }
    // Sequence 0 marks a notice, which no HandOver counted, so it must not lower the count.
    if (record.seq != 0) CountPending(false);
    // Before the callback, which may hand the answer to a thread that asks at once.
    if (replyMsg == RM_GET_FM_NAME) engine_answered_.store(record.reserved != kLocalRecordMark);
    // A nonzero result means the callback keeps the object. After zero, or without a callback, a
    // heap object is freed here, so a callback that returns zero must not hold on to the pointer.
    if (reply_callback_ != nullptr && reply_callback_(replyMsg, object, reply_context_) != 0) return;
    if (ReplyObjectKindOf(replyMsg) == ReplyObjectKind::Heap) FreeReplyObject(object);
}

// Ownership differs from OnReply: the notice callback's result is ignored and a heap object is
// left to it in every case. It is freed here only when no callback is set.
void CPipeAccessor::OnNotify(const PipeMsg_t& record) {
    int replyMsg = -1;
    void* object = nullptr;
    if (!ParseReply(record, &replyMsg, &object)) return;
    std::lock_guard<std::recursive_mutex> lock(notify_mutex_);
    if (notify_callback_ != nullptr) {
        notify_callback_(replyMsg, object, notify_context_);
    } else if (ReplyObjectKindOf(replyMsg) == ReplyObjectKind::Heap) {
        FreeReplyObject(object);
    }
}

int32_t CPipeAccessor::GetPendingCount() const {
    std::lock_guard<std::mutex> lock(pending_mutex_);
    return pending_count_;
}

int CPipeAccessor::GetAccessorCount() {
    std::lock_guard<std::mutex> lock(g_writer_mutex);
    // Counts living accessors, including those that never made a request.
    return g_accessor_count;
}

void CPipeAccessor::SetPendingWaitTurnForTesting(uint32_t turn_ms) {
    g_pending_turn_ms.store(turn_ms != 0 ? turn_ms : kDefaultPendingTurnMs);
}

std::unique_lock<std::recursive_mutex> CPipeAccessor::HoldDeliveriesForTesting() {
    CPipeWriter* writer = CurrentWriter();
    // The lock returned here owns no mutex, so a test that needs deliveries held must make a
    // request first.
    if (writer == nullptr) return {};
    return writer->Registry().LockDelivery();
}

bool CPipeAccessor::PostRequest(uint32_t message, uint64_t payload) { return HandOver(message, payload, false); }

bool CPipeAccessor::SendRequest(uint32_t message, uint64_t payload) { return HandOver(message, payload, true); }

// Takes over the payload in every case: the writer owns the request once it accepts it, and a
// refused one is freed here. The caller must not touch a heap body after this call. `wait` chooses
// between SendMsg and PostMsg.
bool CPipeAccessor::HandOver(uint32_t message, uint64_t payload, bool wait) {
    auto* request = new PipeRequest_t{this, payload, serial_};
    CPipeWriter* writer = EnsureWriter();
    // Counted before the hand-over, so that a quick reply never takes the count below zero.
    const bool expects_reply = ExpectsReply(message);
    if (expects_reply) CountPending(true);
    const uintptr_t wParam = reinterpret_cast<uintptr_t>(request);
    const bool handed = wait ? writer->SendMsg(message, wParam) : writer->PostMsg(message, wParam);
    if (!handed) {
        // Takes back the count made above, or the destructor would wait for a reply that cannot
        // come.
        if (expects_reply) CountPending(false);
        FreePipeRequest(message, request);
        return false;
    }
    return true;
}

bool CPipeAccessor::ParseReply(const PipeMsg_t& record, int* replyMsg, void** object) {
    return DecodeReply(record, replyMsg, object);
}

void CPipeAccessor::CountPending(bool up) {
    std::lock_guard<std::mutex> lock(pending_mutex_);
    // Withdraw has set the count to zero; a late reply would otherwise take it to -1, and a late
    // request would make the destructor wait.
    if (withdrawn_) return;
    pending_count_ += up ? 1 : -1;
}
