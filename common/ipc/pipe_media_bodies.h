#pragma once
// Bodies of the connection, source, frame, seek, re-recording and playback messages (ids 0-15).
// Offsets are within the body (record offset 8). GET_1ST_FRAME, GET_CURRENT_FRAME, REREC_START
// and the PLAY_NEXT_FRAME notice answer a bare int32 at body offset 0.
#include <cstddef>
#include <cstdint>

#include "common/ipc/pipe_msg.h"

// SET_SOURCE_FILE reply.
struct SourceInfo_t {
    int32_t kind;    // 0 still, 1 YUV420P, 2 YUVJ420P, 3 YUVJ422P, -1 failure
    int32_t width;
    int32_t height;
    int32_t pitch[3];
    Fraction64_t duration;   // seconds; {0, 1} for a still and on failure
    Fraction64_t frameRate;  // frames per second; {0, 1} when unknown
    int64_t frameCount;      // 1 for a still, 0 on failure
};
static_assert(sizeof(SourceInfo_t) == 64);
static_assert(offsetof(SourceInfo_t, pitch) == 12);
static_assert(offsetof(SourceInfo_t, duration) == 24);
static_assert(offsetof(SourceInfo_t, frameRate) == 40);
static_assert(offsetof(SourceInfo_t, frameCount) == 56);

// SEEK_FRAME and STITCH_SEEK_FRAME request: the target is position / total of the file.
struct SeekPos_t {
    int64_t position;
    int64_t total;
};
static_assert(sizeof(SeekPos_t) == 16);

// SEEK_FRAME reply; all zero when the frame could not be decoded or queued.
struct SeekResult_t {
    int64_t frameIndex;
    int64_t lastIndex;
    Fraction64_t time;  // stream ticks and the time base's denominator
    int64_t reserved;
    int64_t time100ns;
};
static_assert(sizeof(SeekResult_t) == 48);
static_assert(offsetof(SeekResult_t, time) == 16);
static_assert(offsetof(SeekResult_t, time100ns) == 40);

// REREC_START request: the whole body.
struct ReRecJob_t {
    int32_t jobType;    // 2 = 360-degree output with the Spherical Video V1 box
    int32_t codecFlag;  // 0 = H.264 when the size allows
    char16_t sourcePath[kPipePathChars];
    char16_t outputPath[kPipePathChars];
    int32_t width;
    int32_t height;
    int32_t iadj;
    uint32_t reserved;
    Fraction64_t start;  // fractions of the source's frame count
    Fraction64_t end;
};
static_assert(sizeof(ReRecJob_t) == kPipeMsgBodyBytes);
static_assert(offsetof(ReRecJob_t, sourcePath) == 8);
static_assert(offsetof(ReRecJob_t, outputPath) == 528);
static_assert(offsetof(ReRecJob_t, width) == 1048);
static_assert(offsetof(ReRecJob_t, iadj) == 1056);
static_assert(offsetof(ReRecJob_t, start) == 1064);
static_assert(offsetof(ReRecJob_t, end) == 1080);

// REREC_FRAME_NOTIFY notice. ok: 1, or after a failure 0 (or kReRecDiskFull); the final notice
// (done 1) of a job that was stopped has kReRecStopped. A final notice with ok 1 tells that the
// output is complete under its name.
struct ReRecNotify_t {
    int32_t ok;
    int32_t done;
    int32_t percent;
};
static_assert(sizeof(ReRecNotify_t) == 12);

// The ok of a REREC_FRAME_NOTIFY, and the result of a REREC_START, of a job that failed because its
// output's disk (or the user's quota on it) had no room left; 0 stands for every other failure.
inline constexpr int32_t kReRecDiskFull = -2;
// The ok of the final REREC_FRAME_NOTIFY of a job stopped by REREC_STOP before its output was
// complete: nothing was kept, and a file under the output's name is the one that was there before.
inline constexpr int32_t kReRecStopped = 2;

// SET_PLAY_RANGE request: fractions of the frame count; a zero denominator leaves that end open.
struct PlayRange_t {
    int32_t startNum;
    int32_t startDen;
    int32_t endNum;
    int32_t endDen;
};
static_assert(sizeof(PlayRange_t) == 16);

// SET_PLAY_RANGE reply.
struct PlayRangeResult_t {
    int32_t ok;
    uint32_t reserved;
    int64_t startIndex;  // -1 when open
    int64_t startFrameCount;
    int64_t endIndex;    // -1 when open
    int64_t endFrameCount;
};
static_assert(sizeof(PlayRangeResult_t) == 40);
static_assert(offsetof(PlayRangeResult_t, startIndex) == 8);
static_assert(offsetof(PlayRangeResult_t, endFrameCount) == 32);

// PLAY_START request.
struct PlayStart_t {
    int32_t mode;    // 0 from the range's start; otherwise from the current position
    int32_t noSkip;  // non-zero: no late packets dropped, items carry no audio
};
static_assert(sizeof(PlayStart_t) == 8);

// PLAY_START reply.
struct PlayStartResult_t {
    int32_t kind;  // FrmHdr_t kind 0-3, -1 otherwise
    int32_t width;
    int32_t height;
    int32_t pitch[3];
};
static_assert(sizeof(PlayStartResult_t) == 24);

// Results of one playback step, in the PLAY_NEXT_FRAME notice.
enum PlayNextResult : int32_t {
    PLAY_NEXT_OK = 0,
    PLAY_NEXT_RATE_FAILED = -1,
    PLAY_NEXT_QUEUE_FULL = -2,
    PLAY_NEXT_END_OF_FILE = -3,
    PLAY_NEXT_BAD_LAYOUT = -4,
    PLAY_NEXT_END_OF_RANGE = -5,
};
