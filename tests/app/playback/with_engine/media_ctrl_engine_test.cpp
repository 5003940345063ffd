// The playback facade against the real media engine: opening a movie shows frame 0, playing runs
// to the end with the movie's sound reaching the wave output, and pause, seek, stop and steps end
// in the states and notices the viewer relies on. A still picture is drawn and ignores playback.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "app/pipe/pipe_accessor.h"
#include "app/playback/ope_rec.h"
#include "app/playback/paused_flag.h"
#include "app/playback/play_end_position.h"
#include "app/playback/seq_rec.h"
#include "tests/app/playback/with_engine/playback_session.h"

namespace {

using namespace playback_test;

class MediaCtrlEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite() { stand_ = new Stand(); }
    static void TearDownTestSuite() {
        delete stand_;
        stand_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(stand_->ready());
        soundPath_ = ScratchFile("sound_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".pcm");
        platform::SetWaveSinkChoice("file:" + soundPath_);
    }
    void TearDown() override { platform::SetWaveSinkChoice(""); }

    // Opens and waits for MCN_OPENED; the media information it carried.
    std::optional<qivutil::ImageInfo_t> Open(CMediaCtrl& ctrl, const std::string& path) {
        EXPECT_NE(ctrl.Open(path.c_str()), 0);
        auto opened = notices_.Take(MCN_OPENED);
        if (!opened) return std::nullopt;
        return opened->info;
    }
    // Waits for the event itself; the bound only ends a test that would otherwise hang, and is
    // generous for a machine busy with other tests.
    static bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit = 120s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    // Frames {current, count} as the viewer reads them.
    static std::pair<int64_t, int64_t> Frames(CMediaCtrl& ctrl) {
        int64_t frames[2] = {0, 0};
        ctrl.GetPosition(nullptr, nullptr, frames, nullptr);
        return {frames[0], frames[1]};
    }
    // Waits until the shown-on-demand header names a frame (the control thread handled the show).
    static FrmHdr_t WaitShownHeader(CMediaCtrl& ctrl, int64_t atLeast) {
        FrmHdr_t header{};
        WaitUntil([&] {
            ctrl.GetFrameHeader(&header);
            return header.frameIndex >= atLeast;
        });
        return header;
    }

    static Stand* stand_;
    Notices notices_;
    std::string soundPath_;
};

Stand* MediaCtrlEngine::stand_ = nullptr;

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Samples of played[0, count) that differ by more than 4 from reference[start, start + count).
size_t Differing(const std::vector<int16_t>& played, const std::vector<int16_t>& reference, size_t start, size_t count) {
    size_t differing = 0;
    for (size_t i = 0; i < count; ++i) differing += std::abs(played[i] - reference[start + i]) > 4;
    return differing;
}

TEST_F(MediaCtrlEngine, AMoviePlaysToTheEndWithItsSoundAndPlaysAgainFromTheStart) {
    const std::string movie = Movie(1.0, true);
    CMediaCtrl ctrl(nullptr, &Notices::Callback, &notices_);
    const int presentsBefore = stand_->window().presents;
    const auto info = Open(ctrl, movie);
    ASSERT_TRUE(info.has_value());
    EXPECT_NE(info->codecKind, 0);
    EXPECT_EQ(info->audioChannels, 2);
    EXPECT_EQ(Frames(ctrl), (std::pair<int64_t, int64_t>{0, 25}));
    // Frame 0 was shown on demand and is the remembered header.
    EXPECT_EQ(WaitShownHeader(ctrl, 0).frameIndex, 0);
    EXPECT_GT(stand_->window().presents, presentsBefore);
    CAudioPlayer* audio = ctrl.GetThread()->GetAudioPlayerForTesting();
    ASSERT_NE(audio, nullptr);
    EXPECT_TRUE(audio->IsOpen());

    ASSERT_TRUE(ctrl.Play());
    ASSERT_TRUE(notices_.Take(MCN_PLAYED).has_value());
    ASSERT_TRUE(notices_.Take(MCN_END).has_value());
    int32_t percent = 0;
    ctrl.GetPosition(nullptr, nullptr, nullptr, &percent);
    EXPECT_EQ(percent, 100);
    EXPECT_EQ(Frames(ctrl).first, 24) << "the last frame was shown";

    // Play from the last frame seeks to the start and plays the whole movie again.
    ASSERT_TRUE(ctrl.Play());
    ASSERT_TRUE(notices_.Take(MCN_PLAYED).has_value());
    ASSERT_TRUE(notices_.Take(MCN_END).has_value());
    ctrl.Close();
    EXPECT_FALSE(ctrl.IsOpen());

    // The first block that reached the device is a stretch of the movie's own sound as the ffmpeg
    // tool decodes it (within the rounding of the sample conversion; the engine decides where the
    // sound starts).
    const std::vector<int16_t> played = Samples(ReadFile(soundPath_));
    ASSERT_GE(played.size(), 2u * 48000u);
    const std::vector<int16_t> reference = Samples(
        test_media::RunBytes("ffmpeg -nostdin -v error -i '" + movie + "' -f s16le -ac 2 -ar 48000 -"));
    ASSERT_GE(reference.size(), 2u * 48000u);
    size_t start = 0;
    while (start + 48000 <= reference.size() && Differing(played, reference, start, 2000) != 0) start += 2;
    ASSERT_LE(start + 48000, reference.size()) << "the first block is not the movie's sound";
    EXPECT_LT(start, 48000u * 2u / 10u) << "the sound starts within 100 ms of the movie's";
    EXPECT_EQ(Differing(played, reference, start, 48000), 0u);
    EXPECT_EQ(notices_.Count(MCN_FRAME_ERROR), 0u);
}

// A copy cut short: its index at the front claims 4 s, its data ends about half-way. Playback ends
// at the last frame that exists, and the play bar stands there, not at the claimed length.
TEST_F(MediaCtrlEngine, AMovieCutShortEndsAtItsLastRealFrame) {
    const std::string whole = test_media::Clip("playback_silent_400_front_index.mp4",
                                               "-f lavfi -i testsrc2=s=160x120:r=25:d=4 -c:v libx264 -g 10 -bf 0 "
                                               "-pix_fmt yuv420p -movflags +faststart");
    const std::string movie = ScratchFile("media_ctrl_cut_short.mp4");
    std::filesystem::copy_file(whole, movie, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(movie, std::filesystem::file_size(movie) * 60 / 100);
    // What another decoder finds in it.
    const int real = std::atoi(test_media::ProbeVideo(movie)["nb_read_frames"].c_str());
    ASSERT_GT(real, 10);
    ASSERT_LT(real, 90);

    CMediaCtrl ctrl(nullptr, &Notices::Callback, &notices_);
    const auto info = Open(ctrl, movie);
    ASSERT_TRUE(info.has_value());
    ASSERT_EQ(info->duration / info->timeScale, 4) << "the index claims the whole length";
    EXPECT_EQ(Frames(ctrl).second, 100);
    ASSERT_TRUE(ctrl.Play());
    ASSERT_TRUE(notices_.Take(MCN_PLAYED).has_value());
    ASSERT_TRUE(notices_.Take(MCN_END).has_value());
    int64_t time[2] = {0, 1};
    int64_t frames[2] = {0, 0};
    ctrl.GetPosition(nullptr, time, frames, nullptr);
    ctrl.Close();
    EXPECT_EQ(frames[0], real - 1) << "the last frame that exists was shown";
    const playback::PlayBarPosition_t end = playback::EndOfPlayPosition(frames[0], frames[1], time, 4);
    EXPECT_EQ(end.percent, (real - 1) * 100 / 100);
    EXPECT_EQ(end.seconds, (real - 1) / 25);
}

TEST_F(MediaCtrlEngine, PauseWhilePlayingShowsTheNextFrameAndPlayGoesOn) {
    CMediaCtrl ctrl(nullptr, &Notices::Callback, &notices_);
    // Long enough (500 frames) that the pause comes before the end however slowly this process
    // is served; it is never played through.
    ASSERT_TRUE(Open(ctrl, Movie(20.0, true)).has_value());
    ASSERT_TRUE(ctrl.Play());
    ASSERT_TRUE(notices_.Take(MCN_PLAYED).has_value());
    // Let a few frames be shown.
    ASSERT_TRUE(WaitUntil([&] { return Frames(ctrl).first >= 5; }));
    ASSERT_TRUE(ctrl.Pause());
    ASSERT_TRUE(notices_.Take(MCN_PAUSED).has_value());
    const int64_t pausedAt = Frames(ctrl).first;
    EXPECT_GE(pausedAt, 5);
    EXPECT_LT(pausedAt, 499);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(Frames(ctrl).first, pausedAt) << "nothing moves while paused";
    EXPECT_EQ(notices_.Count(MCN_PAUSED), 0u) << "one pause, one notice";
    EXPECT_EQ(notices_.Count(MCN_END), 0u);

    // Play goes on from there.
    ASSERT_TRUE(ctrl.Play());
    ASSERT_TRUE(notices_.Take(MCN_PLAYED).has_value());
    ASSERT_TRUE(WaitUntil([&] { return Frames(ctrl).first >= pausedAt + 5; }));
    ASSERT_TRUE(ctrl.Stop());
    ctrl.Close();
}

// By the last frames on screen the engine has long decoded the whole movie, so a pause or a
// rewind asked for then races the end. Whichever wins, nothing of that run may be left for the
// next one: Play from the end plays the movie again with its frames on screen, and Pause pauses.
TEST_F(MediaCtrlEngine, APauseOrRewindInTheLastFramesLeavesNothingForTheNextRun) {
    struct Case {
        const char* name;
        bool rewind;
    };
    for (const Case& c : {Case{"pause", false}, Case{"rewind", true}}) {
        SCOPED_TRACE(c.name);
        notices_.Clear();
        CMediaCtrl ctrl(nullptr, &Notices::Callback, &notices_);
        ASSERT_TRUE(Open(ctrl, Movie(2.0, true)).has_value());
        ASSERT_TRUE(ctrl.Play());
        ASSERT_TRUE(notices_.Take(MCN_PLAYED).has_value());
        for (int i = 0; i < 6000 && Frames(ctrl).first < 46; ++i) std::this_thread::sleep_for(5ms);
        ASSERT_GE(Frames(ctrl).first, 46);
        ASSERT_TRUE(c.rewind ? ctrl.TrickPlay(0) : ctrl.Pause());
        // The run ends paused near the end, or at an end (the last frame, or the first after a
        // rewind that still reached the engine).
        for (int i = 0; i < 6000 && notices_.Count(MCN_PAUSED) + notices_.Count(MCN_END) == 0; ++i)
            std::this_thread::sleep_for(5ms);
        ASSERT_EQ(notices_.Count(MCN_PAUSED) + notices_.Count(MCN_END), 1u);
        if (notices_.Take(MCN_PAUSED, 0ms)) {
            ASSERT_TRUE(ctrl.Play());
            ASSERT_TRUE(notices_.Take(MCN_PLAYED).has_value());
        }
        ASSERT_TRUE(notices_.Take(MCN_END).has_value());

        // Play from the end: the whole movie again, shown frame by frame.
        const int presentsBefore = stand_->window().presents;
        ASSERT_TRUE(ctrl.Play());
        ASSERT_TRUE(notices_.Take(MCN_PLAYED).has_value());
        // The index still names the last frame until the first one of this run is shown.
        for (int i = 0; i < 6000 && stand_->window().presents - presentsBefore < 20; ++i) std::this_thread::sleep_for(5ms);
        ASSERT_GE(stand_->window().presents - presentsBefore, 20) << "the frames reach the screen";
        ASSERT_TRUE(ctrl.Pause());
        ASSERT_TRUE(notices_.Take(MCN_PAUSED).has_value()) << "the pause is answered";
        const int64_t pausedAt = Frames(ctrl).first;
        EXPECT_GE(pausedAt, 10);
        EXPECT_LT(pausedAt, 49) << "played from the start and paused before the end";
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(Frames(ctrl).first, pausedAt) << "paused, neither forward nor in reverse";
        EXPECT_EQ(notices_.Count(MCN_END), 0u);
        ASSERT_TRUE(ctrl.Play());
        ASSERT_TRUE(notices_.Take(MCN_PLAYED).has_value());
        ASSERT_TRUE(notices_.Take(MCN_END).has_value());
        EXPECT_EQ(Frames(ctrl).first, 49);
        ctrl.Close();
    }
}

// Closing waits for the engine's answers to what was asked of it. A pause asked for after the
// engine's last step used to stay unanswered, and closing then waited for it (the interface froze
// for seconds); every request is answered by the time the file is closed.
TEST_F(MediaCtrlEngine, ClosingAfterAPauseThatCameTooLateWaitsForNothing) {
    CMediaCtrl ctrl(nullptr, &Notices::Callback, &notices_);
    ASSERT_TRUE(Open(ctrl, Movie(2.0, false)).has_value());
    ASSERT_TRUE(ctrl.Play());
    ASSERT_TRUE(notices_.Take(MCN_PLAYED).has_value());
    for (int i = 0; i < 6000 && Frames(ctrl).first < 47; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(ctrl.Pause());
    for (int i = 0; i < 6000 && notices_.Count(MCN_PAUSED) + notices_.Count(MCN_END) == 0; ++i)
        std::this_thread::sleep_for(5ms);
    // Each turn of an accessor's wait for unanswered requests lasts a minute now.
    CPipeAccessor::SetPendingWaitTurnForTesting(60000);
    auto closed = std::async(std::launch::async, [&] { ctrl.Close(); });
    const bool inTime = closed.wait_for(30s) == std::future_status::ready;
    CPipeAccessor::SetPendingWaitTurnForTesting(0);
    EXPECT_TRUE(inTime) << "closing waited for an unanswered request";
    closed.wait();
}

// Pauses and seeks close together end at the last seek's frame: paused there when a pause was
// among them (the viewer shows the Play icon from the pause click on), playing on from there
// otherwise. A seek that a later one overtook before the engine answered it is neither shown nor
// answered, and no seek is lost.
TEST_F(MediaCtrlEngine, PausesAndSeeksTogetherEndAtTheLastSoughtFrame) {
    constexpr int kPause = -1;
    struct Case {
        const char* name;
        std::vector<int> steps;  // frames to seek to (of 49), or kPause
    };
    const Case cases[] = {
        {"pause then seek", {kPause, 30}},
        {"seek then pause", {30, kPause}},
        {"pause then two seeks", {kPause, 20, 30}},
        {"seek, pause, seek", {20, kPause, 30}},
        {"two seeks while playing", {20, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notices_.Clear();
        CMediaCtrl ctrl(nullptr, &Notices::Callback, &notices_);
        ASSERT_TRUE(Open(ctrl, Movie(2.0, true)).has_value());
        ASSERT_TRUE(ctrl.Play());
        ASSERT_TRUE(notices_.Take(MCN_PLAYED).has_value());
        for (int i = 0; i < 4000 && Frames(ctrl).first < 5; ++i) std::this_thread::sleep_for(5ms);
        for (const int step : c.steps) ASSERT_TRUE(step == kPause ? ctrl.Pause() : ctrl.Seek(step, 49));
        // An earlier seek that the engine had finished before the next was asked is answered too.
        auto sought = notices_.Take(MCN_SOUGHT);
        while (sought && sought->sought && sought->sought->frameIndex == 20) sought = notices_.Take(MCN_SOUGHT);
        ASSERT_TRUE(sought && sought->sought) << "the last seek is answered";
        EXPECT_EQ(sought->sought->frameIndex, 30);
        if (std::find(c.steps.begin(), c.steps.end(), kPause) != c.steps.end()) {
            ASSERT_TRUE(notices_.Take(MCN_PAUSED).has_value());
            std::this_thread::sleep_for(200ms);
            EXPECT_EQ(Frames(ctrl).first, 30) << "still paused at the sought frame";
            EXPECT_EQ(notices_.Count(MCN_END), 0u);
            EXPECT_EQ(notices_.Count(MCN_PAUSED), 0u) << "one pause, one notice";
            EXPECT_EQ(WaitShownHeader(ctrl, 30).frameIndex, 30);
            // Play goes on from there.
            ASSERT_TRUE(ctrl.Play());
            ASSERT_TRUE(notices_.Take(MCN_PLAYED).has_value());
        }
        ASSERT_TRUE(notices_.Take(MCN_END).has_value());
        EXPECT_EQ(Frames(ctrl).first, 49);
        EXPECT_EQ(notices_.Count(MCN_SOUGHT), 0u) << "no answer to a seek overtaken";
        ctrl.Close();
    }
}

TEST_F(MediaCtrlEngine, SeekStepAndStop) {
    CMediaCtrl ctrl(nullptr, &Notices::Callback, &notices_);
    ASSERT_TRUE(Open(ctrl, Movie(2.0, false)).has_value());
    // A silent movie opens no wave output.
    ASSERT_NE(ctrl.GetThread()->GetAudioPlayerForTesting(), nullptr);
    EXPECT_FALSE(ctrl.GetThread()->GetAudioPlayerForTesting()->IsOpen());

    EXPECT_FALSE(ctrl.Seek(1, 0)) << "total 0 posts nothing";
    // Idle: a seek shows the frame and tells the viewer.
    ASSERT_TRUE(ctrl.Seek(10, 49));
    auto sought = notices_.Take(MCN_SOUGHT);
    ASSERT_TRUE(sought && sought->sought);
    EXPECT_EQ(sought->sought->frameIndex, 10);
    EXPECT_EQ(Frames(ctrl).first, 10);
    EXPECT_EQ(WaitShownHeader(ctrl, 10).frameIndex, 10);

    // A position beyond the total seeks to the total: the last frame.
    ASSERT_TRUE(ctrl.Seek(500, 49));
    sought = notices_.Take(MCN_SOUGHT);
    ASSERT_TRUE(sought && sought->sought);
    EXPECT_EQ(sought->sought->frameIndex, 49);

    // Steps: back one second from the last frame, forward sixty seconds to the last frame again,
    // and back sixty seconds to the first.
    ASSERT_TRUE(ctrl.StepBackward(1));
    sought = notices_.Take(MCN_SOUGHT);
    ASSERT_TRUE(sought && sought->sought);
    EXPECT_EQ(sought->sought->frameIndex, 49 - 25);
    ASSERT_TRUE(ctrl.StepForward(3));
    sought = notices_.Take(MCN_SOUGHT);
    ASSERT_TRUE(sought && sought->sought);
    EXPECT_EQ(sought->sought->frameIndex, 49);
    ASSERT_TRUE(ctrl.StepBackward(3));
    sought = notices_.Take(MCN_SOUGHT);
    ASSERT_TRUE(sought && sought->sought);
    EXPECT_EQ(sought->sought->frameIndex, 0);
    // Stop after a seek ends idle.
    ASSERT_TRUE(ctrl.Stop());
    ASSERT_TRUE(notices_.Take(MCN_STOPPED).has_value());

    // Seek while playing goes on playing from the new position.
    ASSERT_TRUE(ctrl.Play());
    ASSERT_TRUE(notices_.Take(MCN_PLAYED).has_value());
    ASSERT_TRUE(ctrl.Seek(40, 49));
    sought = notices_.Take(MCN_SOUGHT);
    ASSERT_TRUE(sought && sought->sought);
    EXPECT_EQ(sought->sought->frameIndex, 40);
    ASSERT_TRUE(notices_.Take(MCN_END).has_value());

    // Stop from the last frame ends idle at the start.
    ASSERT_TRUE(ctrl.Stop());
    ASSERT_TRUE(notices_.Take(MCN_STOPPED).has_value());
    EXPECT_EQ(WaitShownHeader(ctrl, 0).frameIndex, 0);
    // Stop while playing, too.
    ASSERT_TRUE(ctrl.Play());
    ASSERT_TRUE(notices_.Take(MCN_PLAYED).has_value());
    ASSERT_TRUE(ctrl.Stop());
    ASSERT_TRUE(notices_.Take(MCN_STOPPED).has_value());
    EXPECT_EQ(notices_.Count(MCN_END), 0u);
    ctrl.Close();
}

TEST_F(MediaCtrlEngine, APlayRangeEndsAtItsEndAndTrickPlayRunsWithoutAPauseNotice) {
    CMediaCtrl ctrl(nullptr, &Notices::Callback, &notices_);
    ASSERT_TRUE(Open(ctrl, Movie(2.0, true)).has_value());
    // The first half only: the engine's end-of-range result ends the play in IdleLast.
    const int32_t start[2] = {0, 1}, end[2] = {1, 2};
    ASSERT_TRUE(ctrl.SetPlayRange(start, end));
    ASSERT_TRUE(ctrl.Play());
    ASSERT_TRUE(notices_.Take(MCN_PLAYED).has_value());
    ASSERT_TRUE(notices_.Take(MCN_END).has_value());
    const int64_t last = Frames(ctrl).first;
    EXPECT_GE(last, 23);
    EXPECT_LE(last, 26);

    // The whole file again, at double speed from the start.
    ASSERT_TRUE(ctrl.ResetPlayRange());
    ASSERT_TRUE(ctrl.Stop());
    ASSERT_TRUE(notices_.Take(MCN_STOPPED).has_value());
    ASSERT_TRUE(ctrl.Play());
    ASSERT_TRUE(notices_.Take(MCN_PLAYED).has_value());
    ASSERT_TRUE(ctrl.TrickPlay(1));
    ASSERT_TRUE(notices_.Take(MCN_END).has_value());
    EXPECT_EQ(Frames(ctrl).first, 49);
    EXPECT_FALSE(CPausedFlag::Instance().IsPaused()) << "a speed change resumes the frames";
    EXPECT_EQ(notices_.Count(MCN_PAUSED), 0u);
    ctrl.Close();
}

TEST_F(MediaCtrlEngine, RecordingKeepsOneOperationWhileTheViewStaysAndStartsEmptyEachTime) {
    COpeRec rec;
    CMediaCtrl ctrl(&rec, &Notices::Callback, &notices_);
    ASSERT_TRUE(Open(ctrl, Movie(1.0, false)).has_value());
    ASSERT_TRUE(ctrl.SetOpeRecording(1));
    ASSERT_TRUE(ctrl.Play());
    ASSERT_TRUE(notices_.Take(MCN_PLAYED).has_value());
    ASSERT_TRUE(notices_.Take(MCN_END).has_value());
    // The projection never moves: one record, at the first frame shown.
    ASSERT_TRUE(ctrl.SetOpeRecording(0));
    FrmHdr_t header{};
    ASSERT_TRUE(ctrl.GetFrameHeader(&header));
    ASSERT_EQ(rec.GetSize(), 1);
    EXPECT_GE(rec.GetAt(0).time, 0);
    EXPECT_LT(rec.GetAt(0).time, 10000000 / 25 * 2);
    // Turning it on again empties the list.
    ASSERT_TRUE(ctrl.SetOpeRecording(1));
    ctrl.Close();
    EXPECT_EQ(rec.GetSize(), 0);
}

TEST_F(MediaCtrlEngine, PlayingWithTrackingRecordsOneTrackingSequence) {
    CMediaCtrl ctrl(nullptr, &Notices::Callback, &notices_);
    ASSERT_TRUE(Open(ctrl, Movie(1.0, false)).has_value());
    ASSERT_TRUE(ctrl.Play4TT());
    ASSERT_TRUE(notices_.Take(MCN_PLAYED).has_value());
    // The run ends at the last frame, or earlier when the tracker loses the target.
    ASSERT_TRUE(WaitUntil([&] { return notices_.Count(MCN_END) + notices_.Count(MCN_TRACKING_ENDED) != 0; }));
    ASSERT_EQ(notices_.Count(MCN_END) + notices_.Count(MCN_TRACKING_ENDED), 1u);
    CSeqRec& recorder = CSeqRec::Global();
    {
        CSeqRecLock lock(recorder);
        ASSERT_EQ(recorder.GetCount(), 1);
        const CSeqRec::Param& entry = recorder.At(0);
        EXPECT_EQ(entry.kind, CSeqRec::TargetTracking_);
        EXPECT_EQ(entry.frames[1], 25);
        const auto* track = dynamic_cast<const CSeqRec::TargetTracking*>(entry.sequence.get());
        ASSERT_NE(track, nullptr);
        EXPECT_FALSE(track->m_keys.empty());
        EXPECT_LE(track->m_nFirstTime, track->m_nLastTime);
        EXPECT_EQ(track->m_keys.begin()->first, track->m_nFirstTime);
    }
    ctrl.Close();
    // A new file starts with an empty recorder.
    ASSERT_TRUE(Open(ctrl, Movie(1.0, false)).has_value());
    {
        CSeqRecLock lock(recorder);
        EXPECT_EQ(recorder.GetCount(), 0);
    }
    ctrl.Close();
}

TEST_F(MediaCtrlEngine, AStillIsDrawnAndIgnoresPlayback) {
    CMediaCtrl ctrl(nullptr, &Notices::Callback, &notices_);
    EXPECT_EQ(ctrl.Open(Still().c_str()), 1);
    EXPECT_EQ(ctrl.Open("/elsewhere.jpg"), 1) << "open twice answers the first result";
    auto opened = notices_.Take(MCN_OPENED);
    ASSERT_TRUE(opened && opened->info);
    EXPECT_EQ(opened->info->codecKind, 0);
    EXPECT_EQ(Frames(ctrl), (std::pair<int64_t, int64_t>{0, 1}));
    FrmHdr_t header{};
    ASSERT_TRUE(ctrl.GetFrameHeader(&header));
    EXPECT_EQ(header.kind, -1);
    EXPECT_EQ(header.frameIndex, -1);
    // The still is on screen in its colour, RGB(32, 192, 64).
    const std::array<int, 3> bgr = stand_->window().At(80, 60);
    EXPECT_NEAR(bgr[0], 64, 16);
    EXPECT_NEAR(bgr[1], 192, 16);
    EXPECT_NEAR(bgr[2], 32, 16);

    EXPECT_TRUE(ctrl.Play());
    EXPECT_TRUE(ctrl.Pause());
    EXPECT_TRUE(ctrl.TrickPlay(1));
    EXPECT_TRUE(ctrl.Stop());
    EXPECT_TRUE(ctrl.Seek(0, 1));
    // A sent message comes back once everything before it was handled.
    ASSERT_TRUE(ctrl.GetFrameHeader(&header));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(notices_.Count(MCN_PLAYED) + notices_.Count(MCN_PAUSED) + notices_.Count(MCN_STOPPED) +
                  notices_.Count(MCN_SOUGHT),
              0u);
    ctrl.Close();
}

TEST_F(MediaCtrlEngine, AFileTheEngineCannotOpenIsReportedWithoutInformation) {
    const std::string bad = ScratchFile("broken.mp4");
    {
        std::ofstream file(bad, std::ios::binary);
        file << "not a movie at all";
    }
    CMediaCtrl ctrl(nullptr, &Notices::Callback, &notices_);
    ASSERT_NE(ctrl.Open(bad.c_str()), 0);
    auto opened = notices_.Take(MCN_OPENED);
    ASSERT_TRUE(opened.has_value());
    EXPECT_FALSE(opened->info.has_value());
    ctrl.Close();
    // A path longer than the engine's 260 characters cannot even be asked for.
    const std::string longPath = "/" + std::string(300, 'x') + ".mp4";
    ASSERT_NE(ctrl.Open(longPath.c_str()), 0);
    opened = notices_.Take(MCN_OPENED);
    ASSERT_TRUE(opened.has_value());
    EXPECT_FALSE(opened->info.has_value());
    ctrl.Close();
    // Close on a closed facade does nothing.
    ctrl.Close();
    CMediaCtrl never(nullptr, &Notices::Callback, &notices_);
    never.Close();
    EXPECT_FALSE(never.IsOpen());
}

}  // namespace
