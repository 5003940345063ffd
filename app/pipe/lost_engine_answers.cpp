/*
 * Builds failure records on top of LocalRecord, which sets the mark and the status.
 * LostEngineReply then fills in the body fields for which zero would not read as a failure, while
 * LostEngineJobEndOf picks its notice by identifier from the list that LostEngineJobEnds returns.
 */
#include "app/pipe/lost_engine_answers.h"

#include "common/ipc/pipe_job_bodies.h"
#include "common/ipc/pipe_media_bodies.h"

namespace {

PipeMsg_t LocalRecord(int32_t pipeId, int32_t sequence) {
    PipeMsg_t record{};
    record.id = pipeId;
    record.seq = sequence;
    record.status = 1;
    record.reserved = kLocalRecordMark;
    return record;
}

template <typename T>
PipeMsg_t LocalNotice(int32_t pipeId, const T& body) {
    PipeMsg_t notice = LocalRecord(pipeId, 0);
    *PipeBody<T>(&notice) = body;
    return notice;
}

}  // namespace

PipeMsg_t LostEngineReply(int32_t pipeId, int32_t sequence) {
    PipeMsg_t reply = LocalRecord(pipeId, sequence);
    switch (pipeId) {
    case SET_SOURCE_FILE: {
        SourceInfo_t* info = PipeBody<SourceInfo_t>(&reply);
        info->kind = -1;
        // 0/1 instead of the zeroed 0/0, so the fraction can still be divided out.
        info->duration = {0, 1};
        info->frameRate = {0, 1};
        break;
    }
    case PLAY_START:
        PipeBody<PlayStartResult_t>(&reply)->kind = -1;
        break;
    case FCMB_START:
        *PipeBody<int32_t>(&reply) = -1;
        break;
    case STITCH_SEEK_FRAME: {
        StitchSeekResult_t* result = PipeBody<StitchSeekResult_t>(&reply);
        result->input0.status = -1;
        result->input1.status = -1;
        break;
    }
    default:
        break;  // zero: no frame, not taken up, not ok
    }
    return reply;
}

std::vector<PipeMsg_t> LostEngineJobEnds() {
    return {
        LocalNotice(TRIM_NOTIFY, TrimNotify_t{1, 1, 0, 0, kTrimJobNone}),
        LocalNotice(FCMB_NOTIFY, FcmbNotify_t{1, -1, 0}),
        LocalNotice(CREATE_VIDEO_NOTIFY, CreateVideoNotify_t{1, kCreateVideoEngineGone, 0, 0}),
        LocalNotice(REREC_FRAME_NOTIFY, ReRecNotify_t{0, 0, 0}),
        LocalNotice(STITCH_FRAME_NOTIFY, StitchNotify_t{0, 0, 0, kStitchJobNone}),
    };
}

// A TRIM_START with job id 7 gives a TRIM_NOTIFY with job id 7, and a STITCH_START gives a
// STITCH_FRAME_NOTIFY with kStitchJobNone. On false, *notice is left as it was.
bool LostEngineJobEndOf(const PipeMsg_t& request, PipeMsg_t* notice) {
    int32_t noticeId = -1;
    switch (request.id) {
    case TRIM_START: noticeId = TRIM_NOTIFY; break;
    case CREATE_VIDEO_START: noticeId = CREATE_VIDEO_NOTIFY; break;
    case STITCH_START: noticeId = STITCH_FRAME_NOTIFY; break;
    // FCMB_START lands here too: the -1 in its failed reply already ends the join.
    default: return false;
    }
    for (const PipeMsg_t& end : LostEngineJobEnds()) {
        if (end.id != noticeId) continue;
        *notice = end;
        // Only the trim's own dialog waits for this end: the others are not told another's.
        if (noticeId == TRIM_NOTIFY) PipeBody<TrimNotify_t>(notice)->jobId = PipeBody<TrimJob_t>(&request)->jobId;
        return true;
    }
    // Reached only if the switch names a notice that LostEngineJobEnds does not list, so a new
    // kind of job has to go into both.
    return false;
}
