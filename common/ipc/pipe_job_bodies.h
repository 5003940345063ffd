#pragma once
// Bodies of the film-strip, join, trim, video-from-pictures and stitch messages (ids 16-37).
// Offsets are within the body (record offset 8).
#include <cstddef>
#include <cstdint>

#include "common/ipc/pipe_msg.h"

// FS_SEEK_TIME request.
struct FsSeekTime_t {
    int32_t row;  // 0 or 1: which stitch input
    uint32_t reserved;
    Fraction64_t position;  // fraction of the file
};
static_assert(sizeof(FsSeekTime_t) == 24);
static_assert(offsetof(FsSeekTime_t, position) == 8);

// FS_SEEK_TIME answer.
struct FsSeekTimeResult_t {
    int32_t row;
    uint32_t reserved;
    int64_t startFrame;  // first frame of the chunk decoded next
};
static_assert(sizeof(FsSeekTimeResult_t) == 16);

// FS_NEXT_CHUNK and FS_PREV_CHUNK request.
struct FsChunk_t {
    int32_t row;
    uint32_t reserved;
    int64_t frameIndex;
};
static_assert(sizeof(FsChunk_t) == 16);
static_assert(offsetof(FsChunk_t, frameIndex) == 8);

// FS_FRAME_NOTIFY notice.
struct FsFrameNotify_t {
    int32_t finished;   // 0 one more thumbnail, 1 chunk complete
    int32_t endOfFile;  // only with finished 1
    int32_t row;
    int32_t count;      // position of the new thumbnail within the chunk; 0 when finished
};
static_assert(sizeof(FsFrameNotify_t) == 16);

// FCMB_START request.
struct FcmbParam_t {
    int32_t mode;  // 0 new input list, 1 append input, 2 path is the output: join
    char16_t path[kPipePathChars];
    int32_t is360;
};
static_assert(sizeof(FcmbParam_t) == 528);
static_assert(offsetof(FcmbParam_t, path) == 4);
static_assert(offsetof(FcmbParam_t, is360) == 524);
// The int32 answer to FCMB_START: 0 taken, -1 an unknown mode, kFcmbStartBusy refused because
// another join still runs (the list and the output stay as they were).
inline constexpr int32_t kFcmbStartBusy = -2;

// FCMB_NOTIFY notice. The first three fields are those every notice carries; the last two name
// the input that made a join fail and are 0 in every other notice, so a reader of the first twelve
// bytes sees the same notice.
struct FcmbNotify_t {
    int32_t finished;
    int32_t result;    // 0 done or going on, negative the join's failure; see below
    int32_t progress;  // thousandths, 0-1000
    int32_t input = 0;         // final notice of a failed join: 1-based number of the input at fault; 0 none
    int32_t inputProblem = 0;  // what is wrong with that input: kFcmbInput...
};
static_assert(sizeof(FcmbNotify_t) == 20);
static_assert(offsetof(FcmbNotify_t, progress) == 8);
static_assert(offsetof(FcmbNotify_t, input) == 12);
static_assert(offsetof(FcmbNotify_t, inputProblem) == 16);
// `result` of a progress notice (finished 0) of a join that encodes its pictures again.
inline constexpr int32_t kFcmbReencoding = 1;
// `inputProblem`: no input is to blame; the input cannot be read (it cannot be opened, is damaged or
// cut short, or holds time stamps out of range); it does not match the first input.
inline constexpr int32_t kFcmbInputNone = 0;
inline constexpr int32_t kFcmbInputUnreadable = 1;
inline constexpr int32_t kFcmbInputMismatch = 2;

// The run id of no stitched export: that of the failed end the main program gives itself when its
// engine is gone, which is every stitched export's. The main program numbers its stitched exports
// from 1.
inline constexpr int32_t kStitchJobNone = 0;

// Three int32: the FCMB_ABORT reply {1, 0, 0}, the STITCH_START reply {result, percent, jobId}
// (result 1 started, 0 failed, kStitchDiskFull failed for want of room on the output's disk) and
// the STITCH_STOP reply {result, 0, jobId} (see STITCH_STOP). jobId names the stitched export the
// answer is about: the StitchJob_t's or StitchStop_t's it answers.
struct ResultTriple_t {
    int32_t result;
    int32_t value;
    int32_t jobId;  // kStitchJobNone in the FCMB_ABORT reply and in the main program's own answers
};
static_assert(sizeof(ResultTriple_t) == 12);
static_assert(offsetof(ResultTriple_t, jobId) == 8);

// The job id of no trim: that of the end the main program gives itself when its engine is gone,
// which is every trim's. The main program numbers its trims from 1.
inline constexpr int32_t kTrimJobNone = 0;

// TRIM_START request. An abort is a job without paths or range (a zero denominator) that names
// the trim it aborts in jobId.
struct TrimJob_t {
    char16_t sourcePath[kPipePathChars];
    char16_t outputPath[kPipePathChars];
    int32_t startNum;  // fractions of the source's duration
    int32_t startDen;
    int32_t endNum;
    int32_t endDen;
    int32_t is360;
    int32_t jobId;  // the id the notices about this job carry
};
static_assert(sizeof(TrimJob_t) == 1064);
static_assert(sizeof(TrimJob_t) <= kPipeMsgBodyBytes);
static_assert(offsetof(TrimJob_t, outputPath) == 520);
static_assert(offsetof(TrimJob_t, startNum) == 1040);
static_assert(offsetof(TrimJob_t, is360) == 1056);
static_assert(offsetof(TrimJob_t, jobId) == 1060);

// TRIM_NOTIFY notice. The first four fields are those of every trim notice; jobId names the
// TRIM_START the notice is about: the trim's own (its progress, its end, its failure when a later
// TRIM_START replaces it) or, for the failed notice that answers an abort, the abort's.
struct TrimNotify_t {
    int32_t finished;
    int32_t error;
    int32_t percent;
    int32_t maximum;
    int32_t jobId = kTrimJobNone;
};
static_assert(sizeof(TrimNotify_t) == 20);
static_assert(offsetof(TrimNotify_t, maximum) == 12);
static_assert(offsetof(TrimNotify_t, jobId) == 16);

// CREATE_VIDEO_NOTIFY notice. Progress {0, 0, pictures done, pictures in the job}; the end
// {1, 0, 1, 1} done, or {1, result, picture, 0} failed: result 1 any other failure, 2 the job could
// not start (hand-off file, first picture or output), 3 a picture could not be added, 4 the output
// could not be finished; picture is the 1-based number of the picture in the job that could not be
// read, 0 when no picture is to blame (the output, the encoder).
struct CreateVideoNotify_t {
    int32_t finished;
    int32_t result;  // 0 done, 1-4 the engine's failures; kCreateVideoEngineGone
    int32_t done;    // the end of a failed job: the picture at fault, 0 none
    int32_t total;
};
static_assert(sizeof(CreateVideoNotify_t) == 16);
// `result` of a failed end.
inline constexpr int32_t kCreateVideoFailed = 1;
inline constexpr int32_t kCreateVideoStartFailed = 2;
inline constexpr int32_t kCreateVideoPictureFailed = 3;
inline constexpr int32_t kCreateVideoFinishFailed = 4;
// `result` of the final notice the main program gives itself when its engine is gone mid-job;
// never sent by an engine.
inline constexpr int32_t kCreateVideoEngineGone = -1;

// STITCH_SET_INPUT_FILES request.
struct StitchInputs_t {
    char16_t path0[kPipePathChars];
    Fraction64_t offset0;  // fraction of input 0's frame count
    char16_t path1[kPipePathChars];
    Fraction64_t offset1;
};
static_assert(sizeof(StitchInputs_t) == 1072);
static_assert(offsetof(StitchInputs_t, offset0) == 520);
static_assert(offsetof(StitchInputs_t, path1) == 536);
static_assert(offsetof(StitchInputs_t, offset1) == 1056);

// STITCH_SET_INPUT_FILES reply of the command thread.
struct StitchInputsResult_t {
    int32_t ok;
    int32_t hasAudio;
    int32_t width;
    int32_t height;
    int32_t kind;
    int32_t pitch[3];
    Fraction64_t offset0;
    int64_t time0;
    Fraction64_t offset1;
    int64_t time1;
};
static_assert(sizeof(StitchInputsResult_t) == 80);
static_assert(offsetof(StitchInputsResult_t, pitch) == 20);
static_assert(offsetof(StitchInputsResult_t, offset0) == 32);
static_assert(offsetof(StitchInputsResult_t, time0) == 48);
static_assert(offsetof(StitchInputsResult_t, offset1) == 56);
static_assert(offsetof(StitchInputsResult_t, time1) == 72);

// STITCH_SET_START_OFFSET request as the engine reads it (the main program sends 72 bytes).
struct StitchOffsets_t {
    Fraction64_t offset0;
    Fraction64_t offset1;
};
static_assert(sizeof(StitchOffsets_t) == 32);

// One input's part of the STITCH_SET_START_OFFSET reply.
struct StitchOffsetInfo_t {
    Fraction64_t time;    // seconds
    Fraction64_t frames;  // {frame offset, frame count}; {0, 1} at the start
};
static_assert(sizeof(StitchOffsetInfo_t) == 32);

// STITCH_SET_START_OFFSET reply.
struct StitchOffsetsResult_t {
    int32_t ok;
    uint32_t reserved;
    StitchOffsetInfo_t input[2];
};
static_assert(sizeof(StitchOffsetsResult_t) == 72);
static_assert(offsetof(StitchOffsetsResult_t, input) == 8);
static_assert(offsetof(StitchOffsetsResult_t, input) + sizeof(StitchOffsetInfo_t) == 40);

// STITCH_START request.
struct StitchJob_t {
    int32_t codecFlag;
    char16_t outputPath[kPipePathChars];
    int32_t width;
    int32_t height;
    uint8_t audioSource;  // 0 or 1; the following 3 bytes are 0 (read as one int32 as well)
    uint8_t audioSourcePad[3];
    int32_t iadj;
    int32_t jobId;  // the run: the answers and notices about this job carry it
    Fraction64_t start;  // fractions of the shorter input's remaining frames
    Fraction64_t end;
};
static_assert(sizeof(StitchJob_t) == 576);
static_assert(offsetof(StitchJob_t, outputPath) == 4);
static_assert(offsetof(StitchJob_t, width) == 524);
static_assert(offsetof(StitchJob_t, height) == 528);
static_assert(offsetof(StitchJob_t, audioSource) == 532);
static_assert(offsetof(StitchJob_t, iadj) == 536);
static_assert(offsetof(StitchJob_t, jobId) == 540);
static_assert(offsetof(StitchJob_t, start) == 544);
static_assert(offsetof(StitchJob_t, end) == 560);

// STITCH_STOP request: the run it ends. kStitchJobNone ends whatever stitched export the engine
// holds; a run that is not the one the engine holds ends nothing there (its answer is then 0).
struct StitchStop_t {
    int32_t jobId;
};
static_assert(sizeof(StitchStop_t) == 4);

// STITCH_FRAME_NOTIFY notice. ok: 1, or after a failure 0 (or kStitchDiskFull). The first three
// fields are those of every stitch notice; jobId names the run the notice is about (its
// StitchJob_t's), kStitchJobNone in the failed end the main program gives itself when its engine
// is gone.
struct StitchNotify_t {
    int32_t ok;
    int32_t percent;
    int32_t done;
    int32_t jobId = kStitchJobNone;
};
static_assert(sizeof(StitchNotify_t) == 16);
static_assert(offsetof(StitchNotify_t, done) == 8);
static_assert(offsetof(StitchNotify_t, jobId) == 12);

// The ok of a STITCH_FRAME_NOTIFY, the result of a STITCH_START and the answer to a STITCH_STOP of
// a stitched export that failed because its output's disk (or the user's quota on it) had no room
// left; 0 stands for every other failure. Like every failure it is not positive: a reader that
// takes only a positive value as success takes it as a failure.
inline constexpr int32_t kStitchDiskFull = -2;

// One input's part of the STITCH_SEEK_FRAME reply.
struct StitchSeekInput_t {
    Fraction64_t time;
    Fraction64_t secondTime;
    int64_t status;  // 0 the pair was queued, -1 nothing was done
};
static_assert(sizeof(StitchSeekInput_t) == 40);

// STITCH_SEEK_FRAME reply.
struct StitchSeekResult_t {
    StitchSeekInput_t input0;
    int64_t reserved;
    StitchSeekInput_t input1;
};
static_assert(sizeof(StitchSeekResult_t) == 88);
static_assert(offsetof(StitchSeekResult_t, input1) == 48);

// STITCH_AUDIO_SYNC reply.
struct AudioSyncResult_t {
    int32_t ok;
    uint32_t reserved;
    int64_t d;  // measured offset between the inputs, in frames
    Fraction64_t offset0;
    Fraction64_t offset1;
};
static_assert(sizeof(AudioSyncResult_t) == 48);
static_assert(offsetof(AudioSyncResult_t, d) == 8);
static_assert(offsetof(AudioSyncResult_t, offset0) == 16);
static_assert(offsetof(AudioSyncResult_t, offset1) == 32);
