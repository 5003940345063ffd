// Which of the engine's stitch answers and notices the export worker takes as its run's: the
// records are decoded as the pipe reader decodes them, so the run ids are read from the offsets
// the engine writes them to.
#include "app/stitch/stitch_export_thread.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/pipe/lost_engine_answers.h"
#include "app/pipe/pipe_accessor.h"
#include "app/pipe/reply_decoder.h"
#include "common/base/debug_log.h"
#include "common/ipc/pipe_job_bodies.h"
#include "platform/base/process.h"

namespace {

using RM = CPipeAccessor::ReplyMsg;

constexpr int32_t kThisRun = 5;
constexpr int32_t kEarlierRun = 4;

template <typename Body>
PipeMsg_t Record(int32_t id, int32_t seq, const Body& body) {
    PipeMsg_t record{};
    record.id = id;
    record.seq = seq;
    record.status = 1;
    std::memcpy(record.body, &body, sizeof body);
    return record;
}

PipeMsg_t StartAnswer(int32_t result, int32_t run) { return Record(STITCH_START, 3, ResultTriple_t{result, 0, run}); }
PipeMsg_t Notice(int32_t ok, int32_t percent, int32_t done, int32_t run) {
    return Record(STITCH_FRAME_NOTIFY, 0, StitchNotify_t{ok, percent, done, run});
}
PipeMsg_t StopAnswer(int32_t result, int32_t run) { return Record(STITCH_STOP, 9, ResultTriple_t{result, 0, run}); }

// The end the main program gives every stitched export when its engine is gone.
PipeMsg_t LostEngineStitchEnd() {
    for (const PipeMsg_t& end : LostEngineJobEnds())
        if (end.id == STITCH_FRAME_NOTIFY) return end;
    ADD_FAILURE() << "no stitched export's end for a lost engine";
    return PipeMsg_t{};
}

// The end the main program gives a STITCH_START it makes once its engine is gone.
PipeMsg_t LostEngineEndOfAStart(int32_t run) {
    StitchJob_t job{};
    job.jobId = run;
    PipeMsg_t notice{};
    EXPECT_TRUE(LostEngineJobEndOf(Record(STITCH_START, 11, job), &notice));
    return notice;
}

bool TakenBy(const PipeMsg_t& record, int32_t run) {
    int replyMsg = -1;
    void* object = nullptr;
    if (!DecodeReply(record, &replyMsg, &object)) {
        ADD_FAILURE() << "record " << record.id << " was not decoded";
        return false;
    }
    const bool taken = IsOfStitchRun(replyMsg, object, run);
    FreeReplyObject(object);
    return taken;
}

}  // namespace

TEST(StitchRunFilter, TakesItsOwnRunsRecordsAndEveryRunsEnds) {
    const struct Case {
        const char* what;
        PipeMsg_t record;
        int32_t run;  // the worker's
        bool taken;
    } cases[] = {
        {"the answer to its start", StartAnswer(1, kThisRun), kThisRun, true},
        {"its start refused", StartAnswer(0, kThisRun), kThisRun, true},
        {"its start refused for a full disk", StartAnswer(kStitchDiskFull, kThisRun), kThisRun, true},
        {"the answer to an earlier run's start", StartAnswer(1, kEarlierRun), kThisRun, false},
        {"an earlier run's start refused", StartAnswer(0, kEarlierRun), kThisRun, false},
        {"a start's answer naming no run", StartAnswer(1, kStitchJobNone), kThisRun, false},
        {"a start's failure naming no run", StartAnswer(0, kStitchJobNone), kThisRun, false},
        {"a start's answer before its own start went", StartAnswer(1, kEarlierRun), kStitchJobNone, false},
        {"its pair", Notice(1, 40, 0, kThisRun), kThisRun, true},
        {"its end", Notice(1, 100, 1, kThisRun), kThisRun, true},
        {"its failure", Notice(0, 0, 0, kThisRun), kThisRun, true},
        {"an earlier run's pair", Notice(1, 40, 0, kEarlierRun), kThisRun, false},
        {"an earlier run's end", Notice(1, 100, 1, kEarlierRun), kThisRun, false},
        {"an earlier run's failure", Notice(0, 0, 0, kEarlierRun), kThisRun, false},
        {"a later run's pair", Notice(1, 40, 0, kThisRun + 1), kThisRun, false},
        {"an earlier run's pair before its own start went", Notice(1, 40, 0, kEarlierRun), kStitchJobNone, false},
        {"a pair naming no run", Notice(1, 40, 0, kStitchJobNone), kThisRun, false},
        {"an end naming no run", Notice(1, 100, 1, kStitchJobNone), kThisRun, false},
        {"a failure naming no run", Notice(0, 0, 0, kStitchJobNone), kThisRun, true},
        {"a full disk naming no run", Notice(kStitchDiskFull, 0, 0, kStitchJobNone), kThisRun, true},
        {"the lost engine's end", LostEngineStitchEnd(), kThisRun, true},
        {"the lost engine's end before its own start went", LostEngineStitchEnd(), kStitchJobNone, true},
        {"the lost engine's end of a start made after the loss", LostEngineEndOfAStart(kEarlierRun), kThisRun, true},
        {"the answer to its stop", StopAnswer(1, kThisRun), kThisRun, true},
        {"its stop keeping nothing", StopAnswer(0, kThisRun), kThisRun, true},
        {"the answer to an earlier run's stop", StopAnswer(1, kEarlierRun), kThisRun, false},
        {"the answer to a stop naming no run", StopAnswer(1, kStitchJobNone), kThisRun, true},
        {"the lost engine's answer to its stop", LostEngineReply(STITCH_STOP, 9), kThisRun, true},
        {"a re-recording's notice", Record(REREC_FRAME_NOTIFY, 0, StitchNotify_t{1, 40, 0, kThisRun}), kThisRun, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TakenBy(c.record, c.run), c.taken);
    }
}

TEST(StitchRunFilter, NoObjectIsNoRunsRecord) {
    for (const int replyMsg : {RM::RM_STITCH_START, RM::RM_STITCH_FRAME_NOTIFY, RM::RM_STITCH_STOP}) {
        SCOPED_TRACE(replyMsg);
        EXPECT_FALSE(IsOfStitchRun(replyMsg, nullptr, kThisRun));
        EXPECT_FALSE(IsOfStitchRun(replyMsg, nullptr, kStitchJobNone));
    }
}

// The records of other runs reach a worker as notices (the answer to every start is one), whose
// callback takes every object it is handed: what it drops it frees, as it frees what its ended
// worker can no longer take. Thousands of them leave the heap as it was.
TEST(StitchRunFilter, WhatTheNoticeCallbackDoesNotKeepIsFreed) {
    CStitchThread worker(platform::CurrentProcessId());  // not started: it posts nothing
    ASSERT_TRUE(OpenLogStream("NUL"));                    // a line for each dropped record
    constexpr int kRounds = 2000;
    const size_t before = mallinfo2().uordblks;
    for (int round = 0; round < kRounds; ++round) {
        auto* start = static_cast<ResultTriple_t*>(std::malloc(sizeof(ResultTriple_t)));
        *start = ResultTriple_t{1, 0, kEarlierRun};
        CStitchThread::StitchThreadNotifyCallback(RM::RM_STITCH_START, start, &worker);
        auto* pair = static_cast<StitchNotify_t*>(std::malloc(sizeof(StitchNotify_t)));
        *pair = StitchNotify_t{1, 40, 0, kEarlierRun};
        CStitchThread::StitchThreadNotifyCallback(RM::RM_STITCH_FRAME_NOTIFY, pair, &worker);
        auto* lost = static_cast<StitchNotify_t*>(std::malloc(sizeof(StitchNotify_t)));
        *lost = StitchNotify_t{0, 0, 0, kStitchJobNone};  // taken, but no worker runs to take it
        CStitchThread::StitchThreadNotifyCallback(RM::RM_STITCH_FRAME_NOTIFY, lost, &worker);
    }
    const size_t after = mallinfo2().uordblks;
    CloseLogStream();
    // Three records of at least 24 bytes a round would be 140 KB kept.
    EXPECT_LT(after, before + 16 * 1024) << "before " << before << " bytes, after " << after;
}
