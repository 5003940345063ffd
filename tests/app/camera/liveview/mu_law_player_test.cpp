// The mu-law player: expansion to PCM, the ring of four 2048-sample buffers and its waits.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "app/camera/mu_law.h"
#include "app/camera/mu_law_player.h"
#include "tests/app/camera/liveview/live_view_test_util.h"

namespace {

using liveview_test::RecordingSinks;

std::vector<uint8_t> Expand(const std::vector<uint8_t>& mulaw) {
    std::vector<uint8_t> pcm(mulaw.size() * 2);
    for (size_t i = 0; i < mulaw.size(); ++i) {
        const int16_t sample = MuLawToLinear(mulaw[i]);
        std::memcpy(&pcm[i * 2], &sample, 2);
    }
    return pcm;
}

std::vector<uint8_t> Ramp(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
    return bytes;
}

TEST(MuLaw, ExpandsEveryCodeAsFfmpegDoes) {
    std::vector<uint8_t> codes(256);
    for (int i = 0; i < 256; ++i) codes[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    const std::vector<uint8_t> reference = liveview_test::FfmpegExpand(codes);
    ASSERT_EQ(reference.size(), 512u) << "ffmpeg could not expand the codes";
    EXPECT_EQ(Expand(codes), reference);
    // The ends of the scale and both zeros.
    EXPECT_EQ(MuLawToLinear(0x00), -32124);
    EXPECT_EQ(MuLawToLinear(0x80), 32124);
    EXPECT_EQ(MuLawToLinear(0xFF), 0);
    EXPECT_EQ(MuLawToLinear(0x7F), 0);
}

TEST(MuLawPlayer, OpensSixteenBitMonoAt8000) {
    RecordingSinks sinks;
    CMuLawPlayer player;
    ASSERT_TRUE(player.HasDevice());
    const platform::WaveFormat format = sinks.Format();
    EXPECT_EQ(format.channels, 1);
    EXPECT_EQ(format.samplesPerSecond, 8000);
    EXPECT_EQ(format.bitsPerSample, 16);
}

TEST(MuLawPlayer, SubmitsABufferOnlyWhenFull) {
    RecordingSinks sinks;
    const std::vector<uint8_t> bytes = Ramp(3000);
    {
        CMuLawPlayer player;
        player.Write(bytes.data(), 1000);
        player.Write(bytes.data() + 1000, 1000);
        EXPECT_EQ(player.SubmittedCount(), 0);
        EXPECT_EQ(player.CurrentBuffer(), 0);
        EXPECT_EQ(player.Filled(0), 2000);
        // The third write fills buffer 0, submits it and leaves 952 bytes in buffer 1.
        player.Write(bytes.data() + 2000, 1000);
        EXPECT_EQ(player.SubmittedCount(), 1);
        EXPECT_EQ(player.CurrentBuffer(), 1);
        EXPECT_EQ(player.Filled(1), 952);
        player.Write(bytes.data(), 0);
        EXPECT_EQ(player.Filled(1), 952);
        ASSERT_TRUE(sinks.WaitPlayed(2 * CWaveBuffer::kSamples));
    }
    // The partly filled buffer is never played.
    const std::vector<uint8_t> expected = Expand(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 2048));
    EXPECT_EQ(sinks.Played(), expected);
}

TEST(MuLawPlayer, LargeWriteWaitsForAFreeBufferBeforeTheFifthFill) {
    RecordingSinks sinks;
    const std::vector<uint8_t> bytes = Ramp(10000);
    CMuLawPlayer player;
    player.Write(bytes.data(), static_cast<int>(bytes.size()));
    // The fifth fill could only start once the device gave a buffer back.
    EXPECT_EQ(player.SubmittedCount(), 4);
    EXPECT_EQ(player.CurrentBuffer(), 0);
    EXPECT_EQ(player.Filled(0), 1808);
    ASSERT_TRUE(sinks.WaitPlayed(4 * 2 * CWaveBuffer::kSamples));
    EXPECT_EQ(sinks.Played(), Expand(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8192)));
}

TEST(MuLawPlayer, ATimedOutWaitDropsTheRestAndTheNextWriteWaitsAgain) {
    RecordingSinks sinks;
    sinks.CloseGate();
    const std::vector<uint8_t> bytes = Ramp(10000);
    CMuLawPlayer player(200);
    // Four buffers go to a device that plays nothing; the remaining 1808 bytes find no free buffer.
    player.Write(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(player.SubmittedCount(), 4);
    EXPECT_EQ(player.CurrentBuffer(), 0);
    EXPECT_EQ(player.Filled(0), 0);
    player.Write(bytes.data(), 100);
    EXPECT_EQ(player.Filled(0), 0);
    // Once the device plays again the next write finds a buffer.
    sinks.OpenGate();
    ASSERT_TRUE(sinks.WaitPlayed(2 * CWaveBuffer::kSamples));
    player.Write(bytes.data(), 100);
    EXPECT_EQ(player.Filled(0), 100);
}

TEST(MuLawPlayer, WithoutADeviceWritesDropAtOnce) {
    RecordingSinks sinks;
    sinks.failOpen = true;
    CMuLawPlayer player(60000);
    EXPECT_FALSE(player.HasDevice());
    const std::vector<uint8_t> bytes = Ramp(6 * 2048);
    // Would wait a minute on its fifth fill if it waited for buffers that never come back.
    player.Write(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(player.SubmittedCount(), 0);
    EXPECT_EQ(player.Filled(0), 0);
}

}  // namespace
