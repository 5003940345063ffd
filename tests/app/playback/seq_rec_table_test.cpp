// The recorder's shared entry operations: exact and tracked-range search, replacing add, removal.
#include <gtest/gtest.h>

#include "app/playback/seq_rec_auto_move.h"
#include "app/playback/seq_rec_table.h"
#include "tests/app/playback/seq_rec_fixtures.h"

namespace {

using seq_test::Move;
using seq_test::Track;

class SeqRecTableTest : public ::testing::Test {
protected:
    void SetUp() override { CSeqRecTable::Clear(CSeqRec::Global()); }
    void TearDown() override { CSeqRecTable::Clear(CSeqRec::Global()); }
    CSeqRec& rec = CSeqRec::Global();
};

TEST_F(SeqRecTableTest, AddKeepsTimeOrderAndExactSearchFindsEveryKind) {
    for (int64_t t : {50, 10, 40, 20, 30}) ASSERT_TRUE(CSeqRecTable::Add(rec, Move(t, 1, 2, 3)));
    ASSERT_TRUE(CSeqRecTable::Add(rec, Track(35, 9, {{35, 1, 1}, {38, 2, 2}})));
    CSeqRecLock lock(rec);
    ASSERT_EQ(rec.GetCount(), 6);
    for (int32_t i = 1; i < rec.GetCount(); ++i) EXPECT_LT(rec.At(i - 1).startTime, rec.At(i).startTime);
    for (int32_t i = 0; i < rec.GetCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(CSeqRecTable::Find(rec, 1, rec.At(i).startTime, -1), i);
    }
    // Times below, between and above the entries are not there.
    for (int64_t t : {-1, 0, 9, 15, 36, 45, 51, 1000}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(CSeqRecTable::Find(rec, 1, t, -1), -1);
    }
}

TEST_F(SeqRecTableTest, ExactSearchOnOneOrNoEntry) {
    {
        CSeqRecLock lock(rec);
        EXPECT_EQ(CSeqRecTable::Find(rec, 1, 5, -1), -1);
        EXPECT_EQ(CSeqRecTable::Find(rec, 0, 5, -1), -1);
    }
    ASSERT_TRUE(CSeqRecTable::Add(rec, Move(5, 0, 0, 0)));
    CSeqRecLock lock(rec);
    EXPECT_EQ(CSeqRecTable::Find(rec, 1, 5, -1), 0);
    EXPECT_EQ(CSeqRecTable::Find(rec, 1, 4, -1), -1);
}

TEST_F(SeqRecTableTest, TrackedRangeSearchSkipsTheRunOfTheGivenBookmark) {
    ASSERT_TRUE(CSeqRecTable::Add(rec, Track(100, 3, {{100, 1, 1}, {300, 2, 2}})));
    ASSERT_TRUE(CSeqRecTable::Add(rec, Move(200, 1, 1, 1)));
    ASSERT_TRUE(CSeqRecTable::Add(rec, Track(500, 7, {{500, 1, 1}, {900, 2, 2}})));
    CSeqRecLock lock(rec);
    // {time, excluded bookmark, expected index}
    struct Case { int64_t t; int32_t id; int32_t index; };
    for (const Case& c : {Case{100, -1, 0}, Case{250, -1, 0}, Case{300, -1, 0}, Case{301, -1, -1}, Case{600, -1, 2},
                          Case{900, -1, 2}, Case{600, 7, -1}, Case{250, 3, -1}, Case{200, 7, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.t << " " << c.id);
        EXPECT_EQ(CSeqRecTable::Find(rec, 0, c.t, c.id), c.index);
    }
    // An AutoMove entry or a run without keyframes covers nothing.
    EXPECT_FALSE(CSeqRecTable::IsInTrackRange(rec.At(1), 200, -1));
    CSeqRec::Param empty = Track(1, 1, {});
    EXPECT_FALSE(CSeqRecTable::IsInTrackRange(empty, -1, -2));
}

TEST_F(SeqRecTableTest, AddingAtAnExistingTimeReplacesTheEntryAndNamesItsMark) {
    auto first = Move(100, 10, 20, 30);
    first.bookmarkId = 41;
    int32_t replaced = 0;
    ASSERT_TRUE(CSeqRecTable::Add(rec, first, &replaced));
    EXPECT_EQ(replaced, -1);
    auto second = Move(100, 70, 80, 90);
    second.bookmarkId = 42;
    ASSERT_TRUE(CSeqRecTable::Add(rec, second, &replaced));
    EXPECT_EQ(replaced, 41);
    CSeqRecLock lock(rec);
    ASSERT_EQ(rec.GetCount(), 1);
    EXPECT_EQ(rec.At(0).bookmarkId, 42);
    const auto* point = dynamic_cast<const CSeqRecAutoMove*>(rec.At(0).sequence.get());
    ASSERT_NE(point, nullptr);
    EXPECT_FLOAT_EQ(point->pan, 70.0f);
}

TEST_F(SeqRecTableTest, RemoveAndCopy) {
    for (int64_t t : {10, 20, 30}) ASSERT_TRUE(CSeqRecTable::Add(rec, Move(t, static_cast<float>(t), 0, 0)));
    EXPECT_TRUE(CSeqRecTable::Remove(rec, 20));
    EXPECT_FALSE(CSeqRecTable::Remove(rec, 20));
    EXPECT_FALSE(CSeqRecTable::Remove(rec, 25));
    auto copy = CSeqRecTable::Copy(rec);
    CSeqRecTable::Clear(rec);
    // The copy keeps its own points after the recorder dropped them.
    ASSERT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy[1].startTime, 30);
    const auto* point = dynamic_cast<const CSeqRecAutoMove*>(copy[1].sequence.get());
    ASSERT_NE(point, nullptr);
    EXPECT_FLOAT_EQ(point->pan, 30.0f);
}

}  // namespace
