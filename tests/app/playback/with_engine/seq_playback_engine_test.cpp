// Viewing sequences steering the view while a generated clip plays through the real media engine:
// the presentation thread's copy, reloaded after the change, sets the recorded view of each frame
// it presents.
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

}  // namespace
