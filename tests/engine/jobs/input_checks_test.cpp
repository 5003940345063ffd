#include "engine/jobs/input_checks.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/decode/ffmpeg_handles.h"
#include "tests/engine/test_media.h"

namespace {

// A demuxer other than MP4's may place an index entry anywhere a 64-bit offset reaches: an entry
// whose end lies beyond the range of an offset is no part of any file.
TEST(InputChecks, AnIndexThatPlacesMediaBeyondAnyFileIsCutShort) {
    const std::string clip = test_media::H264Stereo();
    AVFormatContext* raw = nullptr;
    ASSERT_GE(avformat_open_input(&raw, clip.c_str(), nullptr, nullptr), 0);
    FormatContextPtr input(raw);
    ASSERT_GE(avformat_find_stream_info(raw, nullptr), 0);
    ASSERT_FALSE(IsCutShort(raw, clip));

    AVStream* video = raw->streams[0];
    ASSERT_GE(av_add_index_entry(video, INT64_MAX - 10, 1 << 30, 100, 0, 0), 0);
    EXPECT_TRUE(IsCutShort(raw, clip));
}

}  // namespace
