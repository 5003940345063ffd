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
