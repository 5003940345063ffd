#pragma once
// The requests that accessors hand to the pipe writer thread.
#include <cstdint>
#include <vector>

#include "platform/base/win_defs.h"

class CPipeAccessor;

// Thread messages of the pipe writer ("Pipe"); each carries a heap PipeRequest_t in wParam.
enum PipeRequestMsg : uint32_t {
    PIPEREQ_CONNECT = 0x8010,
    PIPEREQ_EXIT = 0x8011,
    PIPEREQ_SET_SOURCE_FILE = 0x8012,
    PIPEREQ_SEEK_FRAME = 0x8013,
    PIPEREQ_GET_1ST_FRAME = 0x8014,
    PIPEREQ_GET_CURRENT_FRAME = 0x8015,
    PIPEREQ_REREC_START = 0x8016,
    PIPEREQ_REREC_SET_FRAME = 0x8017,
    PIPEREQ_REREC_STOP = 0x8018,
    PIPEREQ_SET_PLAY_RANGE = 0x8019,
    PIPEREQ_PLAY_START = 0x801A,
    PIPEREQ_PLAY_STOP = 0x801B,
    PIPEREQ_PLAY_PAUSE = 0x801C,
    PIPEREQ_PLAY_NEXT_FRAME = 0x801D,
    PIPEREQ_FS_SEEK_TIME = 0x801E,
    PIPEREQ_FS_NEXT_CHUNK = 0x801F,
    PIPEREQ_FS_PREV_CHUNK = 0x8020,
    PIPEREQ_FCMB_START = 0x8021,
    PIPEREQ_FCMB_ABORT = 0x8022,
    PIPEREQ_TRIM_START = 0x8023,
    PIPEREQ_CLOSE_FILE = 0x8024,
    PIPEREQ_CREATE_VIDEO_START = 0x8025,
    PIPEREQ_CREATE_VIDEO_ABORT = 0x8026,
    PIPEREQ_SUBSCRIBE = 0x8027,
    PIPEREQ_UNSUBSCRIBE = 0x8028,
    PIPEREQ_STITCH_SET_INPUT_FILES = 0x8029,
    PIPEREQ_STITCH_SEEK_FRAME = 0x802A,
    PIPEREQ_STITCH_AUDIO_SYNC = 0x802B,
    PIPEREQ_STITCH_SET_START_OFFSET = 0x802C,
    PIPEREQ_STITCH_SET_FRAME = 0x802D,
    PIPEREQ_STITCH_START = 0x802E,
    PIPEREQ_STITCH_STOP = 0x802F,
    PIPEREQ_STITCH_CLEAN = 0x8030,
};

// The payload of PIPEREQ_CONNECT: the process identifier that names the pipes (the main
// program's own) in the low 32 bits, the process expected to serve them (the engine) in the high
// 32 bits, 0 when none is known.
inline uint64_t ConnectPayload(uint32_t pipe_id, uint32_t server_pid) {
    return static_cast<uint64_t>(server_pid) << 32 | pipe_id;
}
inline uint32_t ConnectPipeId(uint64_t payload) { return static_cast<uint32_t>(payload); }
inline uint32_t ConnectServerPid(uint64_t payload) { return static_cast<uint32_t>(payload >> 32); }

// A heap payload: the body bytes the writer copies into the record (at most the body's size).
using PipeBodyBytes = std::vector<uint8_t>;

// One request, created by the accessor and freed (with its heap payload) by the writer after
// handling, or by the accessor when the hand-over failed.
struct PipeRequest_t {
    CPipeAccessor* accessor;
    // A heap PipeBodyBytes (as an integer) for the requests that carry a body; otherwise a small
    // value: the ConnectPayload, the PLAY_START bits, the speed code, a ReplyMsg.
    uint64_t payload;
    // The accessor's process-unique serial: tells a living accessor from a destroyed one that
    // happened to have the same address.
    uint64_t serial;
};

// True for the requests whose reply is registered and counted as pending.
bool ExpectsReply(uint32_t message);

// True for the requests whose payload is a heap PipeBodyBytes.
bool CarriesBodyPayload(uint32_t message);

// Frees a request and, for the requests that carry one, its heap payload. Null is ignored.
void FreePipeRequest(uint32_t message, PipeRequest_t* request);
