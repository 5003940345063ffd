/*
 * Checks CFrameDecoder against what the ffmpeg and ffprobe tools say about the same clips. The
 * parameterised tests open each clip in a fresh fixture and compare stream facts, the first
 * picture and exact seeks with the tools' answers; pictures are flattened to tight planes first,
 * so both sides can be compared byte by byte. The plain tests build their own decoder and pin down
 * single rules with known numbers: where seeks land, how the end is reported, which sizes and
 * layouts are taken. The last ones cover broken, cut and closed inputs.
 */
#include "engine/decode/frame_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/engine/test_media.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace {

// A decoded planar picture as tight planes, the layout the ffmpeg tool writes for rawvideo.
std::vector<uint8_t> TightPlanes(const AVFrame* frame) {
    // The descriptor holds the chroma shifts, so one loop serves both 4:2:0 (shifts 1 and 1) and
    // 4:2:2 (1 and 0).
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    std::vector<uint8_t> out;
    // Only pictures with three planes of one byte per sample fit here; grey, semi-planar or 10-bit
    // frames would be read wrongly.
    for (int plane = 0; plane < 3; ++plane) {
        // Chroma sizes round up, so an odd edge keeps its last sample: a width of 161 with shift 1
        // gives 81, where a plain shift would give 80.
        const int width = plane == 0 ? frame->width : AV_CEIL_RSHIFT(frame->width, desc->log2_chroma_w);
        const int rows = plane == 0 ? frame->height : AV_CEIL_RSHIFT(frame->height, desc->log2_chroma_h);
        for (int row = 0; row < rows; ++row) {
            // linesize is the distance between rows and may exceed the visible width; stepping by
            // it and copying only width bytes drops the padding. The cast keeps the offset from
            // being computed in int.
            const uint8_t* line = frame->data[plane] + static_cast<ptrdiff_t>(row) * frame->linesize[plane];
            out.insert(out.end(), line, line + width);
        }
    }
    return out;
}

std::string PixFmtName(const AVFrame* frame) { return av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format)); }

// make is a function pointer, so a clip is asked for when its test runs and not while the static
// table is set up. The label becomes part of the test name, so it must be unique and hold only
// letters, digits and underscores.
struct ClipCase {
    const char* label;
    std::string (*make)();
};

const ClipCase kClips[] = {
    {"h264_stereo", test_media::H264Stereo},     {"h264_silent", test_media::H264Silent},
    {"mpeg4_mono", test_media::Mpeg4Mono},       {"mpeg4_silent", test_media::Mpeg4Silent},
    {"h264_full422", test_media::H264Full422},   {"h264_subtitled", test_media::H264Subtitled},
    {"h264_transport", test_media::H264Transport}, {"h264_late_start", test_media::H264LateStart},
};

class FrameDecoderClips : public ::testing::TestWithParam<ClipCase> {
protected:
    void SetUp() override {
        path_ = GetParam().make();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests below can
        // rely on an open decoder.
        ASSERT_TRUE(decoder_.Open(path_, -1)) << path_;
    }
    std::string path_;
    CFrameDecoder decoder_;
    FramePtr frame_ = MakeFrame();
};

TEST_P(FrameDecoderClips, StreamFactsMatchFfprobe) {
    auto facts = test_media::ProbeVideo(path_);
    AVCodecContext* context = decoder_.GetCodecContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(std::to_string(context->width), facts["width"]);
    EXPECT_EQ(std::to_string(context->height), facts["height"]);
    // The average rate where the file gives one, else FFmpeg's guess of the real base rate.
    const Rational64_t rate = decoder_.GetFrameRate();
    const std::string expected_rate = facts["avg_frame_rate"] != "0/0" ? facts["avg_frame_rate"] : facts["r_frame_rate"];
    EXPECT_EQ(std::to_string(rate.num) + "/" + std::to_string(rate.den), expected_rate);
    // The pictures the ffmpeg tool decodes, whether the file states a count or not.
    EXPECT_EQ(std::to_string(decoder_.GetFrameCount()), facts["nb_read_frames"]);
    // Some containers state no duration for the stream, and ffprobe then prints N/A; there is
    // nothing to compare in that case.
    if (facts["duration_ts"] != "N/A") {
        EXPECT_EQ(std::to_string(decoder_.GetDurationTicks()), facts["duration_ts"]);
    }
    // Length in seconds: frame count / frame rate, for these constant-rate clips.
    const Rational64_t duration = decoder_.GetDuration();
    ASSERT_GT(duration.den, 0);
    // At 25 frames per second 50 frames must last 50 * 1 / 25 = 2 s. The tolerance of 0.05 s is a
    // little more than one frame of 0.04 s.
    EXPECT_NEAR(static_cast<double>(duration.num) / duration.den,
                static_cast<double>(decoder_.GetFrameCount()) * rate.den / rate.num, 0.05);
}

TEST_P(FrameDecoderClips, FirstFrameEqualsFfmpeg) {
    // Both outputs start with values that the checks reject, so a call that succeeds without
    // writing them is noticed.
    int64_t pts = -1;
    bool end = true;
    ASSERT_TRUE(decoder_.ReadNextFrame(frame_.get(), &pts, &end, nullptr));
    ASSERT_FALSE(end);
    // The first stamp is compared with the stream's start and not with 0, because a clip may begin
    // later.
    EXPECT_EQ(pts, decoder_.GetStartTicks());
    // The reference is requested in the layout the decoder handed out, so no conversion stands
    // between the two byte arrays.
    const std::vector<uint8_t> expected = test_media::ReferenceFrame(path_, 0, PixFmtName(frame_.get()));
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(TightPlanes(frame_.get()) == expected);
}

TEST_P(FrameDecoderClips, ExactSeeksGiveTheRightFrames) {
    const int64_t count = decoder_.GetFrameCount();
    // With more than two frames every index below is valid: for a count of 3 they are 2, 1, 0 and
    // 2, while a count of 2 would make count / 2 + 1 point past the end.
    ASSERT_GT(count, 2);
    // Backwards first, so that every seek has to move the input.
    for (const int64_t index : {count - 1, count / 2, int64_t{0}, count / 2 + 1}) {
        SCOPED_TRACE(index);
        int64_t time_100ns = -1;
        FramePts_t pts;
        ASSERT_TRUE(decoder_.SeekExactFrame(index, frame_.get(), &time_100ns, &pts));
        const std::vector<uint8_t> expected = test_media::ReferenceFrame(path_, index, PixFmtName(frame_.get()));
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(TightPlanes(frame_.get()) == expected);
        // The two outputs describe the same moment, once in 100 ns units and once in stream ticks.
        EXPECT_EQ(time_100ns, decoder_.PtsToTime(pts.pts));
        // 25 frames per second from the stream's start: 400,000 units of 100 ns each.
        EXPECT_NEAR(static_cast<double>(time_100ns - decoder_.PtsToTime(decoder_.GetStartTicks())), index * 400000.0,
                    1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, FrameDecoderClips, ::testing::ValuesIn(kClips),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(FrameDecoder, NearSeekLandsOnTheKeyFrameBeforeTheTarget) {
    CFrameDecoder decoder;
    ASSERT_TRUE(decoder.Open(test_media::H264Stereo(), -1));
    FramePtr frame = MakeFrame();
    FramePts_t pts;
    // Key frames every 10 frames of 512 ticks: frame 57 lies after the key frame 50.
    ASSERT_TRUE(decoder.SeekNearFrame(57, frame.get(), &pts));
    // The stamp is that of the key frame, 25,600, and not the 29,184 of frame 57. With 12,800
    // ticks per second this is exactly 2 s.
    EXPECT_EQ(pts.pts, 50 * 512);
    EXPECT_EQ(pts.timeBaseDen, 12800);
    EXPECT_TRUE(frame->key_frame);
}

TEST(FrameDecoder, SeekOutsideTheFileFailsWithoutMoving) {
    CFrameDecoder decoder;
    ASSERT_TRUE(decoder.Open(test_media::H264Stereo(), -1));
    FramePtr frame = MakeFrame();
    int64_t pts = -1;
    bool end = false;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(decoder.ReadNextFrame(frame.get(), &pts, &end, nullptr));
    // Four reads hand out frames 0 to 3, so the last stamp is 1,536.
    EXPECT_EQ(pts, 3 * 512);
    // Indices count from 0, which makes the frame count itself the first one outside the file.
    EXPECT_FALSE(decoder.SeekExactFrame(decoder.GetFrameCount(), frame.get(), nullptr, nullptr));
    EXPECT_FALSE(decoder.SeekNearFrame(-1, frame.get(), nullptr));
    // Reading goes on with frame 4, which shows that neither refused seek touched the reading
    // position.
    ASSERT_TRUE(decoder.ReadNextFrame(frame.get(), &pts, &end, nullptr));
    EXPECT_FALSE(end);
    EXPECT_EQ(pts, 4 * 512);
}

TEST(FrameDecoder, EndOfFileDrainsThenReportsTheEndUntilASeek) {
    CFrameDecoder decoder;
    ASSERT_TRUE(decoder.Open(test_media::H264Stereo(), -1));
    FramePtr frame = MakeFrame();
    CAVPacketQueue others(4, 4);
    int64_t pts = -1;
    bool end = false;
    std::vector<int64_t> stamps;
    while (decoder.ReadNextFrame(frame.get(), &pts, &end, &others) && !end) stamps.push_back(pts);
    // The loop also stops when a read fails; this tells a real end from an error.
    ASSERT_TRUE(end);
    ASSERT_EQ(stamps.size(), 101u);
    // Frames 0 to 100 must come in display order without gaps, the last at 100 * 512 = 51,200
    // ticks, or 4 s. Pictures still held by the codec at the end of the file count too.
    for (size_t i = 0; i < stamps.size(); ++i) EXPECT_EQ(stamps[i], static_cast<int64_t>(i) * 512);
    // The sound's packets went to the queue, which grew past its first room.
    EXPECT_GT(others.GetCount(), 100u);
    EXPECT_GE(others.Capacity(), others.GetCount());
    int32_t audio_index = -1;
    decoder.GetAudioStream(&audio_index);
    EXPECT_EQ(others.Last()->stream_index, audio_index);
    EXPECT_EQ(decoder.GetLastOtherDts(), others.Last()->dts);
    for (int again = 0; again < 3; ++again) {
        // Reset on each pass, so that every call has to report the end itself. Reaching the end is
        // a successful read with end set, not a failure.
        end = false;
        EXPECT_TRUE(decoder.ReadNextFrame(frame.get(), &pts, &end, nullptr));
        EXPECT_TRUE(end);
    }
    ASSERT_TRUE(decoder.SeekExactFrame(100, frame.get(), nullptr, nullptr));
    EXPECT_TRUE(decoder.ReadNextFrame(frame.get(), &pts, &end, nullptr));
    EXPECT_TRUE(end);  // frame 100 was the last one
}

TEST(FrameDecoder, SoundFacts) {
    struct Case {
        std::string path;
        int32_t rate;
        int32_t stereo;
    };
    const Case cases[] = {
        {test_media::H264Stereo(), 48000, 1},
        {test_media::Mpeg4Mono(), 44100, 0},
        {test_media::Mpeg4MonoAvi(), 44100, 0},  // its time base is 256/11025
        {test_media::H264Silent(), 0, 0},
        {test_media::H264Subtitled(), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CFrameDecoder decoder;
        ASSERT_TRUE(decoder.Open(c.path, -1));
        EXPECT_EQ(decoder.GetAudioRate(), c.rate);
        EXPECT_EQ(decoder.IsAudioStereo(), c.stereo);
        // Starts at a value that is neither -1 nor a likely result, so the -1 for a clip without
        // sound must have been written by the call.
        int32_t index = 7;
        // Comparing two conditions checks both directions: the stream is null exactly when the
        // expected rate is 0, and the index is -1 in the same cases.
        EXPECT_EQ(decoder.GetAudioStream(&index) == nullptr, c.rate == 0);
        EXPECT_EQ(index == -1, c.rate == 0);
    }
}

TEST(FrameDecoder, PictureSizeLimits) {
    // ffv1 takes any size; one grey frame keeps the big clip small.
    struct Case {
        const char* name;
        const char* size;
        bool opens;
    };
    // Each side may measure up to 16,384 pixels; one more in either direction is refused, however
    // small the other side is.
    const Case cases[] = {
        {"wide_16385.mkv", "16385x16", false},
        {"tall_16385.mkv", "16x16385", false},
        {"widest_16384.mkv", "16384x16", true},
        {"tallest_16384.mkv", "16x16384", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A duration of 0.04 s at 25 frames per second gives the single frame.
        const std::string path = test_media::Clip(
            c.name, std::string("-f lavfi -i color=c=gray:s=") + c.size + ":d=0.04:r=25,format=gray -c:v ffv1");
        // Without this check a clip that could not be made would pass as a refused one.
        ASSERT_TRUE(std::filesystem::exists(path));
        CFrameDecoder decoder;
        EXPECT_EQ(decoder.Open(path, -1), c.opens);
        EXPECT_EQ(decoder.GetCodecContext() != nullptr, c.opens);
    }
}

// Pictures come out in a layout the frame queues carry whatever layout the stream decodes to:
// the queue layouts as they are, any other (10-bit, 4:4:4, RGB, grey, semi-planar, packed) as
// full-range 4:2:0 the way the ffmpeg tool converts it.
TEST(FrameDecoder, EveryLayoutComesOutAsAQueueLayout) {
    struct Layout {
        const char* name;     // the stream's layout
        // Pasted into the command line as it stands, so it can carry further options after the
        // encoder's name.
        const char* encoder;  // and how it is written
        const char* queued;   // the layout handed out
    };
    const Layout layouts[] = {
        {"yuv420p", "libx264", "yuv420p"},
        {"yuvj422p", "libx264", "yuvj422p"},
        {"yuv420p10le", "libx264", "yuvj420p"},
        {"yuv420p10le", "libx264 -color_range pc", "yuvj420p"},  // full range said by the stream only
        {"yuv422p", "libx264", "yuvj420p"},
        {"yuv444p", "libx264", "yuvj420p"},
        {"gray", "ffv1", "yuvj420p"},
        {"gbrp10le", "ffv1", "yuvj420p"},
        {"bgr0", "ffv1", "yuvj420p"},
        {"nv12", "rawvideo", "yuvj420p"},
        {"yuyv422", "rawvideo", "yuvj420p"},
    };
    for (const Layout& layout : layouts) {
        const std::string label = std::string(layout.name) + " " + layout.encoder;
        SCOPED_TRACE(label);
        std::string file = "layout_" + label + ".mkv";
        // The encoder text is part of the file name, which keeps the two yuv420p10le rows in
        // separate files; its spaces become underscores.
        std::replace(file.begin(), file.end(), ' ', '_');
        const std::string path = test_media::Clip(file, std::string("-f lavfi -i testsrc2=s=160x96:r=25:d=0.4 -c:v ") +
                                                            layout.encoder + " -pix_fmt " + layout.name);
        CFrameDecoder decoder;
        ASSERT_TRUE(decoder.Open(path, -1));
        FramePtr frame = MakeFrame();
        // The clip has 0.4 * 25 = 10 frames, so frame 5 exists and lies past the first one.
        ASSERT_TRUE(decoder.SeekExactFrame(5, frame.get(), nullptr, nullptr));
        EXPECT_EQ(PixFmtName(frame.get()), layout.queued);
        const std::vector<uint8_t> expected = test_media::ReferenceFrame(path, 5, layout.queued);
        const std::vector<uint8_t> got = TightPlanes(frame.get());
        // Must hold before the loop below, which uses one index for both arrays.
        ASSERT_EQ(got.size(), expected.size());
        double total = 0;
        for (size_t i = 0; i < expected.size(); ++i) total += std::abs(got[i] - expected[i]);
        // The mean difference per byte must stay below one level, which tolerates rounding in the
        // conversion. A 160x96 picture in 4:2:0 has 15,360 + 7,680 = 23,040 bytes, so the total
        // must stay below 23,040.
        EXPECT_LT(total / static_cast<double>(expected.size()), 1.0);
    }
}

TEST(FrameDecoder, BadFilesFailCleanly) {
    const std::string dir = test_media::Dir();
    std::ofstream(dir + "/empty.mp4").close();
    std::ofstream(dir + "/text.mp4") << "this is not a movie\n";
    const std::string sound_only = test_media::Clip("sound_only.mp4", "-f lavfi -i sine=d=1 -c:a aac");
    // A movie whose index (at its end) is cut off.
    const std::string whole = test_media::H264Stereo();
    const std::string cut = dir + "/cut_index.mp4";
    std::filesystem::copy_file(whole, cut, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(cut, std::filesystem::file_size(whole) / 2);
    for (const std::string& path :
         {dir + "/missing.mp4", dir + "/empty.mp4", dir + "/text.mp4", sound_only, cut}) {
        SCOPED_TRACE(path);
        CFrameDecoder decoder;
        EXPECT_FALSE(decoder.Open(path, -1));
        // After a failed open the decoder answers like a closed one: no frames, and reads and
        // seeks fail instead of reporting an end.
        EXPECT_EQ(decoder.GetFrameCount(), 0);
        FramePtr frame = MakeFrame();
        bool end = false;
        EXPECT_FALSE(decoder.ReadNextFrame(frame.get(), nullptr, &end, nullptr));
        EXPECT_FALSE(decoder.SeekExactFrame(0, frame.get(), nullptr, nullptr));
    }
}

TEST(FrameDecoder, TruncatedStreamEndsWithoutCrash) {
    // Stream formats open when cut; reading runs into the cut and must end.
    for (const std::string& whole : {test_media::H264Transport(), test_media::H264Subtitled()}) {
        SCOPED_TRACE(whole);
        const std::string cut = test_media::Dir() + "/cut_" + std::filesystem::path(whole).filename().string();
        std::filesystem::copy_file(whole, cut, std::filesystem::copy_options::overwrite_existing);
        // The extra 7 bytes put the cut inside a transport packet of 188 bytes: 300 packets are
        // 56,400 bytes, and the cut at 37,607 leaves 200 whole packets and 7 bytes.
        std::filesystem::resize_file(cut, std::filesystem::file_size(whole) * 2 / 3 + 7);
        CFrameDecoder decoder;
        ASSERT_TRUE(decoder.Open(cut, -1));
        FramePtr frame = MakeFrame();
        int pictures = 0;
        bool end = false;
        // The limit on calls turns a decoder that never reports the end into a failed test instead
        // of a hang. Failed reads near the cut are allowed but not counted as pictures.
        for (int calls = 0; calls < 500 && !end; ++calls) {
            if (decoder.ReadNextFrame(frame.get(), nullptr, &end, nullptr) && !end) ++pictures;
        }
        EXPECT_TRUE(end);
        // The bounds are wide because the number of whole pictures depends on where the cut falls.
        EXPECT_GT(pictures, 10);
        EXPECT_LT(pictures, 50);
    }
}

TEST(FrameDecoder, ClosedDecoderAnswersEmpty) {
    CFrameDecoder decoder;
    EXPECT_EQ(decoder.GetFrameCount(), 0);
    EXPECT_EQ(decoder.GetDurationTicks(), 0);
    // Without an open stream there is no time base to convert with, and -1 stands for no time.
    EXPECT_EQ(decoder.PtsToTime(100), -1);
    // The two rate getters differ when closed: the pair has denominator 0, while GetFrameRate
    // keeps 1, so a caller of the pair must check before dividing.
    EXPECT_EQ(decoder.GetFrameRatePair().den, 0);
    EXPECT_EQ(decoder.GetFrameRate().den, 1);
    EXPECT_FALSE(decoder.IsJpeg());
    ASSERT_TRUE(decoder.Open(test_media::H264Silent(), 2));
    EXPECT_TRUE(decoder.Close());
    // Close drops the stream again, and the index output may be left out by passing null.
    EXPECT_EQ(decoder.GetVideoStream(nullptr), nullptr);
}

}  // namespace
