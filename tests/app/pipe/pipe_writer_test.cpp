/*
 * Checks the wrap of sequence numbers: -1 is followed by 1, because 0 is skipped, and INT32_MAX is
 * followed by INT32_MIN.
 */
#include "app/pipe/pipe_writer.h"

#include <gtest/gtest.h>

#include <climits>

TEST(PipeWriterSequence, RisesByOneAndSkipsZero) {
    const struct {
        int32_t previous;
        int32_t next;
    } cases[] = {
        {0, 1}, {1, 2}, {INT32_MAX, INT32_MIN}, {INT32_MIN, INT32_MIN + 1}, {-2, -1}, {-1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.previous);
        EXPECT_EQ(CPipeWriter::NextSequence(c.previous), c.next);
    }
}
