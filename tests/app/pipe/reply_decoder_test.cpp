/*
 * Checks how a pipe record becomes a reply identifier plus an object pointer. A table drives the
 * main test: for each row a patterned record goes through DecodeReply, and the identifier, object
 * kind, heap contents and broadcast answer are compared with the row. What the pointer holds
 * depends on the kind: a heap block the caller frees, a number read with ReplyObjectValue, or
 * null. Separate tests cover the numbers with chosen words and the refusal of ids that have no
 * row.
 */
#include "app/pipe/reply_decoder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/pipe/pipe_accessor.h"

namespace {

using RM = CPipeAccessor::ReplyMsg;

struct Expected {
    int32_t pipeId;
    int replyMsg;
    ReplyObjectKind kind;
    // Compared only for Heap rows, against ReplyObjectSize, and then used as the length of the
    // body comparison; the other rows hold 0.
    size_t heapBytes;
    // False means BroadcastReplyMsg must return -1 although DecodeReply accepts the id, as for 11,
    // 12, 14 and 15.
    bool broadcast;
};

// Every identifier with a decoder, its kind, its object and whether unsolicited records of it
// reach subscribers.
constexpr Expected kDecoded[] = {
    {1, RM::RM_GET_FM_NAME, ReplyObjectKind::Heap, 108, true},
    {2, RM::RM_SET_SOURCE_FILE, ReplyObjectKind::Heap, 520, true},
    {3, RM::RM_SEEK_FRAME, ReplyObjectKind::Heap, 96, true},
    {4, RM::RM_GET_1ST_FRAME, ReplyObjectKind::Value, 0, true},
    {5, RM::RM_CLOSE_FILE, ReplyObjectKind::Value, 0, true},
    {6, RM::RM_GET_CURRENT_FRAME, ReplyObjectKind::None, 0, true},
    {7, RM::RM_REREC_START, ReplyObjectKind::Value, 0, true},
    {8, RM::RM_REREC_FRAME_NOTIFY, ReplyObjectKind::Heap, 12, true},
    {9, RM::RM_REREC_SET_FRAME, ReplyObjectKind::Heap, 12, true},
    {11, RM::RM_SET_PLAY_RANGE, ReplyObjectKind::Heap, 40, false},
    {12, RM::RM_PLAY_START, ReplyObjectKind::Heap, 24, false},
    {13, RM::RM_PLAY_NEXT_FRAME, ReplyObjectKind::Heap, 4, true},
    {14, RM::RM_PLAY_PAUSE, ReplyObjectKind::None, 0, false},
    {15, RM::RM_PLAY_STOP, ReplyObjectKind::None, 0, false},
    {20, RM::RM_FS_FRAME_NOTIFY, ReplyObjectKind::Heap, 16, true},
    {21, RM::RM_FCMB_START, ReplyObjectKind::Heap, 528, true},
    {23, RM::RM_FCMB_NOTIFY, ReplyObjectKind::Heap, 20, true},
    {24, RM::RM_TRIM_START, ReplyObjectKind::Heap, 1064, true},
    {25, RM::RM_TRIM_NOTIFY, ReplyObjectKind::Heap, 20, true},
    {26, RM::RM_CREATE_VIDEO_START, ReplyObjectKind::Heap, 4, true},
    {27, RM::RM_CREATE_VIDEO_ABORT, ReplyObjectKind::None, 0, true},
    {28, RM::RM_CREATE_VIDEO_NOTIFY, ReplyObjectKind::Heap, 16, true},
    {29, RM::RM_STITCH_SET_START_OFFSET, ReplyObjectKind::Heap, 72, true},
    {30, RM::RM_STITCH_SET_INPUT_FILES, ReplyObjectKind::Heap, 1072, true},
    {31, RM::RM_STITCH_START, ReplyObjectKind::Heap, 12, true},
    {32, RM::RM_STITCH_FRAME_NOTIFY, ReplyObjectKind::Heap, 16, true},
    {33, RM::RM_STITCH_SEEK_FRAME, ReplyObjectKind::Heap, 96, true},
    {34, RM::RM_STITCH_SET_FRAME, ReplyObjectKind::Value, 0, true},
    {35, RM::RM_STITCH_STOP, ReplyObjectKind::Heap, 12, true},
    {36, RM::RM_STITCH_AUDIO_SYNC, ReplyObjectKind::Heap, 48, true},
    {37, RM::RM_STITCH_CLEAN, ReplyObjectKind::Heap, 12, true},
};

// A record whose body bytes are all different from their neighbours, so a copy from the wrong
// offset or of the wrong length shows.
PipeMsg_t PatternedRecord(int32_t id) {
    PipeMsg_t record{};
    record.id = id;
    record.seq = 7;
    record.status = 1;
    // The cast keeps the value modulo 256: byte 36 is 255, while byte 37 comes to 262 and is
    // stored as 6.
    for (size_t i = 0; i < sizeof(record.body); ++i) record.body[i] = static_cast<uint8_t>(i * 7 + 3);
    return record;
}

}  // namespace

TEST(ReplyDecoder, DecodesEveryKindIntoItsObject) {
    for (const Expected& expected : kDecoded) {
        SCOPED_TRACE(expected.pipeId);
        const PipeMsg_t record = PatternedRecord(expected.pipeId);
        int replyMsg = -1;
        void* object = nullptr;
        ASSERT_TRUE(DecodeReply(record, &replyMsg, &object));
        EXPECT_EQ(replyMsg, expected.replyMsg);
        EXPECT_EQ(ReplyObjectKindOf(replyMsg), expected.kind);
        EXPECT_EQ(BroadcastReplyMsg(expected.pipeId), expected.broadcast ? expected.replyMsg : -1);
        switch (expected.kind) {
        case ReplyObjectKind::Heap:
            // Ends the test on failure, since the memcmp below must not be given a null pointer.
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(ReplyObjectSize(replyMsg), expected.heapBytes);
            EXPECT_EQ(std::memcmp(object, record.body, expected.heapBytes), 0);
            // The decoded block belongs to the caller, so it is released once its bytes are
            // compared.
            FreeReplyObject(object);
            break;
        case ReplyObjectKind::None:
            EXPECT_EQ(object, nullptr);
            break;
        case ReplyObjectKind::Value:
            break;  // checked below
        }
    }
}

TEST(ReplyDecoder, ValueKindsCarryTheirWord) {
    PipeMsg_t record{};
    const int32_t first = -5;
    // Sign-extended, this word would come out as -16, so the expected 4294967280 proves an
    // unsigned widening. It also differs from the first word, so reading the wrong one shows.
    const uint32_t second = 0xFFFFFFF0u;
    std::memcpy(record.body, &first, 4);
    std::memcpy(record.body + 4, &second, 4);
    int replyMsg = -1;
    void* object = nullptr;

    // GET_1ST_FRAME and CLOSE_FILE: the first word, signed.
    for (int32_t id : {GET_1ST_FRAME, CLOSE_FILE}) {
        record.id = id;
        ASSERT_TRUE(DecodeReply(record, &replyMsg, &object));
        EXPECT_EQ(ReplyObjectValue(object), -5);
    }
    // STITCH_SET_FRAME: the second word, unsigned.
    record.id = STITCH_SET_FRAME;
    ASSERT_TRUE(DecodeReply(record, &replyMsg, &object));
    EXPECT_EQ(ReplyObjectValue(object), int64_t{0xFFFFFFF0});
}

TEST(ReplyDecoder, IdentifiersWithoutDecoderAreRefused) {
    // 10, 16 to 19 and 22 are gaps inside the table's range; 0 and 38 lie just beyond its ends, 1
    // and 37.
    for (int32_t id : {-1, 0, 10, 16, 17, 18, 19, 22, 38, 1000}) {
        SCOPED_TRACE(id);
        const PipeMsg_t record = PatternedRecord(id);
        int replyMsg = 0;
        // Both outputs start with values other than those expected, so the checks below pass only
        // if the refusal itself writes -1 and null. The pointer is only compared, not
        // dereferenced.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_FALSE(DecodeReply(record, &replyMsg, &object));
        EXPECT_EQ(replyMsg, -1);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(BroadcastReplyMsg(id), -1);
    }
}
