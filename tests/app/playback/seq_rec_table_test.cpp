// The recorder's shared entry operations: adding in order with replacement, removal and copying.
#include <gtest/gtest.h>

#include "app/playback/seq_rec_table.h"
#include "tests/app/playback/seq_rec_fixtures.h"

namespace {

using seq_test::Move;
using seq_test::Track;

// The recorder is one process-wide object, so it is emptied before and after each test to keep
// entries from leaking into the next one.
class SeqRecTableTest : public ::testing::Test {
protected:
    void SetUp() override { CSeqRecTable::Clear(CSeqRec::Global()); }
    void TearDown() override { CSeqRecTable::Clear(CSeqRec::Global()); }
    CSeqRec& rec = CSeqRec::Global();
};

TEST_F(SeqRecTableTest, AddKeepsTimeOrderOverEveryKind) {
    for (int64_t t : {50, 10, 40, 20, 30}) ASSERT_TRUE(CSeqRecTable::Add(rec, Move(t, 1, 2, 3)));
    ASSERT_TRUE(CSeqRecTable::Add(rec, Track(35, 9, {{35, 1, 1}, {38, 2, 2}})));
    // A run added at an AutoMove point's time replaces it: the exact search sees every kind.
    ASSERT_TRUE(CSeqRecTable::Add(rec, Track(20, 4, {{20, 1, 1}})));
    // Count and index are only meaningful together while no one else changes the recorder, so the
    // lock is held for the whole check.
    CSeqRecLock lock(rec);
    // Five points and the run at 35 make six; the run at 20 took a point's place. The order is 10,
    // 20, 30, 35, 40, 50, so index 1 is the replaced entry.
    ASSERT_EQ(rec.GetCount(), 6);
    for (int32_t i = 1; i < rec.GetCount(); ++i) EXPECT_LT(rec.At(i - 1).startTime, rec.At(i).startTime);
    EXPECT_EQ(rec.At(1).kind, CSeqRec::TargetTracking_);
    EXPECT_EQ(rec.At(1).bookmarkId, 4);
}

TEST_F(SeqRecTableTest, AddingAtAnExistingTimeReplacesTheEntryAndNamesItsMark) {
    auto first = Move(100, 10, 20, 30);
    first.bookmarkId = 41;
    // Starts at 0 so that the -1 for "nothing replaced" must have been written by Add.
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
    // The cast gives null if the stored sequence is of another type, hence the check before it is
    // read.
    const auto* point = dynamic_cast<const CSeqRec::AutoMove*>(rec.At(0).sequence.get());
    ASSERT_NE(point, nullptr);
    EXPECT_FLOAT_EQ(point->pan, 70.0f);
}

TEST_F(SeqRecTableTest, RemoveAndCopy) {
    for (int64_t t : {10, 20, 30}) ASSERT_TRUE(CSeqRecTable::Add(rec, Move(t, static_cast<float>(t), 0, 0)));
    // Removal goes by exact start time: a second removal of 20 finds nothing, and 25 does not fall
    // back to a neighbour.
    EXPECT_TRUE(CSeqRecTable::Remove(rec, 20));
    EXPECT_FALSE(CSeqRecTable::Remove(rec, 20));
    EXPECT_FALSE(CSeqRecTable::Remove(rec, 25));
    auto copy = CSeqRecTable::Copy(rec);
    CSeqRecTable::Clear(rec);
    // The copy keeps its own points after the recorder dropped them.
    ASSERT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy[1].startTime, 30);
    const auto* point = dynamic_cast<const CSeqRec::AutoMove*>(copy[1].sequence.get());
    ASSERT_NE(point, nullptr);
    EXPECT_FLOAT_EQ(point->pan, 30.0f);
}

}  // namespace
