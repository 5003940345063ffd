#pragma once
// The fixed record that the main program and the media engine exchange over their two pipes,
// and its message identifiers. All integers little-endian.
#include <cstddef>
#include <cstdint>

// Message identifiers (M: main program to engine, E: engine to main program). Identifiers 38 and
// above, and negative ones, are ignored by every engine thread.
enum PipeMsgId : int32_t {
    EXIT = 0,                     // M
    GET_FM_NAME = 1,              // M, connection handshake
    SET_SOURCE_FILE = 2,          // M path -> SourceInfo_t
    SEEK_FRAME = 3,               // M SeekPos_t -> SeekResult_t
    GET_1ST_FRAME = 4,            // M path -> int32 result
    CLOSE_FILE = 5,               // M
    GET_CURRENT_FRAME = 6,        // M -> int32 result
    REREC_START = 7,              // M ReRecJob_t -> int32 result (1, 0, kReRecDiskFull)
    REREC_FRAME_NOTIFY = 8,       // E ReRecNotify_t
    REREC_SET_FRAME = 9,          // M
    REREC_STOP = 10,              // M
    SET_PLAY_RANGE = 11,          // M PlayRange_t -> PlayRangeResult_t
    PLAY_START = 12,              // M PlayStart_t -> PlayStartResult_t
    PLAY_NEXT_FRAME = 13,         // M int32 step; E int32 result
    PLAY_PAUSE = 14,              // M
    PLAY_STOP = 15,               // M
    FS_SET_INPUT_FILES = 16,      // E
    FS_SEEK_TIME = 17,            // M FsSeekTime_t -> FsSeekTimeResult_t
    FS_NEXT_CHUNK = 18,           // M FsChunk_t
    FS_PREV_CHUNK = 19,           // M FsChunk_t
    FS_FRAME_NOTIFY = 20,         // E FsFrameNotify_t
    FCMB_START = 21,              // M FcmbParam_t -> int32 result
    FCMB_ABORT = 22,              // M -> ResultTriple_t {1, 0, 0}
    FCMB_NOTIFY = 23,             // E FcmbNotify_t
    TRIM_START = 24,              // M TrimJob_t
    TRIM_NOTIFY = 25,             // E TrimNotify_t
    CREATE_VIDEO_START = 26,      // M -> int32 result
    CREATE_VIDEO_ABORT = 27,      // M -> int32 result
    CREATE_VIDEO_NOTIFY = 28,     // E CreateVideoNotify_t
    STITCH_SET_START_OFFSET = 29, // M StitchOffsets_t -> StitchOffsetsResult_t
    STITCH_SET_INPUT_FILES = 30,  // M StitchInputs_t -> StitchInputsResult_t
    STITCH_START = 31,            // M StitchJob_t -> ResultTriple_t {result (1, 0, kStitchDiskFull), percent, jobId}
    STITCH_FRAME_NOTIFY = 32,     // E StitchNotify_t
    STITCH_SEEK_FRAME = 33,       // M SeekPos_t -> StitchSeekResult_t
    STITCH_SET_FRAME = 34,        // M
    STITCH_STOP = 35,             // M StitchStop_t -> ResultTriple_t {1 (0 or kStitchDiskFull: the job failed), 0, jobId}
    STITCH_AUDIO_SYNC = 36,       // M -> AudioSyncResult_t
    STITCH_CLEAN = 37,            // M
};
inline constexpr int32_t kPipeMsgIdCount = 38;

inline constexpr size_t kPipeMsgBodyBytes = 1096;

// One pipe record, 1112 bytes, written and read whole. Aligned to 8 so that bodies with int64
// fields can be used in place (see PipeBody).
struct alignas(8) PipeMsg_t {
    int32_t id;      // PipeMsgId; -1 in a record that carries no message
    int32_t seq;     // the request's sequence number (1 upward); replies repeat it; notices 0
    uint8_t body[kPipeMsgBodyBytes];  // laid out per identifier; undefined bytes are zero
    int32_t status;  // 0 in requests, 1 in every record the engine sends
    uint32_t reserved;  // 0 on the pipes; kLocalRecordMark in a record the main program made itself
};
static_assert(sizeof(PipeMsg_t) == 1112);
static_assert(offsetof(PipeMsg_t, seq) == 4);
static_assert(offsetof(PipeMsg_t, body) == 8);
static_assert(offsetof(PipeMsg_t, status) == 1104);
static_assert(offsetof(PipeMsg_t, reserved) == 1108);

// Marks a reply that the main program's pipe writer made itself for a request the engine never
// saw (a connect that failed). Such a record never travels on a pipe.
inline constexpr uint32_t kLocalRecordMark = 0x4C4F4341;  // "ACOL"

// A fraction of two signed 64-bit integers: positions, durations, frame rates, offsets.
struct Fraction64_t {
    int64_t num;
    int64_t den;
};
static_assert(sizeof(Fraction64_t) == 16);

// Paths in bodies: UTF-16, NUL-terminated, in a field of 260 characters.
inline constexpr size_t kPipePathChars = 260;

// The body of `msg` seen as record T (which must fit in the body).
template <typename T>
T* PipeBody(PipeMsg_t* msg) {
    static_assert(sizeof(T) <= kPipeMsgBodyBytes);
    static_assert(alignof(T) <= 8);
    return reinterpret_cast<T*>(msg->body);
}
template <typename T>
const T* PipeBody(const PipeMsg_t* msg) {
    static_assert(sizeof(T) <= kPipeMsgBodyBytes);
    static_assert(alignof(T) <= 8);
    return reinterpret_cast<const T*>(msg->body);
}
