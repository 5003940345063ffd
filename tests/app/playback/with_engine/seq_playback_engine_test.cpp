// Viewing sequences steering the view while a generated clip plays through the real media engine:
// the presentation thread's copy, reloaded after the change, sets the recorded view of each frame
// it presents, or moves the view between two AutoMove points.
#include <chrono>
#include <thread>

#include "app/playback/seq_rec_table.h"
#include "tests/app/playback/seq_rec_fixtures.h"
#include "tests/app/playback/with_engine/view_log_stand.h"

namespace {

using namespace playback_test;
using namespace std::chrono_literals;

constexpr int64_t kFrame = seq_test::kSecond / 25;

class SeqPlaybackEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite() { stand_ = new ViewLogStand(); }
    static void TearDownTestSuite() {
        delete stand_;
        stand_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(stand_->ready()); }
    void TearDown() override { CSeqRecTable::Clear(CSeqRec::Global()); }

    static ViewLogStand* stand_;
    Notices notices_;
};

ViewLogStand* SeqPlaybackEngine::stand_ = nullptr;

TEST_F(SeqPlaybackEngine, ATrackedRunSteersTheViewFrameByFrameWhilePlaying) {
    CMediaCtrl ctrl(nullptr, &Notices::Callback, &notices_);
    ASSERT_NE(ctrl.Open(Movie(1.0, false).c_str()), 0);
    ASSERT_TRUE(notices_.Take(MCN_OPENED).has_value());
    // Opening cleared the recorder; a run over frames 5..24 whose pan counts the frames.
    std::initializer_list<std::tuple<int64_t, float, float>> none{};
    CSeqRec::Param run = seq_test::Track(5 * kFrame, 1, none);
    auto* track = dynamic_cast<CSeqRec::TargetTracking*>(run.sequence.get());
    ASSERT_NE(track, nullptr);
    for (int frame = 5; frame < 25; ++frame) track->AddKeyframe(frame * kFrame, static_cast<float>(frame), 50.0f);
    ASSERT_TRUE(CSeqRecTable::Add(CSeqRec::Global(), run));
    ctrl.ReloadSequences();
    {
        std::lock_guard<std::mutex> lock(g_views.mutex);
        g_views.angles.clear();
    }

    ASSERT_TRUE(ctrl.Play());
    ASSERT_TRUE(notices_.Take(MCN_PLAYED).has_value());
    ASSERT_TRUE(notices_.Take(MCN_END).has_value());
    ctrl.Close();

    std::lock_guard<std::mutex> lock(g_views.mutex);
    std::vector<float> steered;
    for (const auto& [pan, tilt] : g_views.angles)
        if (tilt == 50.0f) steered.push_back(pan);
    // A late frame may be dropped; the others show their recorded view, in order, to the last one.
    ASSERT_GE(steered.size(), 10u);
    EXPECT_GE(steered.front(), 5.0f) << "nothing before the run's first keyframe";
    for (size_t i = 1; i < steered.size(); ++i) EXPECT_GT(steered[i], steered[i - 1]);
    EXPECT_EQ(steered.back(), 24.0f);
}

TEST_F(SeqPlaybackEngine, TwoAutoMovePointsMoveTheViewAndZoomWhilePlaying) {
    CMediaCtrl ctrl(nullptr, &Notices::Callback, &notices_);
    ASSERT_NE(ctrl.Open(Movie(1.0, false).c_str()), 0);
    ASSERT_TRUE(notices_.Take(MCN_OPENED).has_value());
    // From frame 5 to frame 20 the view turns from pan 10 to pan 20 and zooms from 40 to 70.
    ASSERT_TRUE(CSeqRecTable::Add(CSeqRec::Global(), seq_test::Move(5 * kFrame, 10, 30, 40)));
    ASSERT_TRUE(CSeqRecTable::Add(CSeqRec::Global(), seq_test::Move(20 * kFrame, 20, 30, 70)));
    ctrl.ReloadSequences();
    {
        std::lock_guard<std::mutex> lock(g_views.mutex);
        g_views.angles.clear();
        g_views.zooms.clear();
    }

    ASSERT_TRUE(ctrl.Play());
    ASSERT_TRUE(notices_.Take(MCN_PLAYED).has_value());
    ASSERT_TRUE(notices_.Take(MCN_END).has_value());
    ctrl.Close();

    std::lock_guard<std::mutex> lock(g_views.mutex);
    std::vector<float> steered;
    for (const auto& [pan, tilt] : g_views.angles)
        if (tilt == 30.0f) steered.push_back(pan);
    // One view per frame from 5 to 20 (a late frame may be dropped), nothing before or after.
    ASSERT_GE(steered.size(), 8u);
    EXPECT_LE(steered.size(), 16u);
    EXPECT_GE(steered.front(), 10.0f) << "nothing before the first point";
    for (size_t i = 1; i < steered.size(); ++i) EXPECT_GT(steered[i], steered[i - 1]);
    EXPECT_GE(steered.back(), 19.0f);
    EXPECT_LE(steered.back(), 20.0f + 1e-4f);
    ASSERT_EQ(g_views.zooms.size(), steered.size()) << "the zoom moves with the view";
    for (size_t i = 1; i < g_views.zooms.size(); ++i) EXPECT_GT(g_views.zooms[i], g_views.zooms[i - 1]);
    EXPECT_GE(g_views.zooms.front(), 40.0f);
    EXPECT_LE(g_views.zooms.back(), 70.0f + 1e-3f);
}

// The viewer may put a point at the time where a tracked run starts while the run goes on: the
// run's entry is replaced, and its later keyframes have nowhere to go.
TEST_F(SeqPlaybackEngine, ARunReplacedWhileTrackingLeavesThePointAlone) {
    CMediaCtrl ctrl(nullptr, &Notices::Callback, &notices_);
    ASSERT_NE(ctrl.Open(Movie(1.0, false).c_str()), 0);
    ASSERT_TRUE(notices_.Take(MCN_OPENED).has_value());
    ASSERT_TRUE(ctrl.Play4TT());
    ASSERT_TRUE(notices_.Take(MCN_PLAYED).has_value());
    int64_t start = -1;
    {
        CSeqRecLock lock(CSeqRec::Global());
        ASSERT_EQ(CSeqRec::Global().GetCount(), 1);
        start = CSeqRec::Global().At(0).startTime;
    }
    ASSERT_TRUE(CSeqRecTable::Add(CSeqRec::Global(), seq_test::Move(start, 11, 22, 33)));
    for (int i = 0; i < 12000 && notices_.Count(MCN_END) + notices_.Count(MCN_TRACKING_ENDED) == 0; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(notices_.Count(MCN_END) + notices_.Count(MCN_TRACKING_ENDED), 1u);
    ctrl.Close();

    CSeqRecLock lock(CSeqRec::Global());
    ASSERT_EQ(CSeqRec::Global().GetCount(), 1);
    const CSeqRec::Param& entry = CSeqRec::Global().At(0);
    EXPECT_EQ(entry.kind, CSeqRec::AutoMove_);
    EXPECT_EQ(entry.startTime, start);
    const auto* point = dynamic_cast<const CSeqRec::AutoMove*>(entry.sequence.get());
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->pan, 11.0f);
    EXPECT_EQ(point->zoom, 33.0f);
}

}  // namespace
