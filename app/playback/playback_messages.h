#pragma once
// Messages of the playback threads, the viewer's notice callback and the records they carry.
#include <cstdint>

#include "common/media/image_info.h"

class CThreadBase;

// Messages of the control thread (the facade's operations) and of the presentation thread, which
// receives most of them forwarded with the same number.
enum : uint32_t {
    MC_SET_PLAY_RANGE = 0x8010,         // heap PlayRangeMsg_t
    MC_PLAY = 0x8011,
    MC_PLAY4TT = 0x8012,
    MC_TRICK_PLAY = 0x8013,             // wParam: 0 towards reverse, 1 towards fast forward
    MC_PAUSE = 0x8014,
    MC_STOP = 0x8015,
    MC_SEEK = 0x8016,                   // heap SeekPos_t
    MC_LAST_FRAME = 0x8017,             // wParam: the engine's result, -5 or -3
    MC_FRAME_ERROR = 0x8018,            // wParam: the engine's result
    MC_CLOSE = 0x8019,
    MC_SET_OPE_REC = 0x801A,            // wParam: flag
    MC_GET_CURRENT_FRAME = 0x801B,
    MC_REQUEST_CURRENT_FRAME = 0x801C,
    MC_RELOAD_SEQ = 0x801D,
    MC_STEP_FORWARD = 0x801E,           // wParam: unit 0 frame, 1 second, 2 ten seconds, 3 sixty seconds
    MC_STEP_BACKWARD = 0x801F,
    MC_FRAME_NOTIFY = 0x802C,           // heap int32_t: the engine's frame result
    MC_SHOW_CURRENT_FRAME = 0x802D,     // wParam: first-frame flag
    MC_GET_FRAME_HEADER = 0x802E,       // caller's FrmHdr_t
    MC_PAUSED = 0x802F,

    PT_NOTIFY_PLAYED = 0x8020,
    PT_NOTIFY_PAUSED = 0x8021,
    PT_NOTIFY_STOPPED = 0x8022,
    PT_NOTIFY_SOUGHT = 0x8023,          // heap SeekResult_t (48 bytes) or null
    PT_FRAME_RECEIVED = 0x8024,
    PT_TRACKING_ENDED = 0x8025,
    PT_SOURCE_SET = 0x8026,             // SET_SOURCE_FILE reply object
    PT_PLAY_STARTED = 0x8027,           // PLAY_START reply object
    PT_PAUSE_REPLY = 0x8028,
    PT_STOP_REPLY = 0x8029,
    PT_SEEK_REPLY = 0x802A,             // SEEK_FRAME reply object
    PT_CURRENT_FRAME_REPLY = 0x802B,
};

// Notices to the viewer, always on the presentation thread.
enum MediaCtrlNotice : int32_t {
    MCN_OPENED = 0,            // heap qivutil::ImageInfo_t (the callback owns it) or null
    MCN_PLAYED = 1,            // 1
    MCN_PAUSED = 2,            // 1
    MCN_STOPPED = 3,           // 1
    MCN_SOUGHT = 4,            // heap SeekResult_t (the callback owns it)
    MCN_END = 5,               // 0
    MCN_FRAME_ERROR = 6,       // the engine's frame result
    MCN_TRACKING_ENDED = 7,    // 0
};

// code: a MediaCtrlNotice; payload: as listed there (an integer carried in the pointer otherwise).
using MediaCtrlCallback = void (*)(int32_t code, void* payload, void* context);

// Play range of MC_SET_PLAY_RANGE: fractions {numerator, denominator} of the file; 0 = whole file.
struct PlayRangeMsg_t {
    int32_t startNum = 0;
    int32_t startDen = 0;
    int32_t endNum = 0;
    int32_t endDen = 0;
};
static_assert(sizeof(PlayRangeMsg_t) == 16);

// What the control thread hands the presentation thread at its start; valid until it stopped.
struct PresentParam_t {
    const char* path = nullptr;  // UTF-8, owned by the control thread
    CThreadBase* owner = nullptr;  // the control thread
    MediaCtrlCallback callback = nullptr;
    void* context = nullptr;
    const qivutil::ImageInfo_t* info = nullptr;
};
