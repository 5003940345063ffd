// A consumer's copy of the viewing sequences steering the view by frame time.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "app/playback/seq_rec_manager.h"
#include "app/playback/seq_rec_table.h"
#include "tests/app/playback/calib_render_stand.h"
#include "tests/app/playback/seq_rec_fixtures.h"

namespace {

using seq_test::kSecond;
using seq_test::Move;
using seq_test::Track;

// Keeps what would go to the render thread.
class RecordingManager : public CSeqRecManager {
public:
    struct Angle { float pan, tilt; };
    std::vector<Angle> angles;
    std::vector<InterpolateView_t> records;
    void clear() {
        angles.clear();
        records.clear();
    }

protected:
    // Both overrides only store their arguments, so these tests need no render thread and can
    // count exactly what one ApplyView call sends.
    void setViewAngle(float pan, float tilt) override { angles.push_back({pan, tilt}); }
    void postInterpolation(const InterpolateView_t& record) override { records.push_back(record); }
};

// An initializer list gives only const access to its elements, so the entries are copied into the
// vector that Load takes.
std::vector<CSeqRec::Param> List(std::initializer_list<CSeqRec::Param> entries) { return {entries.begin(), entries.end()}; }

TEST(SeqRecManagerTest, TwoAutoMovePointsInterpolateViewAndZoom) {
    RecordingManager copy;
    // The pan and zoom differ between the two points while the tilt stays at 50, so a mix-up of
    // fields or of the two ends shows in the records.
    copy.Load(List({Move(10 * kSecond, 10, 50, 40), Move(20 * kSecond, 90, 50, 60)}));

    copy.ApplyView(5 * kSecond);
    EXPECT_TRUE(copy.records.empty() && copy.angles.empty()) << "before the first entry nothing is sent";

    // {time, weight}
    for (const auto& [t, weight] : std::vector<std::pair<int64_t, float>>{{10 * kSecond, 0.0f}, {15 * kSecond, 0.5f}, {20 * kSecond, 1.0f}}) {
        SCOPED_TRACE(t);
        copy.clear();
        copy.ApplyView(t);
        // Exactly one record per call; the assertion also ends the test before an empty vector is
        // indexed.
        ASSERT_EQ(copy.records.size(), 1u);
        const InterpolateView_t& r = copy.records[0];
        // The weight is the elapsed share of the segment: at 15 s it is (15 - 10) / (20 - 10) =
        // 0.5. Both ends belong to the segment, so 20 s still sends a record with weight 1.
        EXPECT_FLOAT_EQ(r.weight, weight);
        EXPECT_FLOAT_EQ(r.pan0, 10);
        EXPECT_FLOAT_EQ(r.tilt0, 50);
        EXPECT_FLOAT_EQ(r.zoom0, 40);
        EXPECT_FLOAT_EQ(r.pan1, 90);
        EXPECT_FLOAT_EQ(r.tilt1, 50);
        EXPECT_FLOAT_EQ(r.zoom1, 60);
        EXPECT_EQ(r.interpolateZoom, 1);
    }
    // The last point's own time still counted above, but one second later the segment is over, and
    // a much later time behaves the same.
    copy.clear();
    copy.ApplyView(21 * kSecond);
    copy.ApplyView(400 * kSecond);
    EXPECT_TRUE(copy.records.empty() && copy.angles.empty()) << "after the last point nothing is sent";
    // Going back in time finds the segment again.
    copy.ApplyView(12 * kSecond);
    ASSERT_EQ(copy.records.size(), 1u);
    // (12 - 10) / (20 - 10) = 0.2, compared with a tolerance because 0.2 has no exact binary form.
    EXPECT_NEAR(copy.records[0].weight, 0.2f, 1e-6);
}

TEST(SeqRecManagerTest, ALonePointNeverSteersALoneRunReplaysItsKeyframes) {
    RecordingManager copy;
    // Interpolation needs a second entry to move towards, so a single point sends nothing even at
    // its exact time, 10.
    copy.Load(List({Move(10, 1, 2, 3)}));
    for (int64_t t : {0, 10, 11, 1000}) copy.ApplyView(t);
    EXPECT_TRUE(copy.records.empty() && copy.angles.empty());

    // Load replaces the earlier list. If the point at 10 were still there, time 50 would lie
    // between it and the run and leave a record.
    copy.Load(List({Track(100, 1, {{100, 10, 20}, {200, 30, 40}, {300, 50, 60}})}));
    // Of the six times only 100, 200 and 300 match a keyframe; 150 is not interpolated and 400 is
    // past the run. So angles[1] is the view of 200 and angles[2] that of 300.
    for (int64_t t : {50, 100, 150, 200, 300, 400}) copy.ApplyView(t);
    ASSERT_EQ(copy.angles.size(), 3u) << "only frames with a keyframe are set";
    EXPECT_FLOAT_EQ(copy.angles[1].pan, 30);
    EXPECT_FLOAT_EQ(copy.angles[2].tilt, 60);
    EXPECT_TRUE(copy.records.empty());

    // A run that lost its keyframes is left alone.
    copy.clear();
    copy.Load(List({Track(100, 1, {})}));
    copy.ApplyView(100);
    EXPECT_TRUE(copy.records.empty() && copy.angles.empty());
}

TEST(SeqRecManagerTest, FromAPointTowardsARunAndFromARunTowardsAPoint) {
    RecordingManager copy;
    // One list holds both transitions: point to run between 0 and 100, and run to point between
    // 200 and 300.
    copy.Load(List({Move(0, 10, 10, 80), Track(100, 1, {{100, 20, 30}, {200, 40, 50}}), Move(300, 60, 70, 90)}));

    copy.ApplyView(50);
    ASSERT_EQ(copy.records.size(), 1u);
    InterpolateView_t r = copy.records[0];
    EXPECT_FLOAT_EQ(r.pan1, 20) << "towards the run's first tracked view";
    EXPECT_FLOAT_EQ(r.tilt1, 30);
    EXPECT_FLOAT_EQ(r.zoom1, 0) << "with the zoom moving towards 0";
    EXPECT_EQ(r.interpolateZoom, 1);
    EXPECT_FLOAT_EQ(r.weight, 0.5f);

    copy.clear();
    // 200 is the run's last keyframe, so the tracked view is set directly and the way to the next
    // point has not begun.
    copy.ApplyView(200);
    ASSERT_EQ(copy.angles.size(), 1u);
    EXPECT_FLOAT_EQ(copy.angles[0].pan, 40);

    copy.clear();
    copy.ApplyView(250);
    ASSERT_EQ(copy.records.size(), 1u);
    r = copy.records[0];
    // The way to the point starts at the run's last keyframe, not at its start time: (250 - 200) /
    // (300 - 200) = 0.5, where counting from 100 would give 0.75.
    EXPECT_FLOAT_EQ(r.pan0, 40);
    EXPECT_FLOAT_EQ(r.tilt0, 50);
    EXPECT_FLOAT_EQ(r.pan1, 60);
    EXPECT_FLOAT_EQ(r.tilt1, 70);
    EXPECT_EQ(r.interpolateZoom, 0) << "after a run the zoom is left alone";
    EXPECT_FLOAT_EQ(r.weight, 0.5f);
}

TEST(SeqRecManagerTest, FindSegmentAndGetView) {
    RecordingManager copy;
    // With nothing loaded the search fails, and null outputs are accepted.
    EXPECT_FALSE(copy.FindSegment(0, nullptr, nullptr));
    copy.Load(List({Move(10, 1, 1, 1), Move(20, 2, 2, 2), Move(30, 3, 3, 3), Move(40, 4, 4, 4), Move(50, 5, 5, 5)}));
    // {t, current time, next time}; -1: no segment
    struct Case { int64_t t; int64_t current; int64_t next; };
    // A time shared by two segments belongs to the one it starts, so 30 gives 30 to 40. The last
    // point starts none, so 50 stays with 40 to 50.
    for (const Case& c : {Case{5, -1, -1}, Case{10, 10, 20}, Case{15, 10, 20}, Case{30, 30, 40}, Case{39, 30, 40},
                          Case{49, 40, 50}, Case{50, 40, 50}, Case{51, -1, -1}}) {
        SCOPED_TRACE(c.t);
        CSeqRec::Param current, next;
        const bool found = copy.FindSegment(c.t, &current, &next);
        ASSERT_EQ(found, c.current >= 0);
        if (!found) continue;
        EXPECT_EQ(current.startTime, c.current);
        EXPECT_EQ(next.startTime, c.next);
    }
    CSeqRec::Param odd = Move(1, 1, 1, 1);
    odd.kind = 5;
    float pan = -1, tilt = -1, zoom = -1;
    // An unknown kind makes GetView fail, yet it still overwrites the outputs with defaults: the
    // -1 values become pan 0 and zoom 100.
    EXPECT_FALSE(copy.GetView(true, &odd, &pan, &tilt, &zoom));
    EXPECT_EQ(pan, 0);
    EXPECT_EQ(zoom, 100);
    const CSeqRec::Param run = Track(1, 1, {{1, 5, 6}, {9, 7, 8}});
    // With false as the first argument a run answers with its last keyframe, here 7 and 8 from
    // time 9. Its zoom is reported as 0.
    ASSERT_TRUE(copy.GetView(false, &run, &pan, &tilt, &zoom));
    EXPECT_EQ(pan, 7);
    EXPECT_EQ(tilt, 8);
    EXPECT_EQ(zoom, 0);
}

// The whole path: the recorder, a reloaded copy and the render thread's short way round (the
// stand-in projection keeps no zoom; the records above carry it).
TEST(SeqRecManagerTest, TheRenderThreadShowsTheInterpolatedView) {
    playback_test::CalibRenderStand stand;
    ASSERT_TRUE(stand.ready());
    CSeqRecTable::Clear(CSeqRec::Global());
    ASSERT_TRUE(CSeqRecTable::Add(CSeqRec::Global(), Move(10 * kSecond, 10, 50, 40)));
    ASSERT_TRUE(CSeqRecTable::Add(CSeqRec::Global(), Move(20 * kSecond, 90, 50, 60)));
    CSeqRecManager copy;
    copy.Reload();
    // Emptying the recorder after the reload shows that the manager works from its own entries.
    CSeqRecTable::Clear(CSeqRec::Global());
    ASSERT_EQ(copy.GetCount(), 2);
    copy.ApplyView(15 * kSecond);
    ViewAngleMsg_t angle;
    ASSERT_TRUE(CRenderThread::Send(RTM_GET_VIEW_ANGLE, &angle));  // a sent message: the posted one is handled first
    auto* projection = playback_test::CalibRenderStand::Projection();
    ASSERT_NE(projection, nullptr);
    // At 15 s the weight is 0.5. A plain mean of 10 and 90 would be 50, so a pan of 0 proves the
    // wrap-around.
    EXPECT_NEAR(projection->pan, 0.0f, 1e-4) << "10 -> 90 goes the short way over 0";
    EXPECT_FLOAT_EQ(projection->tilt, 50.0f);
    EXPECT_EQ(projection->viewSets, 1);
}

}  // namespace
