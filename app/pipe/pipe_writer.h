#pragma once
#include <cstdint>
#include <memory>

#include "app/pipe/engine_pipes.h"
#include "app/pipe/pipe_reader.h"
#include "app/pipe/pipe_request.h"
#include "app/pipe/reply_manager.h"
#include "common/base/thread_base.h"
#include "common/ipc/pipe_msg.h"

// The process-wide pipe writer thread "Pipe": turns every accessor request (PIPEREQ_*, each
// carrying a heap PipeRequest_t that it frees) into one pipe record and writes it; owns the pipe
// pair and the reader thread "PipeReader".
//
// Every message it takes, WM_QUIT and subscriptions included, gets the next sequence number
// (1 upward; after -1 comes 1, so 0, which the engine's own notices carry, never occurs). Requests
// that expect a reply are registered under their number before anything is written.
//
// A connect that cannot open both pipes is logged as an error and answered locally with the
// engine's own GET_FM_NAME reply (zero body, status 1), marked kLocalRecordMark so that the
// accessor can tell it from the engine's; the engine then counts as gone (below). The attempts end
// early once the engine process named in the connect has ended.
//
// Once the engine is gone (CReplyManager::EngineLost: its pipe ended unasked, or its process
// ended) nothing is written any more: a request that expects a reply is answered at once with
// its failed reply, and one that would start a job hands that job's subscribers its failed end
// (lost_engine_answers.h), until the next connect.
class CPipeWriter : public CThreadBase {
public:
    CPipeWriter();
    // Stops the writer, closes the write side (so that a live engine ends and the reader's read
    // returns), stops the reader, then lets go of the registry and the pipes. Bounded: a writer
    // blocked in a write for 1 s has the write side cut, and an engine that neither answers EXIT
    // nor closes its end within 2 s has the read side cut.
    ~CPipeWriter() override;

    // Test hook: the two bounds of the destructor (0 restores 1000 and 2000 ms).
    static void SetShutdownBoundsForTesting(uint32_t writer_grace_ms, uint32_t engine_answer_ms);

    CReplyManager& Registry() { return *registry_; }

    // The number after `previous`: two's-complement increment, with 0 skipped.
    static int32_t NextSequence(int32_t previous);
    // Test hook: the number the next message follows (the process-wide counter starts at 0).
    static void SetLastSequenceForTesting(int32_t previous);
    static int32_t LastSequence();

protected:
    uint32_t threadProc(void* parameter) override;
    // Delivers a record made by the writer itself to the accessor registered for its sequence.
    virtual void replyLocally(const PipeMsg_t& record);
    // Answers the request in the current record (its sequence, identifier and body) as the lost
    // engine's failure.
    void answerForLostEngine(uint32_t message);
    // Opens the pipes named after process_id (served by process server_pid, 0 when not known),
    // starts the reader and writes GET_FM_NAME.
    virtual void onConnect(uint32_t process_id, uint32_t server_pid);

private:
    void ResetRecord(int32_t sequence);
    void Dispatch(uint32_t message, const PipeRequest_t* request);
    void StopReader();

    std::shared_ptr<CEnginePipes> pipes_;
    std::shared_ptr<CReplyManager> registry_;
    std::unique_ptr<CPipeReader> reader_;
    PipeMsg_t record_{};
};
