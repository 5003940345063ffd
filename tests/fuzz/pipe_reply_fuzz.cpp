// Decoding of the engine's records: any record (the input, cut or zero-padded to a record) is
// decoded or refused without harm, and what it hands out matches the kind of its message.
#include <cstring>

#include "app/pipe/reply_decoder.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PipeMsg_t record{};
    std::memcpy(&record, data, std::min(size, sizeof record));
    int reply_msg = 0;
    void* object = nullptr;
    const bool decoded = DecodeReply(record, &reply_msg, &object);
    BroadcastReplyMsg(record.id);
    if (!decoded) {
        fuzz::Check(reply_msg == -1 && object == nullptr, "a refused record hands out nothing");
        return 0;
    }
    switch (ReplyObjectKindOf(reply_msg)) {
        case ReplyObjectKind::None:
            fuzz::Check(object == nullptr, "an empty kind hands out no object");
            break;
        case ReplyObjectKind::Value:
            ReplyObjectValue(object);
            break;
        case ReplyObjectKind::Heap: {
            fuzz::Check(object != nullptr, "a heap kind hands out its copy");
            // Every byte of the copy is readable (AddressSanitizer checks the size).
            const size_t bytes = ReplyObjectSize(reply_msg);
            fuzz::Check(bytes <= sizeof record.body, "a heap copy is no larger than the body");
            volatile uint8_t sum = 0;
            for (size_t i = 0; i < bytes; ++i) sum = sum + static_cast<const uint8_t*>(object)[i];
            FreeReplyObject(object);
            break;
        }
    }
    return 0;
}
