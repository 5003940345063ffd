/*
 * Turns the records the engine sends into a message number and an object for the callbacks, driven
 * by one constant table. Each row ties a pipe identifier to its ReplyMsg, the form of its object
 * and the bytes taken from the body. DecodeReply and BroadcastReplyMsg search by pipe identifier,
 * while the kind and size queries search by ReplyMsg. Because they share the rows, an object is
 * freed by the same kind it was created with.
 */
#include "app/pipe/reply_decoder.h"

#include <cstdlib>
#include <cstring>

#include "app/pipe/pipe_accessor.h"
#include "common/ipc/pipe_job_bodies.h"

namespace {

using RM = CPipeAccessor::ReplyMsg;

// An identifier without a row is neither decoded nor broadcast. Both searches stop at the first
// match, so a second row with the same pipeId or replyMsg would be hidden from that search.
struct DecodeRow {
    int32_t pipeId;
    int replyMsg;
    ReplyObjectKind kind;
    size_t size_bytes;  // heap kinds: bytes copied from the body; value kinds: byte offset of the word
    bool broadcast;     // unsolicited records of this identifier reach the subscribers
};

// Heap sizes are those the replies' readers expect, some larger than the body's defined part.
constexpr DecodeRow kRows[] = {
    {GET_FM_NAME, RM::RM_GET_FM_NAME, ReplyObjectKind::Heap, 108, true},
    {SET_SOURCE_FILE, RM::RM_SET_SOURCE_FILE, ReplyObjectKind::Heap, 520, true},
    {SEEK_FRAME, RM::RM_SEEK_FRAME, ReplyObjectKind::Heap, 96, true},
    {GET_1ST_FRAME, RM::RM_GET_1ST_FRAME, ReplyObjectKind::Value, 0, true},
    {CLOSE_FILE, RM::RM_CLOSE_FILE, ReplyObjectKind::Value, 0, true},
    {GET_CURRENT_FRAME, RM::RM_GET_CURRENT_FRAME, ReplyObjectKind::None, 0, true},
    {REREC_START, RM::RM_REREC_START, ReplyObjectKind::Value, 0, true},
    {REREC_FRAME_NOTIFY, RM::RM_REREC_FRAME_NOTIFY, ReplyObjectKind::Heap, 12, true},
    {REREC_SET_FRAME, RM::RM_REREC_SET_FRAME, ReplyObjectKind::Heap, 12, true},
    {SET_PLAY_RANGE, RM::RM_SET_PLAY_RANGE, ReplyObjectKind::Heap, 40, false},
    {PLAY_START, RM::RM_PLAY_START, ReplyObjectKind::Heap, 24, false},
    {PLAY_NEXT_FRAME, RM::RM_PLAY_NEXT_FRAME, ReplyObjectKind::Heap, 4, true},
    {PLAY_PAUSE, RM::RM_PLAY_PAUSE, ReplyObjectKind::None, 0, false},
    {PLAY_STOP, RM::RM_PLAY_STOP, ReplyObjectKind::None, 0, false},
    {FS_FRAME_NOTIFY, RM::RM_FS_FRAME_NOTIFY, ReplyObjectKind::Heap, 16, true},
    {FCMB_START, RM::RM_FCMB_START, ReplyObjectKind::Heap, 528, true},
    {FCMB_NOTIFY, RM::RM_FCMB_NOTIFY, ReplyObjectKind::Heap, sizeof(FcmbNotify_t), true},
    {TRIM_START, RM::RM_TRIM_START, ReplyObjectKind::Heap, sizeof(TrimJob_t), true},
    {TRIM_NOTIFY, RM::RM_TRIM_NOTIFY, ReplyObjectKind::Heap, sizeof(TrimNotify_t), true},
    {CREATE_VIDEO_START, RM::RM_CREATE_VIDEO_START, ReplyObjectKind::Heap, 4, true},
    {CREATE_VIDEO_ABORT, RM::RM_CREATE_VIDEO_ABORT, ReplyObjectKind::None, 0, true},
    {CREATE_VIDEO_NOTIFY, RM::RM_CREATE_VIDEO_NOTIFY, ReplyObjectKind::Heap, 16, true},
    {STITCH_SET_START_OFFSET, RM::RM_STITCH_SET_START_OFFSET, ReplyObjectKind::Heap, 72, true},
    {STITCH_SET_INPUT_FILES, RM::RM_STITCH_SET_INPUT_FILES, ReplyObjectKind::Heap, 1072, true},
    {STITCH_START, RM::RM_STITCH_START, ReplyObjectKind::Heap, sizeof(ResultTriple_t), true},
    {STITCH_FRAME_NOTIFY, RM::RM_STITCH_FRAME_NOTIFY, ReplyObjectKind::Heap, sizeof(StitchNotify_t), true},
    {STITCH_SEEK_FRAME, RM::RM_STITCH_SEEK_FRAME, ReplyObjectKind::Heap, 96, true},
    // The one value taken from the second body word, unsigned.
    {STITCH_SET_FRAME, RM::RM_STITCH_SET_FRAME, ReplyObjectKind::Value, 4, true},
    {STITCH_STOP, RM::RM_STITCH_STOP, ReplyObjectKind::Heap, sizeof(ResultTriple_t), true},
    {STITCH_AUDIO_SYNC, RM::RM_STITCH_AUDIO_SYNC, ReplyObjectKind::Heap, 48, true},
    {STITCH_CLEAN, RM::RM_STITCH_CLEAN, ReplyObjectKind::Heap, 12, true},
};

const DecodeRow* RowOfPipeId(int32_t pipeId) {
    for (const DecodeRow& row : kRows)
        if (row.pipeId == pipeId) return &row;
    return nullptr;
}

const DecodeRow* RowOfReplyMsg(int replyMsg) {
    for (const DecodeRow& row : kRows)
        if (row.replyMsg == replyMsg) return &row;
    return nullptr;
}

}  // namespace

// The outputs are cleared first and replyMsg is set only after the object exists, so every false
// return leaves -1 and null. On success a heap object belongs to the caller.
bool DecodeReply(const PipeMsg_t& record, int* replyMsg, void** object) {
    *replyMsg = -1;
    *object = nullptr;
    const DecodeRow* row = RowOfPipeId(record.id);
    if (row == nullptr) return false;
    switch (row->kind) {
    case ReplyObjectKind::None:
        break;
    case ReplyObjectKind::Value:
        // Offset 0 selects the signed reading: a first word of -1 is sign-extended to pointer
        // width and ReplyObjectValue gives -1 back. A value of 0 yields a null object, so callers
        // must tell it from an empty reply by the kind.
        if (row->size_bytes == 0) {
            int32_t value;
            std::memcpy(&value, record.body, sizeof(value));
            *object = reinterpret_cast<void*>(static_cast<intptr_t>(value));
        } else {
            // Unsigned, so the word is zero-extended: with 64-bit pointers 0xFFFFFFFF comes back
            // as 4294967295, not -1.
            uint32_t value;
            std::memcpy(&value, record.body + row->size_bytes, sizeof(value));
            *object = reinterpret_cast<void*>(static_cast<uintptr_t>(value));
        }
        break;
    case ReplyObjectKind::Heap: {
        // The length comes from the table, not from the record, so a row's size must fit in the
        // body of PipeMsg_t. malloc pairs with the free in FreeReplyObject.
        void* copy = std::malloc(row->size_bytes);
        if (copy == nullptr) return false;
        std::memcpy(copy, record.body, row->size_bytes);
        *object = copy;
        break;
    }
    }
    *replyMsg = row->replyMsg;
    return true;
}

// -1 covers both a missing row and one with broadcast off, such as PLAY_PAUSE, which still decodes
// as a reply. CReplyManager::Broadcast drops any negative result.
int BroadcastReplyMsg(int32_t pipeId) {
    const DecodeRow* row = RowOfPipeId(pipeId);
    return row != nullptr && row->broadcast ? row->replyMsg : -1;
}

ReplyObjectKind ReplyObjectKindOf(int replyMsg) {
    const DecodeRow* row = RowOfReplyMsg(replyMsg);
    return row != nullptr ? row->kind : ReplyObjectKind::None;
}

// The kind is checked because size_bytes is an offset in value rows: STITCH_SET_FRAME would
// otherwise report 4 bytes for an object that is only a number.
size_t ReplyObjectSize(int replyMsg) {
    const DecodeRow* row = RowOfReplyMsg(replyMsg);
    return row != nullptr && row->kind == ReplyObjectKind::Heap ? row->size_bytes : 0;
}

void FreeReplyObject(void* object) { std::free(object); }

// The kind is looked up because a value object is a number dressed as a pointer, and passing it to
// free would be invalid.
void FreeUnkeptNotice(int kept, int replyMsg, void* object) {
    if (kept == 0 && ReplyObjectKindOf(replyMsg) == ReplyObjectKind::Heap) FreeReplyObject(object);
}

int64_t ReplyObjectValue(const void* object) {
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(object));
}
