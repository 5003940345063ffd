#include "app/pipe/pipe_writer.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "app/pipe/exit_deadline.h"
#include "app/pipe/lost_engine_answers.h"
#include "app/pipe/pipe_accessor.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "common/ipc/pipe_media_bodies.h"
#include "common/ipc/pipe_name.h"
#include "platform/base/event.h"

namespace {

// The process-wide sequence counter. Only the writer thread advances it; atomic for the test hook.
std::atomic<int32_t> g_last_sequence{0};


// Shut-down bounds: the main program never waits long for an engine that stopped answering.
constexpr uint32_t kWriterGraceMs = 1000;
constexpr uint32_t kEngineAnswerMs = 2000;
std::atomic<uint32_t> g_writer_grace_ms{kWriterGraceMs};
std::atomic<uint32_t> g_engine_answer_ms{kEngineAnswerMs};

enum class Body {
    None,           // identifier only
    Bytes,          // the heap PipeBodyBytes of the payload
    PlayStartBits,  // PlayStart_t from payload bits 0 and 1
    PlayStep,       // int32 step from the speed code in the payload
};

struct RequestRow {
    uint32_t message;
    int32_t pipeId;
    Body body;
};

constexpr RequestRow kRequests[] = {
    {PIPEREQ_SET_SOURCE_FILE, SET_SOURCE_FILE, Body::Bytes},
    {PIPEREQ_SEEK_FRAME, SEEK_FRAME, Body::Bytes},
    {PIPEREQ_GET_1ST_FRAME, GET_1ST_FRAME, Body::Bytes},
    {PIPEREQ_GET_CURRENT_FRAME, GET_CURRENT_FRAME, Body::None},
    {PIPEREQ_REREC_START, REREC_START, Body::Bytes},
    {PIPEREQ_REREC_SET_FRAME, REREC_SET_FRAME, Body::None},
    {PIPEREQ_REREC_STOP, REREC_STOP, Body::None},
    {PIPEREQ_SET_PLAY_RANGE, SET_PLAY_RANGE, Body::Bytes},
    {PIPEREQ_PLAY_START, PLAY_START, Body::PlayStartBits},
    {PIPEREQ_PLAY_STOP, PLAY_STOP, Body::None},
    {PIPEREQ_PLAY_PAUSE, PLAY_PAUSE, Body::None},
    {PIPEREQ_PLAY_NEXT_FRAME, PLAY_NEXT_FRAME, Body::PlayStep},
    {PIPEREQ_FS_SEEK_TIME, FS_SEEK_TIME, Body::Bytes},
    {PIPEREQ_FS_NEXT_CHUNK, FS_NEXT_CHUNK, Body::Bytes},
    {PIPEREQ_FS_PREV_CHUNK, FS_PREV_CHUNK, Body::Bytes},
    {PIPEREQ_FCMB_START, FCMB_START, Body::Bytes},
    {PIPEREQ_FCMB_ABORT, FCMB_ABORT, Body::None},
    {PIPEREQ_TRIM_START, TRIM_START, Body::Bytes},
    {PIPEREQ_CLOSE_FILE, CLOSE_FILE, Body::None},
    {PIPEREQ_CREATE_VIDEO_START, CREATE_VIDEO_START, Body::None},
    {PIPEREQ_CREATE_VIDEO_ABORT, CREATE_VIDEO_ABORT, Body::None},
    {PIPEREQ_STITCH_SET_INPUT_FILES, STITCH_SET_INPUT_FILES, Body::Bytes},
    {PIPEREQ_STITCH_SEEK_FRAME, STITCH_SEEK_FRAME, Body::Bytes},
    {PIPEREQ_STITCH_AUDIO_SYNC, STITCH_AUDIO_SYNC, Body::None},
    {PIPEREQ_STITCH_SET_START_OFFSET, STITCH_SET_START_OFFSET, Body::Bytes},
    {PIPEREQ_STITCH_SET_FRAME, STITCH_SET_FRAME, Body::None},
    {PIPEREQ_STITCH_START, STITCH_START, Body::Bytes},
    {PIPEREQ_STITCH_STOP, STITCH_STOP, Body::Bytes},
    {PIPEREQ_STITCH_CLEAN, STITCH_CLEAN, Body::None},
};

const RequestRow* FindRequest(uint32_t message) {
    for (const RequestRow& row : kRequests)
        if (row.message == message) return &row;
    return nullptr;
}

bool IsPipeRequest(uint32_t message) { return message >= PIPEREQ_CONNECT && message <= PIPEREQ_STITCH_CLEAN; }

// The pipe identifier of the record a request becomes; -1 for those that write none.
int32_t RecordIdOf(uint32_t message) {
    if (message == PIPEREQ_CONNECT) return GET_FM_NAME;
    const RequestRow* row = FindRequest(message);
    return row != nullptr ? row->pipeId : -1;
}

int32_t StepOfSpeedCode(uint64_t code) {
    static constexpr int32_t kSteps[] = {1, 2, 3, -1, -2, -3};
    return code < std::size(kSteps) ? kSteps[code] : 1;
}

// The request's body into the record; false when the request lacks the payload its body needs.
bool FillBody(Body body, const PipeRequest_t* request, PipeMsg_t* record) {
    switch (body) {
    case Body::None:
        return true;
    case Body::Bytes: {
        const auto* bytes = request != nullptr ? reinterpret_cast<const PipeBodyBytes*>(request->payload) : nullptr;
        if (bytes == nullptr) return false;
        std::memcpy(record->body, bytes->data(), std::min(bytes->size(), sizeof(record->body)));
        return true;
    }
    case Body::PlayStartBits: {
        if (request == nullptr) return false;
        PlayStart_t* start = PipeBody<PlayStart_t>(record);
        start->mode = (request->payload & 1u) != 0 ? 1 : 0;
        start->noSkip = (request->payload & 2u) != 0 ? 1 : 0;
        return true;
    }
    case Body::PlayStep: {
        if (request == nullptr) return false;
        const int32_t step = StepOfSpeedCode(request->payload);
        std::memcpy(record->body, &step, sizeof(step));
        return true;
    }
    }
    return false;
}

}  // namespace

CPipeWriter::CPipeWriter()
    : CThreadBase("Pipe"),
      pipes_(std::make_shared<CEnginePipes>()),
      registry_(std::make_shared<CReplyManager>()),
      reader_(std::make_unique<CPipeReader>(pipes_, registry_)) {}

CPipeWriter::~CPipeWriter() {
    registry_->ExpectEngineEnd();
    // An engine that lives but reads nothing (stopped, hung) can hold the writer in a write to a
    // full pipe, where it never takes its WM_QUIT: after a short grace that write is cut off.
    PostMsg(WM_QUIT, 0);
    if (!WaitForEnd(g_writer_grace_ms.load())) {
        LogPrint(1, QIV_HERE, "writer blocked, write side cut\n");
        pipes_->AbortWriteSide();
    }
    Stop();
    pipes_->CloseWriteSide();
    // A live engine answers EXIT, or ends its read on the closed write side and closes its end;
    // one that does neither in time has the read side cut, so that nothing waits for it.
    if (!reader_->WaitForEnd(CExitDeadline::Remaining(g_engine_answer_ms.load()))) {
        LogPrint(1, QIV_HERE, "engine silent, read side cut\n");
        pipes_->AbortReadSide();
    }
    StopReader();
    reader_.reset();
}

void CPipeWriter::SetShutdownBoundsForTesting(uint32_t writer_grace_ms, uint32_t engine_answer_ms) {
    g_writer_grace_ms.store(writer_grace_ms != 0 ? writer_grace_ms : kWriterGraceMs);
    g_engine_answer_ms.store(engine_answer_ms != 0 ? engine_answer_ms : kEngineAnswerMs);
}

int32_t CPipeWriter::NextSequence(int32_t previous) {
    const int32_t next = static_cast<int32_t>(static_cast<uint32_t>(previous) + 1u);
    return next != 0 ? next : 1;
}

void CPipeWriter::SetLastSequenceForTesting(int32_t previous) { g_last_sequence.store(previous); }

int32_t CPipeWriter::LastSequence() { return g_last_sequence.load(); }

void CPipeWriter::ResetRecord(int32_t sequence) {
    std::memset(&record_, 0, sizeof(record_));
    record_.id = -1;
    record_.seq = sequence;
}

void CPipeWriter::StopReader() {
    // A reader blocked in its read sees no WM_QUIT; it ends when the engine closes its end, which
    // it does once its own read fails on the write side closed before this.
    reader_->Stop();
}

uint32_t CPipeWriter::threadProc(void*) {
    for (;;) {
        uint32_t message = 0;
        uintptr_t wParam = 0;
        uintptr_t lParam = 0;
        if (!GetMsg(&message, &wParam, &lParam)) break;
        const int32_t sequence = NextSequence(g_last_sequence.load());
        g_last_sequence.store(sequence);
        ResetRecord(sequence);
        if (message == WM_QUIT) {
            platform::SignalMessageEvent(lParam);
            break;
        }
        PipeRequest_t* request = IsPipeRequest(message) ? reinterpret_cast<PipeRequest_t*>(wParam) : nullptr;
        if (request != nullptr && ExpectsReply(message))
            registry_->Register(sequence, request->accessor, request->serial, RecordIdOf(message));
        Dispatch(message, request);
        if (IsPipeRequest(message)) FreePipeRequest(message, request);
        platform::SignalMessageEvent(lParam);
    }
    return 0;
}

void CPipeWriter::Dispatch(uint32_t message, const PipeRequest_t* request) {
    switch (message) {
    case PIPEREQ_CONNECT:
        // Closing the write side first lets a reader blocked on a live engine end promptly.
        registry_->ExpectEngineEnd();
        pipes_->CloseWriteSide();
        StopReader();
        registry_->ResetLink();
        onConnect(request != nullptr ? ConnectPipeId(request->payload) : 0,
                  request != nullptr ? ConnectServerPid(request->payload) : 0);
        return;
    case PIPEREQ_EXIT:
        registry_->ExpectEngineEnd();
        record_.id = EXIT;
        if (!registry_->EngineLost()) pipes_->Write(&record_);
        // The read side goes with the reader, which ends on the engine's EXIT echo or end of file.
        pipes_->CloseWriteSide();
        return;
    case PIPEREQ_SUBSCRIBE:
        if (request != nullptr)
            registry_->Subscribe(static_cast<int>(request->payload), request->accessor, request->serial);
        return;
    case PIPEREQ_UNSUBSCRIBE:
        if (request != nullptr) registry_->Unsubscribe(static_cast<int>(request->payload), request->accessor);
        return;
    default:
        break;
    }
    const RequestRow* row = FindRequest(message);
    if (row == nullptr) return;
    // The body first: the end of a job that the lost engine's answer makes names the job asked.
    const bool filled = FillBody(row->body, request, &record_);
    record_.id = row->pipeId;
    // Checked after the request was registered: see CReplyManager::AnswerForLostEngine.
    if (registry_->EngineLost()) {
        answerForLostEngine(message);
        return;
    }
    if (filled) pipes_->Write(&record_);
}

void CPipeWriter::onConnect(uint32_t process_id, uint32_t server_pid) {
    pipes_->SetPeerProcess(server_pid);
    pipes_->Connect(kEnginePipeBaseName, process_id);
    const bool connected = pipes_->IsConnected();
    if (!connected) {
        // CPipeClient::Connect reports success whatever happened; the failure is an error here.
        LogPrint(1, QIV_HERE, "[ERR]Connect failed(pid:%u)\n", process_id);
        pipes_->Close();
    }
    reader_->Start(registry_.get());
    record_.id = GET_FM_NAME;
    try {
        if (!connected || !pipes_->Write(&record_)) throw SetException(QIV_HERE, 0);
    } catch (const CQivException& e) {
        LogException(e);
        PipeMsg_t reply{};
        reply.id = GET_FM_NAME;
        reply.seq = record_.seq;
        reply.status = 1;
        reply.reserved = kLocalRecordMark;
        replyLocally(reply);
        // No engine serves these pipes: what follows is answered here, not written into them.
        registry_->AnswerForLostEngine();
    }
}

void CPipeWriter::answerForLostEngine(uint32_t message) {
    if (ExpectsReply(message)) replyLocally(LostEngineReply(record_.id, record_.seq));
    PipeMsg_t end{};
    if (LostEngineJobEndOf(record_, &end)) {
        auto delivery = registry_->LockDelivery();
        registry_->Broadcast(end);
    }
}

void CPipeWriter::replyLocally(const PipeMsg_t& record) {
    auto delivery = registry_->LockDelivery();
    CPipeAccessor* accessor = nullptr;
    if (!registry_->Lookup(record.seq, &accessor)) return;
    registry_->Remove(record.seq);
    accessor->OnReply(record);
}
