// Operation records come out in time order after sorting, and sorting refuses bounds outside the
// list.
#include <gtest/gtest.h>

#include "app/playback/ope_rec.h"

namespace {

COpeRec::Param_t At(int64_t time, float x) {
    COpeRec::Param_t record;
    record.time = time;
    record.x = x;
    return record;
}

TEST(OpeRec, RecordsAddedOutOfOrderComeOutInTimeOrder) {
    COpeRec rec;
    // Played forward, then sought back to 100 and played on.
    for (const auto& [time, x] : {std::pair{0, 1.0f}, {400, 2.0f}, {800, 3.0f}, {100, 4.0f}, {500, 5.0f}, {100, 6.0f}})
        rec.Add(At(time, x));
    ASSERT_TRUE(rec.Sort(0, rec.GetSize() - 1));
    std::vector<int64_t> times;
    for (const COpeRec::Param_t& r : rec.Items()) times.push_back(r.time);
    EXPECT_EQ(times, (std::vector<int64_t>{0, 100, 100, 400, 500, 800}));
    // Whole records move: the x values travel with their times.
    EXPECT_EQ(rec.GetAt(0).x, 1.0f);
    EXPECT_EQ(rec.GetAt(5).x, 3.0f);
}

TEST(OpeRec, SortBoundsAndClear) {
    COpeRec rec;
    EXPECT_FALSE(rec.Sort(0, -1)) << "an empty list has nothing to sort";
    rec.Add(At(7, 1.0f));
    EXPECT_TRUE(rec.Sort(0, 0));
    EXPECT_EQ(rec.GetAt(0).time, 7);
    rec.Add(At(3, 2.0f));
    rec.Add(At(5, 3.0f));
    // Only the given range is sorted.
    EXPECT_TRUE(rec.Sort(1, 2));
    EXPECT_EQ(rec.GetAt(0).time, 7);
    EXPECT_EQ(rec.GetAt(1).time, 3);
    EXPECT_EQ(rec.GetAt(2).time, 5);
    for (const auto& [first, last] : {std::pair{-1, 2}, {0, 3}, {2, 1}}) {
        SCOPED_TRACE(::testing::Message() << first << ".." << last);
        EXPECT_FALSE(rec.Sort(first, last));
    }
    rec.Clear();
    EXPECT_EQ(rec.GetSize(), 0);
    EXPECT_EQ(rec.Items().capacity(), 0u);
}

}  // namespace
