#pragma once
// Decoding of the records the engine sends into a CPipeAccessor::ReplyMsg and an object.
#include <cstddef>
#include <cstdint>

#include "common/ipc/pipe_msg.h"

// What a decoded kind hands to the callbacks in its object argument.
enum class ReplyObjectKind {
    None,   // null
    Value,  // a number in place of the pointer (ReplyObjectValue)
    Heap,   // a heap copy of the first bytes of the body (FreeReplyObject)
};

// Decodes a record: its ReplyMsg and object. False (replyMsg -1, object null) for an identifier
// without a decoder (EXIT, REREC_STOP, the film-strip answers 16-19, FCMB_ABORT, 38 and above,
// negative). The record's status is not passed on.
bool DecodeReply(const PipeMsg_t& record, int* replyMsg, void** object);

// The ReplyMsg that an unsolicited record of this identifier is broadcast as; -1 when it is
// never broadcast.
int BroadcastReplyMsg(int32_t pipeId);

// How a decoded kind carries its object (None for values without a decoder).
ReplyObjectKind ReplyObjectKindOf(int replyMsg);

// Size in bytes of the heap object of a kind (0 for the value and empty kinds).
size_t ReplyObjectSize(int replyMsg);

// Frees a heap object handed out by DecodeReply. Null is ignored.
void FreeReplyObject(void* object);

// For a notice callback that passes its objects to the handler it shares with replies: a notice's
// object is always the callback's, so one the handler did not keep (`kept` 0) is freed here.
void FreeUnkeptNotice(int kept, int replyMsg, void* object);

// The number carried by a value kind's object.
int64_t ReplyObjectValue(const void* object);
