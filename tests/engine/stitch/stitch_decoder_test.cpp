/*
 * Checks how a stitch decoder turns two lens inputs into one picture, with input 0 in one half and
 * input 1 in the other. A session opens both paths, then a seek or a step to the next pair puts
 * one item in the session's queue, and the test takes it out and compares each half with a
 * reference picture. Start offsets are set after opening and before the seek that should use them.
 * The remaining tests cover sound collection, inputs of unequal size or layout, pairs too large to
 * queue, refused inputs and stills.
 */
#include "engine/stitch/stitch_decoder.h"

#include <gtest/gtest.h>

#include "tests/engine/stitch/stitch_test_support.h"

using namespace stitchtest;

namespace {

// Exact halves: both inputs decoded by the same decoder library as the ffmpeg tool's.
void ExpectPair(const Item& item, const std::string& path, int64_t left, int64_t right, int size) {
    SCOPED_TRACE("pair of frames " + std::to_string(left) + " and " + std::to_string(right));
    EXPECT_EQ(item.header.kind, 1);
    // Both halves share each row, so size 240 gives a 480 x 240 picture. In 4:2:0 the two chroma
    // planes have half the luma width, which makes their pitch 240 against 480 for luma, with no
    // padding at the row ends.
    EXPECT_EQ(item.header.width, 2 * size);
    EXPECT_EQ(item.header.height, size);
    EXPECT_EQ(item.header.pitch[0], 2 * size);
    EXPECT_EQ(item.header.pitch[1], size);
    EXPECT_EQ(item.header.pitch[2], size);
    EXPECT_EQ(item.header.audioSamples, 0u);
    // A difference of 0.0 demands identical samples, so this helper only suits halves that were
    // neither scaled nor converted.
    EXPECT_EQ(HalfDifference(item, 0, Reference(path, left, size, "yuv420p")), 0.0);
    EXPECT_EQ(HalfDifference(item, 1, Reference(path, right, size, "yuv420p")), 0.0);
}

TEST(StitchDecoder, StartOffsetsFollowTheirFractions) {
    const std::string lens = test_media::Lens(240, "yuv420p");  // 50 frames
    StitchSession session;
    ASSERT_TRUE(session.Open(lens, lens));
    CStitchDecoder& decoder = session.decoder();
    ASSERT_EQ(decoder.GetFrameCount(0, false), 50);

    struct Case {
        const char* name;
        Fraction64_t request;
        int64_t frame;  // expected offset in frames afterwards
        Fraction64_t kept;
    };
    // The rows share one decoder and depend on their order: the zero denominator row expects the
    // 17 frames and 1/3 left by the row before it. An offset is the fraction of 50 frames rounded
    // up, so 1/3 gives 16.67 and then 17. For 3/2 the 75 frames are cut to 50, yet the fraction is
    // kept as it was requested.
    const Case cases[] = {
        {"one third rounds up", {1, 3}, 17, {1, 3}},
        {"zero denominator keeps it", {7, 0}, 17, {1, 3}},
        {"zero numerator resets it", {0, 5}, 0, {0, 1}},
        {"a fifth", {1, 5}, 10, {1, 5}},
        {"negative numerator resets it", {-2, 5}, 0, {0, 1}},
        {"past the end stops at the end", {3, 2}, 50, {3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The zero denominator for input 1 means "leave it alone", which is why that input must
        // still report 0/1 after every row.
        ASSERT_TRUE(decoder.SetStartOffset(c.request, {0, 0}));
        Fraction64_t frames{}, stamp{}, fraction{};
        ASSERT_TRUE(decoder.GetStartOffsetFrames(0, &frames, &stamp));
        ASSERT_TRUE(decoder.GetStartOffset(0, &fraction));
        EXPECT_EQ(frames.num, c.frame);
        // A set offset is reported over the frame count, such as 17/50, while no offset is
        // reported as 0/1 and not 0/50.
        EXPECT_EQ(frames.den, c.frame == 0 ? 1 : 50);
        EXPECT_EQ(fraction.num, c.kept.num);
        EXPECT_EQ(fraction.den, c.kept.den);
        // With true, the count covers only the frames from the start offset on: 33 for an offset
        // of 17, and 0 when the offset is at the end.
        EXPECT_EQ(decoder.GetFrameCount(0, true), 50 - c.frame);
        // Input 1 was never given an offset.
        ASSERT_TRUE(decoder.GetStartOffsetFrames(1, &frames, &stamp));
        EXPECT_EQ(frames.num, 0);
        EXPECT_EQ(frames.den, 1);
    }
    // The stamp of an offset: frame / count of the duration, in the stream's time base.
    ASSERT_TRUE(decoder.SetStartOffset({1, 5}, {0, 0}));
    Fraction64_t frames{}, stamp{};
    ASSERT_TRUE(decoder.GetStartOffsetFrames(0, &frames, &stamp));
    // Guards the division on the next line.
    ASSERT_GT(stamp.den, 0);
    EXPECT_NEAR(static_cast<double>(stamp.num) / stamp.den, 0.4, 0.001);  // 10 of 50 frames at 25 fps

    // Only 0 and 1 are valid inputs. Other indices give false or a null path and must not reach
    // the per-input data.
    EXPECT_FALSE(decoder.GetStartOffset(2, &frames));
    EXPECT_FALSE(decoder.GetStartOffset(-1, &frames));
    EXPECT_EQ(decoder.GetPath(2), nullptr);
    EXPECT_EQ(decoder.GetPath(-1), nullptr);
    EXPECT_EQ(decoder.GetPath(0), Utf8ToWide(lens));
}

TEST(StitchDecoder, SeekFramesQueuesThePairAtBothStartOffsets) {
    const std::string lens = test_media::Lens(240, "yuv420p");
    StitchSession session;
    ASSERT_TRUE(session.Open(lens, lens));
    // Input 0 starts at frame 1, input 1 at frame 10: 49 and 40 frames remain.
    ASSERT_TRUE(session.decoder().SetStartOffset({1, 50}, {1, 5}));

    struct Case {
        double fraction;
        int64_t target;  // ceil(39 x fraction)
    };
    // The shorter remainder, 40 frames, sets the range, so the last pair is number 39. Half of
    // that is 19.5, rounded up to 20. Fractions outside 0 to 1 act like the nearest end.
    for (const Case& c : {Case{0.0, 0}, Case{0.5, 20}, Case{1.0, 39}, Case{-3.0, 0}, Case{7.0, 39}}) {
        SCOPED_TRACE("fraction " + std::to_string(c.fraction));
        FrmHdr_t header{};
        ASSERT_TRUE(session.decoder().SeekFrames(c.fraction, &header));
        Item item;
        ASSERT_TRUE(session.Take(&item));
        // Compares every byte, so the header handed back must equal the queued one in full, not
        // just in the fields checked below.
        EXPECT_EQ(std::memcmp(&header, &item.header, sizeof header), 0);
        // A pair made by seeking carries -1 in place of a time stamp; pairs from DecodeNextPair
        // carry a real one.
        EXPECT_EQ(item.header.time, -1);
        // The index counts input 0's own frames including its start offset: target 20 gives 21,
        // shown beside frame 30 of input 1.
        EXPECT_EQ(item.header.frameIndex, c.target + 1);
        ExpectPair(item, lens, c.target + 1, c.target + 10, 240);
        EXPECT_TRUE(session.queue().isEmpty());
    }
}

TEST(StitchDecoder, DecodeNextPairGoesOnInStepUntilEitherInputEnds) {
    const std::string lens = test_media::Lens(240, "yuv420p");
    StitchSession session;
    ASSERT_TRUE(session.Open(lens, lens));
    ASSERT_TRUE(session.decoder().SetStartOffset({0, 1}, {1, 5}));
    ASSERT_TRUE(session.decoder().SeekFrames(0.0, nullptr));
    Item item;
    ASSERT_TRUE(session.Take(&item));
    ExpectPair(item, lens, 0, 10, 240);

    // Frames 1 to 39 of input 0 beside 11 to 49 of input 1, then input 1's end.
    int64_t previous_time = -1;
    for (int64_t n = 1;; ++n) {
        // Starting at -1 means a call that leaves the flag untouched lands in the end branch and
        // fails the check on n.
        int32_t end = -1;
        FrmHdr_t header{};
        // Reaching the end is not a failure: the call still returns true and reports it through
        // the flag, without queuing a pair. At n = 40 input 1 would need frame 50, but its last is
        // 49.
        ASSERT_TRUE(session.decoder().DecodeNextPair(&end, &header));
        if (end) {
            EXPECT_EQ(n, 40);
            EXPECT_TRUE(session.queue().isEmpty());
            break;
        }
        // Also bounds the loop, which has no limit of its own if the end is never reported.
        ASSERT_LT(n, 40);
        ASSERT_TRUE(session.Take(&item));
        EXPECT_EQ(item.header.frameIndex, n);
        EXPECT_GT(item.header.time, previous_time);  // input 0's stamp, in its own time base
        previous_time = item.header.time;
        // Compares pictures at n = 13, 26 and 39, the last being the final pair, frames 39 and 49.
        if (n % 13 == 0) ExpectPair(item, lens, n, n + 10, 240);
    }
    // Lens files carry no sound, and no input was chosen for it.
    EXPECT_EQ(session.audio().GetCount(), 0u);
}

TEST(StitchDecoder, TheChosenInputsSoundPacketsAreCollected) {
    StitchSession session;
    ASSERT_TRUE(session.Open(test_media::SyncLensEarly(2), test_media::SyncLensLate(2)));
    EXPECT_TRUE(session.decoder().HasAudio());
    EXPECT_EQ(session.decoder().GetAudioRate(1), 48000);
    EXPECT_EQ(session.decoder().IsAudioStereo(1), 1);
    EXPECT_EQ(session.decoder().GetAudioRate(5), 0);
    Rational64_t rate{};
    session.decoder().GetFrameRate(&rate, 0);
    EXPECT_EQ(rate.num, 30);
    EXPECT_EQ(rate.den, 1);
    // The rate still holds 30 from the call above, so reading 0 proves that an invalid index
    // overwrites it.
    session.decoder().GetFrameRate(&rate, 2);
    EXPECT_EQ(rate.num, 0);

    int32_t end = 0;
    // Stepping works straight after opening, with no seek first.
    for (int n = 0; n < 10; ++n) {
        ASSERT_TRUE(session.decoder().DecodeNextPair(&end, nullptr));
        Item item;
        ASSERT_TRUE(session.Take(&item));
    }
    EXPECT_EQ(session.audio().GetCount(), 0u);  // no input chosen yet
    // The choice takes effect for the pairs decoded from here on; the 30 that follow span one
    // second at 30 fps.
    session.decoder().SetAudioInput(1);
    for (int n = 0; n < 30; ++n) {
        ASSERT_TRUE(session.decoder().DecodeNextPair(&end, nullptr));
        Item item;
        ASSERT_TRUE(session.Take(&item));
    }
    EXPECT_GT(session.audio().GetCount(), 0u);
}

TEST(StitchDecoder, PicturesOfDifferentSizesAreScaledToTheSmaller) {
    const std::string large = test_media::Lens(240, "yuv420p");
    const std::string small = test_media::Lens(120, "yuv420p");
    for (const bool large_first : {true, false}) {
        SCOPED_TRACE(large_first ? "input 0 larger" : "input 1 larger");
        StitchSession session;
        ASSERT_TRUE(large_first ? session.Open(large, small) : session.Open(small, large));
        // With 50 frames and no offsets, the target is 49 x 0.5 = 24.5, rounded up to 25.
        ASSERT_TRUE(session.decoder().SeekFrames(0.5, nullptr));  // frame 25 of both
        Item item;
        ASSERT_TRUE(session.Take(&item));
        EXPECT_EQ(item.header.kind, 1);
        EXPECT_EQ(item.header.width, 240);
        EXPECT_EQ(item.header.height, 120);
        const int scaled_half = large_first ? 0 : 1;
        // The smaller input passes through unscaled and must match exactly. The other half went
        // through a scaler, so it only has to come close.
        EXPECT_EQ(HalfDifference(item, 1 - scaled_half, Reference(small, 25, 120, "yuv420p")), 0.0);
        EXPECT_LT(HalfDifference(item, scaled_half, Reference(large, 25, 120, "yuv420p")), 2.0);
    }
}

TEST(StitchDecoder, MixedLayoutsOfOneSizeAreConvertedToInputZeros) {
    const std::string planar420 = test_media::Lens(240, "yuv420p");
    const std::string full422 = test_media::Lens(240, "yuvj422p");
    struct Case {
        std::string path0, path1;
        int32_t kind;
        std::string layout;  // of both halves
    };
    // Input 0 decides the layout of the whole item, so swapping the same two files changes the
    // kind from 1 to 3. Its own half stays exact, and only input 1's half is converted.
    const Case cases[] = {{planar420, full422, 1, "yuv420p"}, {full422, planar420, 3, "yuvj422p"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        StitchSession session;
        ASSERT_TRUE(session.Open(c.path0, c.path1));
        FrmHdr_t header{};
        ASSERT_TRUE(session.decoder().SeekFrames(0.0, &header));
        Item item;
        ASSERT_TRUE(session.Take(&item));
        EXPECT_EQ(item.header.kind, c.kind);
        ASSERT_FALSE(item.planes.empty());
        EXPECT_EQ(HalfDifference(item, 0, Reference(c.path0, 0, 240, c.layout)), 0.0);
        EXPECT_LT(HalfDifference(item, 1, Reference(c.path1, 0, 240, c.layout)), 2.0);
    }
}

TEST(StitchDecoder, APairTooLargeForAnItemIsNotQueued) {
    // Two 3840 x 3840 pictures in 4:2:0 need 44,236,856 bytes; an item holds 33,369,656.
    const std::string huge = test_media::LensHuge();
    StitchSession session;
    ASSERT_TRUE(session.Open(huge, huge));
    FrmHdr_t header{};
    // A marker value that shows whether the seek wrote to the header.
    header.kind = 77;
    // The seek returns true even though nothing was queued, so its result alone does not tell a
    // caller that a pair is waiting. The samples take 7680 x 3840 x 3/2 = 44,236,800 bytes,
    // already more than an item holds.
    EXPECT_TRUE(session.decoder().SeekFrames(0.0, &header));
    EXPECT_EQ(header.kind, 77);  // no header was made
    EXPECT_TRUE(session.queue().isEmpty());
    // The queue is still usable.
    const std::string lens = test_media::Lens(240, "yuv420p");
    // Opening again on the same session replaces both inputs.
    ASSERT_TRUE(session.Open(lens, lens));
    EXPECT_TRUE(session.decoder().SeekFrames(0.0, nullptr));
    EXPECT_FALSE(session.queue().isEmpty());
}

// The decoders hand out other layouts (here 4:4:4) converted to full-range 4:2:0, so such lenses
// make a pair too.
TEST(StitchDecoder, LayoutsOtherThanTheThreeKindsArriveConverted) {
    const std::string lens444 = test_media::Lens(240, "yuv444p");
    StitchSession session;
    ASSERT_TRUE(session.Open(lens444, lens444));
    ASSERT_TRUE(session.decoder().SeekFrames(0.0, nullptr));
    Item item;
    ASSERT_TRUE(session.Take(&item));
    EXPECT_EQ(item.header.kind, 2);
    ASSERT_FALSE(item.planes.empty());
    // Both halves were converted here, so neither is held to an exact match.
    for (const int half : {0, 1}) EXPECT_LT(HalfDifference(item, half, Reference(lens444, 0, 240, "yuvj420p")), 1.0);
}

TEST(StitchDecoder, InputsThatCannotMakeAPairAreRefused) {
    const std::string lens = test_media::Lens(240, "yuv420p");
    const std::string still = test_media::StillJpeg("stitch_still_240.jpg", "testsrc2=s=240x240");
    struct Case {
        const char* name;
        std::string path0, path1;
    };
    const Case cases[] = {
        {"movie and still", lens, still},
        {"still and movie", still, lens},
        {"picture not square", lens, test_media::H264Silent()},
        {"missing file", test_media::Dir() + "/no_such_lens.mp4", lens},
        {"empty path", "", lens},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StitchSession session;
        EXPECT_FALSE(session.Open(c.path0, c.path1));
        // After a refused opening the decoder must stay inert: seeking fails and the queue stays
        // empty.
        EXPECT_FALSE(session.decoder().SeekFrames(0.0, nullptr));
        EXPECT_TRUE(session.queue().isEmpty());
    }
}

TEST(StitchDecoder, TwoStillsGiveOnePairAndNeutralAnswers) {
    const std::string still0 = test_media::StillJpeg("stitch_still_240.jpg", "testsrc2=s=240x240");
    const std::string still1 = test_media::StillJpeg("stitch_still_240b.jpg", "testsrc=s=240x240");
    StitchSession session;
    ASSERT_TRUE(session.Open(still0, still1));
    CStitchDecoder& decoder = session.decoder();
    EXPECT_FALSE(decoder.IsMovies());
    EXPECT_EQ(decoder.GetFrameCount(0, false), 1);
    Fraction64_t offset{};
    // Stills accept an offset without keeping it, so the set succeeds while both getters below
    // return false.
    EXPECT_TRUE(decoder.SetStartOffset({1, 2}, {1, 2}));
    EXPECT_FALSE(decoder.GetStartOffset(0, &offset));
    EXPECT_FALSE(decoder.GetStartOffsetFrames(0, &offset, &offset));
    int32_t end = 0;
    // Unlike a movie at its end, which returns true and sets the flag, stills have no next pair
    // and the call itself fails. Their one pair comes from seeking.
    EXPECT_FALSE(decoder.DecodeNextPair(&end, nullptr));
    EXPECT_TRUE(session.queue().isEmpty());

    ASSERT_TRUE(decoder.SeekFrames(0.0, nullptr));
    Item item;
    ASSERT_TRUE(session.Take(&item));
    EXPECT_EQ(item.header.kind, 2);  // YUVJ420P
    EXPECT_EQ(item.header.width, 480);
    EXPECT_EQ(item.header.height, 240);
    EXPECT_EQ(HalfDifference(item, 0, Reference(still0, 0, 240, "yuvj420p")), 0.0);
    EXPECT_EQ(HalfDifference(item, 1, Reference(still1, 0, 240, "yuvj420p")), 0.0);
}

}  // namespace
