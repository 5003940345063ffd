#include "common/ipc/pipe_msg.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/base/text_util.h"
#include "common/ipc/pipe_job_bodies.h"
#include "common/ipc/pipe_media_bodies.h"

// The layouts themselves are fixed by static_asserts in the headers; this checks that a body
// filled through its record lands at the record offsets the other program reads.
TEST(PipeMsgTest, BodiesLandAtTheirWireOffsets) {
    PipeMsg_t msg{};
    msg.id = REREC_START;
    msg.seq = 7;
    ReRecJob_t* job = PipeBody<ReRecJob_t>(&msg);
    ASSERT_TRUE(CopyToWideField("/tmp/vidéo.mp4", job->sourcePath, kPipePathChars));
    job->end = Fraction64_t{3, 4};
    const auto* raw = reinterpret_cast<const uint8_t*>(&msg);
    int64_t end_den = 0;
    std::memcpy(&end_den, raw + 8 + 1088, sizeof(end_den));
    EXPECT_EQ(end_den, 4);
    char16_t second = 0;
    std::memcpy(&second, raw + 8 + 8 + 2, sizeof(second));
    EXPECT_EQ(second, u't');
    EXPECT_EQ(WideFieldToUtf8(job->sourcePath, kPipePathChars), "/tmp/vidéo.mp4");
    EXPECT_EQ(STITCH_CLEAN + 1, kPipeMsgIdCount);
}

// The run id of a stitched export travels in fields the records already had room for (the
// STITCH_START job and both answers keep their sizes), and the frame notice grows by it at its
// end, so every field read before stays where it was.
TEST(PipeMsgTest, StitchRunIdsLandAtTheirWireOffsets) {
    PipeMsg_t start{};
    StitchJob_t* job = PipeBody<StitchJob_t>(&start);
    job->iadj = 11;
    job->jobId = 0x01020304;
    job->start = Fraction64_t{5, 6};
    PipeMsg_t notice{};
    *PipeBody<StitchNotify_t>(&notice) = StitchNotify_t{1, 40, 1, 0x05060708};
    PipeMsg_t answer{};
    *PipeBody<ResultTriple_t>(&answer) = ResultTriple_t{1, 7, 0x090A0B0C};
    PipeMsg_t stop{};
    *PipeBody<StitchStop_t>(&stop) = StitchStop_t{0x0D0E0F10};
    const struct {
        const char* what;
        const PipeMsg_t& record;
        size_t recordOffset;
        int32_t value;
    } fields[] = {
        {"the job's iadj", start, 8 + 536, 11},
        {"the job's run", start, 8 + 540, 0x01020304},
        {"the job's start numerator", start, 8 + 544, 5},
        {"the notice's ok", notice, 8 + 0, 1},
        {"the notice's done", notice, 8 + 8, 1},
        {"the notice's run", notice, 8 + 12, 0x05060708},
        {"the answer's value", answer, 8 + 4, 7},
        {"the answer's run", answer, 8 + 8, 0x090A0B0C},
        {"the stop's run", stop, 8 + 0, 0x0D0E0F10},
    };
    for (const auto& field : fields) {
        SCOPED_TRACE(field.what);
        int32_t value = 0;
        std::memcpy(&value, reinterpret_cast<const uint8_t*>(&field.record) + field.recordOffset, sizeof value);
        EXPECT_EQ(value, field.value);
    }
    // A notice made without a run names none, as the main program's own end when the engine is gone.
    EXPECT_EQ((StitchNotify_t{0, 0, 0}.jobId), kStitchJobNone);
}
