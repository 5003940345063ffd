#include "engine/stitch/audio_sync.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/stitch/audio_decoder.h"
#include "tests/engine/stitch/stitch_test_support.h"

using namespace stitchtest;

namespace {

// The clips carry one noise track whose loudness jumps at random; the "late" file's sound
// starts 0.333333 s (10 frames at 30 fps) further into it, so the same sound comes 10 frames later
// in the "early" file.
TEST(AudioSync, MeasuresTheOffsetOfTheSameSoundInFrames) {
    struct Case {
        const char* name;
        std::string path0, path1;
        int64_t offset;
    };
    const Case cases[] = {
        {"stereo, input 0 started first", test_media::SyncLensEarly(2), test_media::SyncLensLate(2), 10},
        {"stereo, swapped", test_media::SyncLensLate(2), test_media::SyncLensEarly(2), -10},
        {"identical files", test_media::SyncLensEarly(2), test_media::SyncLensEarly(2), 0},
        {"mono, input 0 started first", test_media::SyncLensEarly(1), test_media::SyncLensLate(1), 10},
        {"mono, swapped", test_media::SyncLensLate(1), test_media::SyncLensEarly(1), -10},
        {"mono beside stereo", test_media::SyncLensEarly(1), test_media::SyncLensLate(2), 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StitchSession session;
        ASSERT_TRUE(session.Open(c.path0, c.path1));
        ASSERT_TRUE(session.decoder().HasAudio());
        // The measurement starts at both files' start whatever offsets are set.
        ASSERT_TRUE(session.decoder().SetStartOffset({1, 4}, {1, 3}));
        int64_t offset = 12345;
        ASSERT_TRUE(session.decoder().AudioSync(&offset));
        EXPECT_EQ(offset, c.offset);
    }
}

TEST(AudioSync, RecordingsWithoutSoundCannotBeSynchronised) {
    const std::string silent = test_media::Lens(240, "yuv420p");
    const std::string sound = test_media::SyncLensEarly(2);
    struct Case {
        const char* name;
        std::string path0, path1;
    };
    for (const Case& c : {Case{"both silent", silent, silent}, Case{"input 1 silent", sound, silent},
                          Case{"input 0 silent", silent, sound}}) {
        SCOPED_TRACE(c.name);
        StitchSession session;
        ASSERT_TRUE(session.Open(c.path0, c.path1));
        EXPECT_FALSE(session.decoder().HasAudio());
        int64_t offset = 12345;
        EXPECT_FALSE(session.decoder().AudioSync(&offset));
        EXPECT_EQ(offset, 12345);
    }
}

TEST(AudioSync, FrameRatesOfZeroAreRefusedNotDividedBy) {
    const std::string sound = test_media::SyncLensEarly(2);
    for (const Rational64_t bad : {Rational64_t{0, 1}, Rational64_t{30, 0}, Rational64_t{-30, 1}}) {
        CAudioSync sync;
        ASSERT_TRUE(sync.SetFile(sound, sound));
        ASSERT_TRUE(sync.SeekStart());
        const Rational64_t rates[2] = {{30, 1}, bad};
        int64_t offset = 12345;
        EXPECT_FALSE(sync.Start(rates, &offset));
        EXPECT_EQ(offset, 12345);
    }
    // Paths that do not end in "mp4" are refused before anything is opened.
    CAudioSync sync;
    EXPECT_FALSE(sync.SetFile(sound, test_media::SyncMasterSound()));
}

// The reader delivers the same 16-bit samples as the ffmpeg tool (the last bit may round the
// other way), interleaved by the file's own channel count, whole frames within the budget.
TEST(AudioDecoder, ReadsInterleavedSamplesOfTheRealChannelCount) {
    for (const int channels : {1, 2}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        const std::string path = test_media::SyncLensEarly(channels);
        const std::vector<int16_t> reference = test_media::ReferenceSound(path);
        ASSERT_GT(reference.size(), 48000u);
        CAudioDecoder decoder;
        ASSERT_TRUE(decoder.SetFile(path));
        EXPECT_EQ(decoder.GetChannels(), channels);
        int32_t rate = 0;
        ASSERT_TRUE(decoder.GetSampleRate(&rate));
        EXPECT_EQ(rate, 48000);

        std::vector<int16_t> samples(reference.size() + 4096, 0);
        const int32_t frames = decoder.ReadStream(samples.data(), static_cast<int32_t>(samples.size()));
        ASSERT_EQ(static_cast<size_t>(frames) * channels, reference.size());
        int worst = 0;
        for (size_t i = 0; i < reference.size(); ++i) worst = std::max(worst, std::abs(samples[i] - reference[i]));
        EXPECT_LE(worst, 1);

        // Back to the start: the whole sound again (the codec restarts without its priming, so
        // the first frames may differ in their low bits).
        ASSERT_TRUE(decoder.Seek());
        std::vector<int16_t> again(samples.size(), 0);
        EXPECT_EQ(decoder.ReadStream(again.data(), static_cast<int32_t>(again.size())), frames);

        // A small budget: whole decoded frames only, never past it.
        ASSERT_TRUE(decoder.SetFile(path));
        std::vector<int16_t> small(10000 + 64, 0x5A5A);
        const int32_t small_frames = decoder.ReadStream(small.data(), 10000);
        EXPECT_GT(small_frames, 0);
        EXPECT_LT(small_frames * channels, 10000);
        for (size_t i = static_cast<size_t>(small_frames) * channels; i < small.size(); ++i) ASSERT_EQ(small[i], 0x5A5A);
        for (int32_t i = 0; i < small_frames * channels; ++i) ASSERT_LE(std::abs(small[i] - reference[i]), 1) << i;
    }
}

TEST(AudioDecoder, ConvertsToSixteenBitsRoundingHalfAwayFromZero) {
    struct Case {
        double x;
        int16_t sample;
    };
    const Case cases[] = {{0.0, 0},         {1.0, 32767},       {-1.0, -32767},     {2.5, 32767},
                          {-7.0, -32767},   {0.5, 16384},       {-0.5, -16384},     {1.5 / 32767, 2},
                          {-1.5 / 32767, -2}, {0.49 / 32767, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(CAudioDecoder::ToSample(c.x), c.sample);
    }
    EXPECT_EQ(CAudioDecoder::ToSample(std::nan("")), -32767);
}

}  // namespace
