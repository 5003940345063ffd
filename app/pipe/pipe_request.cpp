/*
 * Classifies writer requests by message code alone and frees them accordingly. The writer asks the
 * first switch before dispatching, to register the sequence number, and again when it must answer
 * for a lost engine. The second switch decides how the payload is released, so it has to agree
 * with the Body::Bytes rows of the writer's table.
 */
#include "app/pipe/pipe_request.h"

bool ExpectsReply(uint32_t message) {
    switch (message) {
    case PIPEREQ_CONNECT:
    case PIPEREQ_SET_SOURCE_FILE:
    case PIPEREQ_SEEK_FRAME:
    case PIPEREQ_GET_1ST_FRAME:
    case PIPEREQ_GET_CURRENT_FRAME:
    case PIPEREQ_REREC_START:
    case PIPEREQ_SET_PLAY_RANGE:
    case PIPEREQ_PLAY_START:
    case PIPEREQ_PLAY_STOP:
    case PIPEREQ_PLAY_PAUSE:
    case PIPEREQ_CLOSE_FILE:
    case PIPEREQ_CREATE_VIDEO_START:
    case PIPEREQ_CREATE_VIDEO_ABORT:
    // A join's dialog counts the answers to its hand-over: a late answer to a dialog that has
    // closed must reach nobody, not the next join's dialog.
    case PIPEREQ_FCMB_START:
    case PIPEREQ_STITCH_SET_INPUT_FILES:
    case PIPEREQ_STITCH_SEEK_FRAME:
    case PIPEREQ_STITCH_AUDIO_SYNC:
    case PIPEREQ_STITCH_SET_START_OFFSET:
    case PIPEREQ_STITCH_STOP:
    case PIPEREQ_STITCH_CLEAN:
        return true;
    // Records answering these, such as TRIM_START, find no registration and are broadcast to
    // subscribers.
    default:
        return false;
    }
}

bool CarriesBodyPayload(uint32_t message) {
    switch (message) {
    case PIPEREQ_SET_SOURCE_FILE:
    case PIPEREQ_SEEK_FRAME:
    case PIPEREQ_GET_1ST_FRAME:
    case PIPEREQ_REREC_START:
    case PIPEREQ_SET_PLAY_RANGE:
    case PIPEREQ_FS_SEEK_TIME:
    case PIPEREQ_FS_NEXT_CHUNK:
    case PIPEREQ_FS_PREV_CHUNK:
    case PIPEREQ_FCMB_START:
    case PIPEREQ_TRIM_START:
    case PIPEREQ_STITCH_SET_INPUT_FILES:
    case PIPEREQ_STITCH_SEEK_FRAME:
    case PIPEREQ_STITCH_SET_START_OFFSET:
    case PIPEREQ_STITCH_START:
    case PIPEREQ_STITCH_STOP:
        return true;
    // Here the payload is a plain number, such as speed code 3, and must not be deleted as a
    // pointer.
    default:
        return false;
    }
}

void FreePipeRequest(uint32_t message, PipeRequest_t* request) {
    if (request == nullptr) return;
    // Runs before the request is deleted, since the pointer is read from it; a null payload is
    // harmless.
    if (CarriesBodyPayload(message)) delete reinterpret_cast<PipeBodyBytes*>(request->payload);
    delete request;
}
