// The recorder: its binary searches (exact over every kind, tracked range at the bounds), its
// sort, removal and clearing.
#include <gtest/gtest.h>

#include "app/playback/seq_rec.h"
#include "tests/app/playback/seq_rec_fixtures.h"

namespace {

using seq_test::Move;
using seq_test::Track;

class SeqRecTest : public ::testing::Test {
protected:
    void SetUp() override { rec.Clear(); }
    void TearDown() override { rec.Clear(); }
    // Appends out of order and sorts, as an add does.
    void Fill(std::initializer_list<CSeqRec::Param> entries) {
        for (const CSeqRec::Param& entry : entries) rec.Append(entry);
        ASSERT_TRUE(rec.QuickSort(0, rec.GetCount() - 1));
    }
    CSeqRec& rec = CSeqRec::Global();
    CSeqRecLock lock{rec};
};

TEST_F(SeqRecTest, ExactSearchFindsEveryKindAndOnlyExactTimes) {
    Fill({Move(50, 1, 2, 3), Move(10, 1, 2, 3), Track(35, 9, {{35, 1, 1}, {38, 2, 2}}), Move(40, 1, 2, 3),
          Move(20, 1, 2, 3), Move(30, 1, 2, 3)});
    ASSERT_EQ(rec.GetCount(), 6);
    for (int32_t i = 1; i < rec.GetCount(); ++i) EXPECT_LT(rec.At(i - 1).startTime, rec.At(i).startTime);
    for (int32_t i = 0; i < rec.GetCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rec.Find(1, rec.At(i).startTime, -1), i);
    }
    // Times below, between and above the entries are not there.
    for (int64_t t : {-1, 0, 9, 15, 36, 45, 51, 1000}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(rec.Find(1, t, -1), -1);
    }
}

TEST_F(SeqRecTest, SearchOnOneOrNoEntry) {
    EXPECT_EQ(rec.Find(1, 5, -1), -1);
    EXPECT_EQ(rec.Find(0, 5, -1), -1);
    EXPECT_FALSE(rec.QuickSort(0, -1)) << "nothing to sort";
    Fill({Move(5, 0, 0, 0)});
    EXPECT_EQ(rec.Find(1, 5, -1), 0);
    EXPECT_EQ(rec.Find(1, 4, -1), -1);
    EXPECT_EQ(rec.Find(0, 5, -1), -1) << "an AutoMove point covers no time";
}

TEST_F(SeqRecTest, TrackedRangeSearchSkipsTheRunOfTheGivenBookmark) {
    Fill({Track(500, 7, {{500, 1, 1}, {900, 2, 2}}), Move(200, 1, 1, 1), Track(100, 3, {{100, 1, 1}, {300, 2, 2}})});
    // {time, excluded bookmark, expected index}
    struct Case { int64_t t; int32_t id; int32_t index; };
    for (const Case& c : {Case{100, -1, 0}, Case{250, -1, 0}, Case{300, -1, 0}, Case{301, -1, -1}, Case{600, -1, 2},
                          Case{900, -1, 2}, Case{600, 7, -1}, Case{250, 3, -1}, Case{200, 7, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.t << " " << c.id);
        EXPECT_EQ(rec.Find(0, c.t, c.id), c.index);
    }
    // An AutoMove entry or a run without keyframes covers nothing.
    EXPECT_FALSE(rec.IsInTrackRange(rec.At(1), 200, -1));
    const CSeqRec::Param empty = Track(1, 1, {});
    EXPECT_FALSE(rec.IsInTrackRange(empty, -1, -2));
}

// The tracker removes what the range search returns: an entry found by its exact time must be
// another run covering it, never the tracker's own run or an AutoMove point.
TEST_F(SeqRecTest, TrackedRangeSearchNeverAnswersWithTheOwnRunOrAPointAtThatTime) {
    Fill({Move(100, 0, 0, 0), Track(200, 5, {{200, 1, 1}, {250, 2, 2}}), Move(300, 0, 0, 0), Move(400, 0, 0, 0),
          Move(500, 0, 0, 0)});
    // {time, excluded bookmark, expected index}
    struct Case { int64_t t; int32_t id; int32_t index; };
    for (const Case& c : {Case{200, 5, -1}, Case{300, 5, -1}, Case{300, -1, -1}, Case{500, -1, -1}, Case{200, -1, 1},
                          Case{240, -1, 1}, Case{240, 5, -1}}) {
        SCOPED_TRACE(::testing::Message() << c.t << " " << c.id);
        EXPECT_EQ(rec.Find(0, c.t, c.id), c.index);
    }
    EXPECT_EQ(rec.Find(1, 300, -1), 2) << "the exact search still finds the point";
}

TEST_F(SeqRecTest, RemoveAtAndClear) {
    Fill({Move(10, 0, 0, 0), Move(20, 0, 0, 0), Move(30, 0, 0, 0)});
    rec.RemoveAt(rec.Find(1, 20, -1));
    ASSERT_EQ(rec.GetCount(), 2);
    EXPECT_EQ(rec.At(1).startTime, 30);
    rec.RemoveAt(9);  // out of range: nothing
    rec.RemoveAt(-1);
    EXPECT_EQ(rec.GetCount(), 2);
    EXPECT_TRUE(rec.Clear()) << "takes the mutex the caller already holds";
    EXPECT_EQ(rec.GetCount(), 0);
}

}  // namespace
