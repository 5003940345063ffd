// The stream facts of real files: a frame's stamp from its number, checked against the stamps the
// ffmpeg tool's own prober reads from the same files.
#include "engine/decode/stream_facts.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "tests/engine/test_media.h"

namespace {

// An input opened and probed as the decoder opens it, with its first video stream's decoder context.
class OpenedInput {
public:
    explicit OpenedInput(const std::string& path) {
        if (avformat_open_input(&format_, path.c_str(), nullptr, nullptr) != 0) return;
        if (avformat_find_stream_info(format_, nullptr) < 0) return;
        const int index = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (index < 0) return;
        stream_ = format_->streams[index];
        codec_ = avcodec_alloc_context3(nullptr);
        if (codec_ && avcodec_parameters_to_context(codec_, stream_->codecpar) < 0) stream_ = nullptr;
        if (codec_) codec_->pkt_timebase = stream_ ? stream_->time_base : AVRational{0, 1};
    }
    ~OpenedInput() {
        avcodec_free_context(&codec_);
        avformat_close_input(&format_);
    }
    OpenedInput(const OpenedInput&) = delete;
    OpenedInput& operator=(const OpenedInput&) = delete;

    int64_t Stamp(int64_t index) const { return frameToTimestamp(index, stream_, codec_, format_); }
    const AVStream* stream() const { return stream_; }

private:
    AVFormatContext* format_ = nullptr;
    AVStream* stream_ = nullptr;
    AVCodecContext* codec_ = nullptr;
};

// The presentation stamps of the first video stream's frames, in display order, as ffprobe reads them.
std::vector<int64_t> ProbedStamps(const std::string& path) {
    std::istringstream lines(test_media::Run("ffprobe -v error -select_streams v:0 -show_entries frame=pts "
                                             "-of csv=p=0 '" + path + "'"));
    std::vector<int64_t> stamps;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) stamps.push_back(std::stoll(line));
    }
    return stamps;
}

TEST(StreamFacts, FrameStampsAreTheFilesOwnFromItsStart) {
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"MP4 starting at 0, B-frames", test_media::H264Stereo()},
        {"MP4 whose first stamp is 3 s", test_media::H264LateStart()},
        {"transport stream starting at 1.4 s, no frame count", test_media::H264Transport()},
        {"Matroska, no frame count nor stream duration", test_media::H264Subtitled()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OpenedInput input(c.path);
        ASSERT_NE(input.stream(), nullptr);
        const std::vector<int64_t> stamps = ProbedStamps(c.path);
        ASSERT_GT(stamps.size(), 20u);
        for (size_t n : {size_t{0}, size_t{1}, stamps.size() / 2, stamps.size() - 1}) {
            EXPECT_EQ(input.Stamp(static_cast<int64_t>(n)), stamps[n]) << "frame " << n;
        }
    }
}

TEST(StreamFacts, WithoutAStreamAFrameHasStampZero) {
    EXPECT_EQ(frameToTimestamp(7, nullptr, nullptr, nullptr), 0);
}

}  // namespace
