/*
 * Checks the two FFmpeg queues and the float-to-16-bit sound conversion on hand-made packets and
 * frames, so no media file is needed. The queue tests push past the starting capacity, then take
 * items out and clear, watching count, order and ends. The conversion tests go from single samples
 * to whole frames and the codes returned for refused input. The two helpers check with EXPECT
 * because ASSERT cannot be used in a function that returns a value.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "engine/decode/av_frame_queue.h"
#include "engine/decode/av_packet_queue.h"
#include "engine/decode/frame_decoder_play.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace {

PacketPtr PacketWithPts(int64_t pts) {
    PacketPtr packet = MakePacket();
    EXPECT_EQ(av_new_packet(packet.get(), 16), 0);
    packet->pts = pts;
    return packet;
}

TEST(DecodeContainers, PacketQueueGrowsAndKeepsOrder) {
    // Room for 2 that grows by 3: the third push raises the capacity to 5 and the sixth to 8, so
    // the order checked below has to survive two growth steps.
    CAVPacketQueue queue(2, 3);
    for (int64_t i = 0; i < 7; ++i) ASSERT_TRUE(queue.Push(PacketWithPts(i)));
    EXPECT_EQ(queue.GetCount(), 7u);
    EXPECT_EQ(queue.Capacity(), 8u);  // 2, 5, 8
    EXPECT_EQ(queue.Last()->pts, 6);
    EXPECT_FALSE(queue.Push(nullptr));
    PacketPtr out;
    for (int64_t i = 0; i < 7; ++i) {
        ASSERT_TRUE(queue.Pop(out));
        EXPECT_EQ(out->pts, i);
    }
    EXPECT_FALSE(queue.Pop(out));
    EXPECT_EQ(queue.Last(), nullptr);
    queue.Push(PacketWithPts(9));
    queue.Clear();
    EXPECT_EQ(queue.GetCount(), 0u);
}

TEST(DecodeContainers, FrameQueueTakesFromBothEnds) {
    CAVFrameQueue queue;
    EXPECT_EQ(queue.Capacity(), 130u);
    FramePtr out;
    EXPECT_FALSE(queue.PopBack(out));
    EXPECT_FALSE(queue.PopFront(out));
    EXPECT_EQ(queue.Front(), nullptr);
    // One frame more than the starting 130, so the last push makes the queue grow by 128.
    for (int64_t i = 0; i < 131; ++i) {
        FramePtr frame = MakeFrame();
        frame->pts = i;
        ASSERT_TRUE(queue.Push(std::move(frame)));
    }
    EXPECT_EQ(queue.Capacity(), 258u);
    EXPECT_EQ(queue.Front()->pts, 0);
    EXPECT_EQ(queue.Back()->pts, 130);
    ASSERT_TRUE(queue.PopBack(out));
    EXPECT_EQ(out->pts, 130);
    ASSERT_TRUE(queue.PopFront(out));
    EXPECT_EQ(out->pts, 0);
    EXPECT_EQ(queue.Front()->pts, 1);
    EXPECT_EQ(queue.GetCount(), 129u);
    queue.Clear();
    EXPECT_EQ(queue.GetCount(), 0u);
}

TEST(DecodeContainers, FloatToS16) {
    const struct {
        float in;
        int16_t out;
    } cases[] = {{0.0f, 0},       {1.0f, 32767},   {-1.0f, -32767}, {2.5f, 32767},  {-7.0f, -32767},
                 {0.5f, 16383},   {-0.5f, -16383}, {1e-6f, 0},      {-1e-6f, 0},    {0.999999f, 32766}};
    // The expected values are scaled by 32767 and cut toward zero: 0.5 gives 16383.5, hence 16383.
    // Input beyond 1 or -1 is clamped.
    for (const auto& c : cases) EXPECT_EQ(CFrameDecoderPlay::floatToS16(c.in), c.out) << c.in;
    EXPECT_EQ(CFrameDecoderPlay::floatToS16(std::numeric_limits<float>::quiet_NaN()), 0);
}

// Format, sample count and channel layout have to be set before av_frame_get_buffer, which sizes
// the planes from them.
FramePtr SoundFrame(AVSampleFormat format, int channels, int samples) {
    FramePtr frame = MakeFrame();
    frame->format = format;
    frame->nb_samples = samples;
    av_channel_layout_default(&frame->ch_layout, channels);
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    return frame;
}

TEST(DecodeContainers, ConvertAudioFrameInterleavesAndRefusesWhatItCannotCarry) {
    FramePtr stereo = SoundFrame(AV_SAMPLE_FMT_FLTP, 2, 3);
    const float left[3] = {0.5f, -1.5f, 0.0f};
    const float right[3] = {-0.25f, 1.0f, 0.75f};
    std::memcpy(stereo->extended_data[0], left, sizeof(left));
    std::memcpy(stereo->extended_data[1], right, sizeof(right));
    int16_t out[8];
    std::fill(std::begin(out), std::end(out), int16_t{0x5555});
    ASSERT_EQ(CFrameDecoderPlay::convertAudioFrame(stereo.get(), reinterpret_cast<uint8_t*>(out), 12), 12);
    // Left and right alternate: 0.5 and -0.25 become 16383 and -8191, then -1.5 is clamped to
    // -32767 beside 1.0.
    const int16_t expected[6] = {16383, -8191, -32767, 32767, 0, 24575};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], expected[i]) << i;
    EXPECT_EQ(out[6], 0x5555);
    // One byte short: nothing is written.
    std::fill(std::begin(out), std::end(out), int16_t{0x5555});
    EXPECT_EQ(CFrameDecoderPlay::convertAudioFrame(stereo.get(), reinterpret_cast<uint8_t*>(out), 11), -3);
    EXPECT_EQ(out[0], 0x5555);

    FramePtr packed = SoundFrame(AV_SAMPLE_FMT_S16, 2, 3);
    // The 16 bytes offered exceed the 12 needed, so the packed format is what gets refused.
    EXPECT_EQ(CFrameDecoderPlay::convertAudioFrame(packed.get(), reinterpret_cast<uint8_t*>(out), sizeof(out)), -1);
    FramePtr surround = SoundFrame(AV_SAMPLE_FMT_FLTP, 3, 1);
    EXPECT_EQ(CFrameDecoderPlay::convertAudioFrame(surround.get(), reinterpret_cast<uint8_t*>(out), sizeof(out)), -2);
}

}  // namespace
