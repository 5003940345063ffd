/*
 * Plays short generated clips through CFrameDecoderPlay and compares pictures, sound, times and
 * skip counts with what the ffmpeg tool decodes from the same clips. Player owns the decoder, the
 * output buffer and a hand-moved clock; a test starts playback with PlayStart, may change
 * direction or speed with PlayMode, and then calls Step or PlayOut to collect Items. Because
 * lateness depends on that clock alone, a slow machine, a stall or a stopped clock is just a
 * different step size. A guard area behind the buffer is checked on each step, so these tests also
 * watch for writes past the room.
 */
#include "engine/decode/frame_decoder_play.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/base/debug_log.h"
#include "tests/engine/test_media.h"

namespace {

// One MiB holds a 160x120 picture of 28800 bytes with plenty left for sound, so the default room
// does not limit what an item carries. The guard bytes come after it and are not part of the size
// told to the decoder.
constexpr size_t kRoom = 1 << 20;
constexpr size_t kGuard = 4096;
constexpr uint8_t kGuardByte = 0xAB;

// A copy of one step's output. The copy is needed because the next step writes into the same
// buffer.
struct Item {
    PlayFrameInfo_t info;
    std::vector<uint8_t> planes;  // tight, as the ffmpeg tool writes rawvideo
    std::vector<int16_t> sound;
};

// Plays one decoder on a clock that moves only when the test says so.
class Player {
public:
    // The decoder is told about room_ bytes while the buffer is kGuard bytes longer. The clock is
    // installed before Open, and its lambda holds `this`, so a Player must stay where it was
    // built. The result of Open is kept rather than asserted, which lets the failure test build a
    // Player on a bad path.
    explicit Player(const std::string& path, size_t room = kRoom) : room_(room), buffer_(room + kGuard, kGuardByte) {
        decoder_.SetTickSource([this] { return now_ms_; });
        opened_ = decoder_.Open(path, -1);
    }

    // One step after `advance_ms` of wall-clock time; false when no picture came.
    bool Step(uint32_t advance_ms, Item* item) {
        // Time moves before the decoder is asked: after a first Step(40) the decoder sees 1040,
        // not 1000.
        now_ms_ += advance_ms;
        PlayFrameInfo_t info;
        const bool ok = decoder_.NextFrame(buffer_.data(), room_, &info);
        // Runs before the result is looked at, so a refused picture is checked for stray writes
        // too. It stops at the first changed byte to report one failure instead of thousands.
        for (size_t i = room_; i < buffer_.size(); ++i) {
            if (buffer_[i] != kGuardByte) {
                ADD_FAILURE() << "written past the room at " << i;
                break;
            }
        }
        if (!ok) return false;
        item->info = info;
        item->planes.clear();
        // The layout is 4:2:0: both chroma planes have half the width and half the rows of the
        // luma plane. Rows are copied without their padding, so `planes` can be compared byte for
        // byte with the ffmpeg tool's output whatever the pitch is.
        const int widths[3] = {info.width, info.width / 2, info.width / 2};
        const int rows[3] = {info.height, info.height / 2, info.height / 2};
        const uint8_t* plane = buffer_.data();
        for (int p = 0; p < 3; ++p) {
            for (int row = 0; row < rows[p]; ++row)
                item->planes.insert(item->planes.end(), plane + row * info.pitch[p], plane + row * info.pitch[p] + widths[p]);
            plane += static_cast<size_t>(info.pitch[p]) * rows[p];
        }
        const size_t channels = decoder_.IsAudioStereo() ? 2 : 1;
        // audioSamples counts samples per channel, so stereo needs twice as many values: 1024
        // samples become 2048 values, or 4096 bytes.
        item->sound.resize(info.audioSamples * channels);
        if (info.audioSamples > 0) {
            // After the loop `plane` points just behind the last chroma row, which is where the
            // sound has to begin.
            EXPECT_EQ(info.audioOffset, static_cast<size_t>(plane - buffer_.data()));
            std::memcpy(item->sound.data(), buffer_.data() + info.audioOffset, item->sound.size() * 2);
        }
        return true;
    }

    // Steps until no picture comes (at most `limit` steps).
    std::vector<Item> PlayOut(uint32_t advance_ms, int limit = 1000) {
        // The step that ends the loop has also moved the clock, so now_ms_ is one advance further
        // than the last picture. The limit keeps a decoder that never reports the end from hanging
        // the test.
        std::vector<Item> items;
        Item item;
        while (limit-- > 0 && Step(advance_ms, &item)) items.push_back(item);
        return items;
    }

    size_t room_;
    std::vector<uint8_t> buffer_;
    // Declared before decoder_, and so destroyed after it: the decoder's tick source reads this
    // field and must not outlive it.
    uint32_t now_ms_ = 1000;
    bool opened_ = false;
    CFrameDecoderPlay decoder_;
};

std::vector<int64_t> Indices(const std::vector<Item>& items) {
    std::vector<int64_t> out;
    for (const Item& item : items) out.push_back(item.info.frameIndex);
    return out;
}

// Cuts one picture out of a run of equally sized ones: with 28800 bytes each, index 2 covers bytes
// 57600 up to 86400. The caller has to make sure the index exists, as nothing is checked here.
std::vector<uint8_t> FrameOf(const std::vector<uint8_t>& all, size_t frame_bytes, int64_t index) {
    return {all.begin() + index * frame_bytes, all.begin() + (index + 1) * frame_bytes};
}

TEST(FrameDecoderPlay, ForwardAtNormalSpeedGivesEveryFrameWithItsSound) {
    const std::string path = test_media::H264Stereo();
    Player player(path);
    ASSERT_TRUE(player.opened_);
    ASSERT_TRUE(player.decoder_.PlayStart(0, false));
    const std::vector<Item> items = player.PlayOut(40);  // 25 frames per second
    ASSERT_EQ(items.size(), 101u);

    const std::vector<uint8_t> reference = test_media::ReferenceFrames(path, "yuv420p");
    const size_t frame_bytes = 160 * 120 * 3 / 2;
    // Checked before any picture is cut out, since FrameOf would otherwise read past the end of a
    // short reference.
    ASSERT_EQ(reference.size(), 101 * frame_bytes);
    std::vector<int16_t> sound;
    int64_t next_audio_time = -1;
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        const PlayFrameInfo_t& info = items[i].info;
        EXPECT_EQ(info.frameIndex, static_cast<int64_t>(i));
        // Times are in units of 100 ns; at 25 frames per second a picture lasts 40 ms, or 400000
        // units.
        EXPECT_EQ(info.time100ns, static_cast<int64_t>(i) * 400000);
        EXPECT_EQ(info.kind, 1);
        EXPECT_EQ(info.width, 160);
        EXPECT_EQ(info.pitch[0], 160);
        EXPECT_EQ(info.pitch[1], 80);
        EXPECT_TRUE(items[i].planes == FrameOf(reference, frame_bytes, i));
        // While the tone lasts every picture brings the sound that follows the last one.
        if (i < 85) {
            EXPECT_GT(info.audioSamples, 0u);
        }
        if (info.audioSamples > 0) {
            // The first sound has no predecessor to join on to. Afterwards each block must start
            // where the last one ended: 1024 samples at 48000 Hz last 213333 units. The division
            // drops a fraction, hence the tolerance of 1.
            if (next_audio_time >= 0) {
                EXPECT_NEAR(info.audioTime100ns, next_audio_time, 1);
            }
            next_audio_time = info.audioTime100ns + info.audioSamples * 10000000LL / 48000;
            sound.insert(sound.end(), items[i].sound.begin(), items[i].sound.end());
        }
    }
    EXPECT_EQ(items[0].info.audioTime100ns, 0);
    // The sound is the file's stereo tone as the ffmpeg tool decodes it, from its start on.
    const std::vector<int16_t> expected = test_media::ReferenceSound(path);
    // At least four seconds of stereo, 384000 values, so a decoder that delivers little or no
    // sound cannot pass. The upper bound in the next check keeps the comparison loop inside
    // `expected`.
    ASSERT_GE(sound.size(), size_t{48000 * 2 * 4});
    ASSERT_LE(sound.size(), expected.size());
    int worst = 0;
    for (size_t i = 0; i < sound.size(); ++i) worst = std::max(worst, std::abs(sound[i] - expected[i]));
    EXPECT_LE(worst, 2);
}

// every_frame is the expected outcome; the other values drive the player. tick_ms is the clock
// time per step, and together with speed it decides whether pictures are late.
struct PaceCase {
    const char* label;
    int32_t speed;
    bool no_skip;
    uint32_t tick_ms;
    bool every_frame;
};

class FrameDecoderPlayPace : public ::testing::TestWithParam<PaceCase> {};

TEST_P(FrameDecoderPlayPace, FasterPlayDropsToKeyFramesAndCarriesNoSound) {
    const PaceCase& c = GetParam();
    Player player(test_media::H264Stereo());
    ASSERT_TRUE(player.decoder_.PlayStart(0, c.no_skip));
    ASSERT_TRUE(player.decoder_.PlayMode(true, c.speed));
    const std::vector<Item> items = player.PlayOut(c.tick_ms);
    const std::vector<int64_t> indices = Indices(items);
    ASSERT_FALSE(indices.empty());
    std::string shown;
    for (const int64_t index : indices) shown += std::to_string(index) + " ";
    SCOPED_TRACE(shown);
    EXPECT_EQ(indices.front(), 0);
    // Holds for all the cases, also for speed 1 with no_skip set: there is no sound, and the
    // offset stays 0 instead of pointing behind the picture.
    for (const Item& item : items) {
        EXPECT_EQ(item.info.audioSamples, 0u);
        EXPECT_EQ(item.info.audioOffset, 0u);
    }
    bool skipped = false;
    for (size_t i = 1; i < indices.size(); ++i) {
        ASSERT_GT(indices[i], indices[i - 1]);
        // A gap in the indices is a skip. The clip has a key frame every 10 pictures, so a jump
        // from 12 to 20 is fine, and so is one from 12 to 19 if 20 comes next.
        if (indices[i] != indices[i - 1] + 1) {
            skipped = true;
            // Play resumes at a key frame; a picture the decoder already held back for
            // reordering (B-frames) may still come just before it.
            const bool key = indices[i] % 10 == 0;
            const bool held_then_key = i + 1 < indices.size() && indices[i + 1] % 10 == 0;
            EXPECT_TRUE(key || held_then_key) << "resumed at " << indices[i];
        }
    }
    if (c.every_frame) {
        EXPECT_EQ(indices.size(), 101u);
    } else {
        // Without this a decoder that ignores the speed would pass the order checks. The limit
        // that follows is 67 pictures at double speed and 40 at four times, out of 101.
        EXPECT_TRUE(skipped);
        // The clock runs `speed` times faster than the pictures: most must be left out.
        EXPECT_LT(indices.size(), 101u * 2 / (c.speed + 1));
        // Skipping must not end the play early: the last picture shown has to lie in the final
        // fifth of the clip.
        EXPECT_GE(indices.back(), 80);
    }
}

// The last two cases separate skipping from speed. With no_skip nothing is dropped although the
// clock gains a second per picture, and with a stopped clock nothing is ever late, so double speed
// drops nothing either.
INSTANTIATE_TEST_SUITE_P(Speeds, FrameDecoderPlayPace,
                         ::testing::Values(PaceCase{"twice", 2, false, 40, false}, PaceCase{"four_times", 4, false, 40, false},
                                           PaceCase{"no_skip_on_a_racing_clock", 1, true, 1000, true},
                                           PaceCase{"twice_on_a_stopped_clock", 2, false, 0, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// `make` is a function pointer so that the clip is produced when the test body calls it, not when
// the cases are registered. turn_at is the last picture shown before the direction changes.
struct ReverseCase {
    const char* label;
    std::string (*make)();
    int64_t turn_at;
};

class FrameDecoderPlayReverse : public ::testing::TestWithParam<ReverseCase> {};

TEST_P(FrameDecoderPlayReverse, BackwardsToTheFirstFrameThenForwardsAgain) {
    const ReverseCase& c = GetParam();
    const std::string path = c.make();
    Player player(path);
    ASSERT_TRUE(player.decoder_.PlayStart(0, false));
    Item item;
    for (int64_t i = 0; i <= c.turn_at; ++i) {
        ASSERT_TRUE(player.Step(40, &item));
        ASSERT_EQ(item.info.frameIndex, i);
    }
    ASSERT_TRUE(player.decoder_.PlayMode(false, 1));
    const std::vector<Item> items = player.PlayOut(40);
    // The picture on show is not repeated after the turn. With turn_at 35 the way back gives 34
    // down to 0, which is 35 pictures.
    ASSERT_EQ(items.size(), static_cast<size_t>(c.turn_at));
    const std::vector<uint8_t> reference = test_media::ReferenceFrames(path, "yuv420p");
    const size_t frame_bytes = 160 * 120 * 3 / 2;
    for (size_t k = 0; k < items.size(); ++k) {
        const int64_t expected = c.turn_at - 1 - static_cast<int64_t>(k);
        SCOPED_TRACE(expected);
        EXPECT_EQ(items[k].info.frameIndex, expected);
        // The pixels are compared as well as the index, since a picture decoded without the right
        // reference frames could carry the correct number and still be wrong.
        EXPECT_TRUE(items[k].planes == FrameOf(reference, frame_bytes, expected));
        EXPECT_EQ(items[k].info.audioSamples, 0u);
    }
    // The first picture has been shown: the end stays until the direction changes.
    EXPECT_FALSE(player.Step(40, &item));
    ASSERT_TRUE(player.decoder_.PlayMode(true, 1));
    ASSERT_TRUE(player.Step(40, &item));
    // Picture 0 was the last one shown, so going forwards starts at 1 and does not show it again.
    EXPECT_EQ(item.info.frameIndex, 1);
}

TEST_P(FrameDecoderPlayReverse, ForwardsAgainContinuesAfterTheLastPictureShown) {
    const ReverseCase& c = GetParam();
    Player player(c.make());
    ASSERT_TRUE(player.decoder_.PlayStart(0, false));
    Item item;
    for (int64_t i = 0; i <= c.turn_at; ++i) ASSERT_TRUE(player.Step(40, &item));
    ASSERT_TRUE(player.decoder_.PlayMode(false, 1));
    // Turns around in the middle of the clip, before the start is reached. With turn_at 35 this
    // goes back over 34 to 20, and the forward loop below then expects 21 to 24.
    for (int64_t i = c.turn_at - 1; i >= c.turn_at - 15; --i) {
        ASSERT_TRUE(player.Step(40, &item));
        ASSERT_EQ(item.info.frameIndex, i);
    }
    ASSERT_TRUE(player.decoder_.PlayMode(true, 1));
    for (int64_t i = c.turn_at - 14; i < c.turn_at - 10; ++i) {
        ASSERT_TRUE(player.Step(40, &item));
        EXPECT_EQ(item.info.frameIndex, i);
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, FrameDecoderPlayReverse,
                         ::testing::Values(ReverseCase{"h264_b_frames", test_media::H264Stereo, 35},
                                           ReverseCase{"h264_late_start", test_media::H264LateStart, 30},
                                           ReverseCase{"mpeg4", test_media::Mpeg4Silent, 40}),
                         [](const auto& info) { return std::string(info.param.label); });

// `frames` is the clip's full length, used for the last index and for the sum of shown and skipped
// pictures.
struct LateEndCase {
    const char* label;
    std::string (*make)();
    int64_t frames;
    uint32_t tick_ms;  // wall-clock time per step, far more than a frame lasts
};

class FrameDecoderPlayLateEnd : public ::testing::TestWithParam<LateEndCase> {};

// A machine too slow for the movie skips late pictures, but the movie still ends on its last
// picture, decoded right, even where no key frame lies between the skip and the end.
TEST_P(FrameDecoderPlayLateEnd, TheLastPictureComesAfterLateSkips) {
    const LateEndCase& c = GetParam();
    const std::string path = c.make();
    Player player(path);
    ASSERT_TRUE(player.opened_);
    ASSERT_TRUE(player.decoder_.PlayStart(0, false));
    // The process id keeps test processes that run side by side from writing to the same log.
    const std::string log_path = test_media::Dir() + "/late_log_" + std::to_string(getpid()) + ".txt";
    ASSERT_TRUE(OpenLogStream(log_path.c_str()));
    const uint32_t start_ms = player.now_ms_;
    const std::vector<Item> items = player.PlayOut(c.tick_ms);
    const uint32_t played_ms = player.now_ms_ - start_ms;
    // The log is closed before it is read back further down.
    CloseLogStream();
    const std::vector<int64_t> indices = Indices(items);
    ASSERT_FALSE(indices.empty());
    std::string shown;
    for (const int64_t index : indices) shown += std::to_string(index) + " ";
    SCOPED_TRACE(shown);
    bool gap = false;
    for (size_t i = 1; i < indices.size(); ++i) {
        ASSERT_GT(indices[i], indices[i - 1]);
        gap = gap || indices[i] > indices[i - 1] + 1;
    }
    // Guards the test itself: if no picture had been skipped, the checks on the ending would prove
    // nothing about skips.
    EXPECT_TRUE(gap) << "the clock never ran ahead";
    EXPECT_EQ(indices.back(), c.frames - 1);
    // Comparing pixels shows that the last picture was decoded from intact references, not just
    // delivered with the right index.
    EXPECT_TRUE(items.back().planes == test_media::ReferenceFrame(path, c.frames - 1, "yuv420p"));
    Item item;
    EXPECT_FALSE(player.Step(c.tick_ms, &item)) << "a picture after the end";

    // Every picture is either shown or counted as skipped; the log gives the count in lines at
    // most a second apart (and one when the play ends).
    const int64_t skipped = player.decoder_.GetLateSkipCount();
    EXPECT_EQ(static_cast<int64_t>(items.size()) + skipped, c.frames);
    std::ifstream log(log_path);
    std::string line;
    int lines = 0;
    int64_t logged = 0;
    while (std::getline(log, line)) {
        long long count = 0, total = 0;
        const size_t at = line.find("Late: ");
        // Other messages may share the log, so lines without the marker are passed over. In the
        // matching ones the running total has to equal the sum of the counts so far: 5 and then 3
        // must read 5 and 8 in all.
        if (at == std::string::npos) continue;
        ASSERT_EQ(std::sscanf(line.c_str() + at, "Late: %lld frames skipped (%lld in all)", &count, &total), 2) << line;
        ++lines;
        logged += count;
        EXPECT_EQ(total, logged) << line;
    }
    std::filesystem::remove(log_path);
    EXPECT_EQ(logged, skipped);
    EXPECT_GE(lines, 1);
    // One line per full second played plus two to spare: 2400 ms of play allows up to 4 lines.
    EXPECT_LE(lines, static_cast<int>(played_ms / 1000) + 2);
}

// A step of 120 ms spans three pictures at 25 frames per second, and 100 ms spans three at 30, so
// the clock soon runs ahead. The 101-picture clip ends on index 100, a key frame, while the
// 60-picture one ends on 59, nine after its last key frame.
INSTANTIATE_TEST_SUITE_P(Clips, FrameDecoderPlayLateEnd,
                         ::testing::Values(LateEndCase{"b_frames_last_is_key", test_media::H264Stereo, 101, 120},
                                           LateEndCase{"b_frames_30fps", test_media::H264Stereo30, 60, 100},
                                           LateEndCase{"no_b_frames_no_sound", test_media::H264Silent, 50, 100},
                                           LateEndCase{"mpeg4", test_media::Mpeg4Silent, 50, 100}),
                         [](const auto& info) { return std::string(info.param.label); });

// The first pictures after a start may come slowly (the decoder and the queues warm up) without
// any of the movie being skipped; the same stall once playback runs is still caught up by skipping.
TEST(FrameDecoderPlay, ASlowStartSkipsNothingALaterStallDoes) {
    const std::string path = test_media::H264Stereo30();  // 60 frames at 30 fps, a key frame every 10
    Player player(path);
    ASSERT_TRUE(player.opened_);
    ASSERT_TRUE(player.decoder_.PlayStart(0, false));
    std::vector<Item> items;
    Item item;
    // Five steps take 1250 ms, in which the movie would have moved on by about 37 pictures, yet 0
    // to 4 must come out in order.
    for (int step = 0; step < 5; ++step) {  // 250 ms a picture: far slower than the movie
        ASSERT_TRUE(player.Step(250, &item));
        items.push_back(item);
    }
    for (int step = 0; step < 15; ++step) {  // then at the movie's pace
        ASSERT_TRUE(player.Step(33, &item));
        items.push_back(item);
    }
    const std::vector<int64_t> started = Indices(items);
    // Together the two loops have to show 0 to 19 without a gap, so the slow start is not made up
    // for later either.
    for (size_t i = 0; i < started.size(); ++i) ASSERT_EQ(started[i], static_cast<int64_t>(i)) << "picture " << i;
    EXPECT_EQ(player.decoder_.GetLateSkipCount(), 0);

    // A stall of a second in the middle of the movie.
    ASSERT_TRUE(player.Step(1000, &item));
    const std::vector<Item> rest = player.PlayOut(33);
    EXPECT_GT(player.decoder_.GetLateSkipCount(), 0);
    // The stalled step may already have delivered the last picture; then `rest` is empty and
    // `item` is the one to look at.
    EXPECT_EQ((rest.empty() ? item : rest.back()).info.frameIndex, 59);
}

TEST(FrameDecoderPlay, StartPositions) {
    Player player(test_media::H264Stereo());
    ASSERT_TRUE(player.decoder_.PlayStart(0, false));
    Item item;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(player.Step(40, &item));
    // A start at the frame count fails without moving.
    EXPECT_FALSE(player.decoder_.PlayStart(101, false));
    ASSERT_TRUE(player.Step(40, &item));
    EXPECT_EQ(item.info.frameIndex, 5);
    ASSERT_TRUE(player.decoder_.PlayStart(57, false));
    ASSERT_TRUE(player.Step(40, &item));
    EXPECT_EQ(item.info.frameIndex, 57);
    EXPECT_GT(item.info.audioSamples, 0u);
    // Sound can start only on an AAC frame boundary. 1024 samples at 48000 Hz last about 213333
    // units, so the start may be off by nearly that much, and 220000 leaves a small margin.
    EXPECT_NEAR(item.info.audioTime100ns, 57 * 400000, 220000);  // AAC frames of 1024 samples
    // After a seek, a start in place goes on with the picture after the one shown.
    FramePtr frame = MakeFrame();
    ASSERT_TRUE(player.decoder_.SeekExactFrame(73, frame.get(), nullptr, nullptr));
    // Passing -1 starts from the current position: the seek has shown 73, so 74 comes next.
    ASSERT_TRUE(player.decoder_.PlayStart(-1, false));
    ASSERT_TRUE(player.Step(40, &item));
    EXPECT_EQ(item.info.frameIndex, 74);
}

TEST(FrameDecoderPlay, PictureKinds) {
    {
        const std::string path = test_media::H264Full422();
        Player player(path);
        ASSERT_TRUE(player.decoder_.PlayStart(0, false));
        Item item;
        ASSERT_TRUE(player.Step(40, &item));
        EXPECT_EQ(item.info.kind, 2);  // 4:2:2 comes out as full-range 4:2:0
        EXPECT_EQ(item.info.pitch[1], 80);
        // The reference is asked for in the full-range format, so the ffmpeg tool makes the same
        // conversion from 4:2:2.
        const std::vector<uint8_t> expected = test_media::ReferenceFrame(path, 0, "yuvj420p");
        ASSERT_EQ(item.planes.size(), expected.size());
        double total = 0;
        for (size_t i = 0; i < expected.size(); ++i) total += std::abs(item.planes[i] - expected[i]);
        // The two conversions need not round alike, so the average difference per byte is limited
        // instead of asking for equal bytes.
        EXPECT_LT(total / expected.size(), 1.0);
    }
    {
        const std::string path = test_media::H264Silent();
        Player player(path);
        ASSERT_TRUE(player.decoder_.PlayStart(0, false));
        const std::vector<Item> items = player.PlayOut(40);
        ASSERT_EQ(items.size(), 50u);
        const size_t picture_bytes = 160 * 120 + 2 * 80 * 60;
        for (const Item& item : items) {
            EXPECT_EQ(item.info.kind, 1);
            EXPECT_EQ(item.info.audioOffset, picture_bytes);  // a movie without sound: offset set, no samples
            EXPECT_EQ(item.info.audioSamples, 0u);
        }
    }
}

// Sound that cannot be carried must not stop the movie: each clip still opens and gives its 50
// pictures. The dropped kinds, three channels and packed 16-bit samples, are ones that
// convertAudioFrame refuses.
TEST(FrameDecoderPlay, SoundLayouts) {
    struct Case {
        const char* name;
        const char* audio;
        int channels;  // 0: the sound cannot be carried and is dropped
    };
    const Case cases[] = {
        {"mono.mp4", "-f lavfi -i sine=r=44100:d=2 -c:a aac -ac 1", 1},
        {"three_channels.mp4", "-f lavfi -i sine=r=48000:d=2 -c:a aac -ac 3", 0},
        {"pcm_s16.mkv", "-f lavfi -i sine=r=48000:d=2 -c:a pcm_s16le -ac 2", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = test_media::Clip(
            c.name, std::string(test_media::kVideo) + ":d=2 " + c.audio + " -c:v libx264 -g 10 -pix_fmt yuv420p");
        Player player(path);
        ASSERT_TRUE(player.opened_);
        ASSERT_TRUE(player.decoder_.PlayStart(0, false));
        const std::vector<Item> items = player.PlayOut(40);
        EXPECT_EQ(items.size(), 50u);
        std::vector<int16_t> sound;
        for (const Item& item : items) {
            // The offset points behind the 28800 picture bytes even when the sound was dropped.
            EXPECT_EQ(item.info.audioOffset, 160u * 120 * 3 / 2);
            sound.insert(sound.end(), item.sound.begin(), item.sound.end());
        }
        if (c.channels == 0) {
            EXPECT_TRUE(sound.empty());
            continue;
        }
        const std::vector<int16_t> expected = test_media::ReferenceSound(path);
        // More than one second of mono at 44100 Hz, so a few stray samples are not enough to pass.
        ASSERT_GT(sound.size(), 44100u);
        ASSERT_LE(sound.size(), expected.size());
        int worst = 0;
        for (size_t i = 0; i < sound.size(); ++i) worst = std::max(worst, std::abs(sound[i] - expected[i]));
        EXPECT_LE(worst, 2);
    }
}

TEST(FrameDecoderPlay, NothingIsWrittenPastTheRoom) {
    const size_t picture_bytes = 160 * 120 * 3 / 2;
    {
        // A picture larger than the room is refused.
        Player player(test_media::H264Stereo(), picture_bytes - 1);
        ASSERT_TRUE(player.decoder_.PlayStart(0, false));
        Item item;
        EXPECT_FALSE(player.Step(40, &item));
    }
    {
        // Video lagging two seconds behind its clock piles up sound: each item takes what fits
        // (100 ms of stereo here), the rest follows with the next pictures without a gap.
        const size_t sound_room = 4800 * 4;
        Player player(test_media::H264Stereo(), picture_bytes + sound_room);
        ASSERT_TRUE(player.decoder_.PlayStart(0, false));
        std::vector<Item> items;
        Item item;
        for (int step = 0; step < 40; ++step) {
            // Step 3 alone jumps ahead by two seconds. Each of the 40 steps still has to give a
            // picture.
            ASSERT_TRUE(player.Step(step == 3 ? 2000 : 40, &item)) << step;
            items.push_back(item);
        }
        int64_t next_audio_time = -1;
        size_t full_items = 0;
        for (const Item& it : items) {
            EXPECT_LE(it.info.audioSamples * 4u, sound_room);
            if (it.info.audioSamples == 0) continue;
            // An item counts as full when less than one more block of 1024 samples would have
            // fitted: above 15104 of the 19200 bytes. Several full items show that the backlog
            // really was spread over a number of pictures.
            if (it.info.audioSamples * 4u + 1024 * 4 > sound_room) ++full_items;
            if (next_audio_time >= 0) {
                EXPECT_NEAR(it.info.audioTime100ns, next_audio_time, 1);
            }
            next_audio_time = it.info.audioTime100ns + it.info.audioSamples * 10000000LL / 48000;
        }
        EXPECT_GT(full_items, 3u);
    }
}

TEST(FrameDecoderPlay, ClosedOrFailedSourcesFailCleanly) {
    const std::string dir = test_media::Dir();
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before a player opens it.
    std::ofstream(dir + "/play_text.mp4") << "not a movie";
    for (const std::string& path : {dir + "/play_missing.mp4", dir + "/play_text.mp4"}) {
        Player player(path);
        // After a failed Open the other calls must return false and not crash, whether the file is
        // absent or is there but holds no movie.
        EXPECT_FALSE(player.opened_);
        EXPECT_FALSE(player.decoder_.PlayStart(0, false));
        Item item;
        EXPECT_FALSE(player.Step(40, &item));
        EXPECT_FALSE(player.decoder_.PlayMode(false, 1));
    }
}

}  // namespace
