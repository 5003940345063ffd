// The sequence recorder's look-ups and the private copy that shows a tracked view for a time.
#include <gtest/gtest.h>

#include "app/playback/seq_rec.h"
#include "app/playback/seq_rec_manager.h"
#include "tests/app/playback/calib_render_stand.h"

namespace {

CSeqRec::Param Tracking(int64_t start, int32_t bookmark, std::initializer_list<std::tuple<int64_t, float, float>> keys) {
    CSeqRec::Param entry;
    entry.kind = CSeqRec::TargetTracking_;
    entry.startTime = start;
    entry.bookmarkId = bookmark;
    auto track = std::make_unique<CSeqRec::TargetTracking>();
    for (const auto& [time, pan, tilt] : keys) track->AddKeyframe(time, pan, tilt);
    entry.sequence = std::move(track);
    return entry;
}

class SeqRecTest : public ::testing::Test {
protected:
    void SetUp() override {
        CSeqRecLock lock(CSeqRec::Global());
        CSeqRec::Global().ClearAll();
    }
    void TearDown() override { SetUp(); }
};

TEST_F(SeqRecTest, FindByStartOrByCoveredTime) {
    CSeqRec& rec = CSeqRec::Global();
    CSeqRecLock lock(rec);
    rec.Append(Tracking(500, 7, {{500, 1, 1}, {900, 2, 2}}));
    rec.Append(Tracking(100, 3, {{100, 1, 1}, {300, 2, 2}}));
    CSeqRec::Param moves;
    moves.kind = CSeqRec::AutoMove;
    moves.startTime = 200;
    rec.Append(std::move(moves));
    rec.Sort(0, rec.GetCount() - 1);
    EXPECT_EQ(rec.At(0).startTime, 100);
    EXPECT_EQ(rec.At(2).startTime, 500);

    // {flag, time, excluded id, expected start time or -1}
    struct Case { int32_t flag; int64_t time; int32_t excluded; int64_t start; };
    for (const Case& c : {Case{1, 500, -1, 500}, Case{1, 200, -1, -1}, Case{1, 600, -1, -1}, Case{0, 600, -1, 500},
                          Case{0, 300, -1, 100}, Case{0, 400, -1, -1}, Case{0, 600, 7, -1}, Case{0, 900, 3, 500}}) {
        SCOPED_TRACE(::testing::Message() << c.flag << " " << c.time << " " << c.excluded);
        const int32_t index = rec.Find(c.flag, c.time, c.excluded);
        EXPECT_EQ(index < 0 ? -1 : rec.At(index).startTime, c.start);
    }
    rec.RemoveAt(rec.Find(1, 100, -1));
    EXPECT_EQ(rec.GetCount(), 2);
    rec.RemoveAt(9);  // out of range: nothing
    EXPECT_EQ(rec.GetCount(), 2);
}

TEST_F(SeqRecTest, TheCopyShowsTheKeyframeOrTheViewBetweenTwo) {
    playback_test::CalibRenderStand stand;
    ASSERT_TRUE(stand.ready());
    {
        CSeqRecLock lock(CSeqRec::Global());
        CSeqRec::Global().Append(Tracking(1000, 1, {{1000, 10.0f, 20.0f}, {3000, 30.0f, 60.0f}}));
    }
    CSeqRecManager copy;
    copy.Reload();
    // The copy is deep: the recorder may change without touching it.
    {
        CSeqRecLock lock(CSeqRec::Global());
        CSeqRec::Global().ClearAll();
    }
    ASSERT_EQ(copy.GetCount(), 1);

    EXPECT_FALSE(copy.ApplyView(500)) << "before the run: no view";
    EXPECT_FALSE(copy.ApplyView(3500)) << "after the run: no view";
    ASSERT_TRUE(copy.ApplyView(1000));
    auto* projection = playback_test::CalibRenderStand::Projection();
    ASSERT_NE(projection, nullptr);
    EXPECT_FLOAT_EQ(projection->pan, 10.0f);
    EXPECT_FLOAT_EQ(projection->tilt, 20.0f);
    ASSERT_TRUE(copy.ApplyView(1500));
    playback_test::CalibRenderStand::StitchAngle();  // a sent message: the posted view is handled
    EXPECT_FLOAT_EQ(projection->pan, 15.0f);
    EXPECT_FLOAT_EQ(projection->tilt, 30.0f);
}

}  // namespace
