// Opening a file the engine was handed: a regular file opens as FFmpeg would open it; a named
// pipe, a device or a folder is refused at once, also when it takes a file's place after the open.
#include "engine/decode/input_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "engine/decode/ffmpeg_handles.h"
#include "engine/decode/frame_decoder.h"
#include "tests/engine/test_media.h"
#include "tests/platform/base/named_pipe_guard.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

class InputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path().string() + "/input_file_" + std::to_string(getpid()) + "/";
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string folder_;
};

}  // namespace

// The decoder of the viewer, the thumbnails and the stitch page opens through here: only a regular
// file (or a link to one) opens; the input keeps the name it was handed.
TEST_F(InputFileTest, OnlyARegularFileOpensAndNothingElseIsWaitedOn) {
    const std::string movie = folder_ + "movie.mp4";
    std::filesystem::copy_file(test_media::H264Silent(), movie);
    std::filesystem::create_symlink(movie, folder_ + "link.mp4");
    ASSERT_TRUE(orvika_test::MakeNamedPipe(folder_ + "pipe.mp4"));
    std::filesystem::create_symlink(folder_ + "pipe.mp4", folder_ + "link_to_pipe.mp4");
    std::filesystem::create_directory(folder_ + "folder.mp4");
    struct Case {
        std::string path;
        int result;  // 0: opens
    };
    const Case cases[] = {
        {movie, 0},
        {folder_ + "link.mp4", 0},
        {folder_ + "pipe.mp4", AVERROR(EINVAL)},
        {folder_ + "link_to_pipe.mp4", AVERROR(EINVAL)},
        {"/dev/zero", AVERROR(EINVAL)},
        {folder_ + "folder.mp4", AVERROR(EISDIR)},
        {folder_ + "missing.mp4", AVERROR(ENOENT)},
    };
    orvika_test::NamedPipeGuard guard({folder_ + "pipe.mp4"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        AVFormatContext* raw = nullptr;
        const int opened = OpenInputFile(&raw, c.path);
        FormatContextPtr input(raw);
        EXPECT_EQ(opened < 0 ? opened : 0, c.result);
        EXPECT_EQ(input != nullptr, c.result == 0);
        if (input) {
            EXPECT_STREQ(input->url, c.path.c_str());
            EXPECT_GE(avformat_find_stream_info(input.get(), nullptr), 0);
            EXPECT_EQ(input->nb_streams, 1u);
        }
        CFrameDecoder decoder;
        EXPECT_EQ(decoder.Open(c.path, -1), c.result == 0);
    }
    EXPECT_FALSE(guard.Blocked());
}

// The image2 demuxer opens its picture only when it reads it: a picture that became a named pipe
// after the open is refused then, not waited on.
TEST_F(InputFileTest, APictureThatBecameANamedPipeAfterTheOpenIsRefusedWhenRead) {
    const std::string picture = folder_ + "picture.jpg";
    std::filesystem::copy_file(test_media::Picture("input_file_32x16.jpg", 32, 16), picture);
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "as it was");
        AVDictionary* options = nullptr;
        av_dict_set(&options, "pattern_type", "none", 0);
        AVFormatContext* raw = nullptr;
        const int opened = OpenInputFile(&raw, picture, av_find_input_format("image2"), &options);
        av_dict_free(&options);
        FormatContextPtr input(raw);
        ASSERT_GE(opened, 0);
        const std::string kept = folder_ + "kept.jpg";
        if (swapped) {
            std::filesystem::rename(picture, kept);
            ASSERT_TRUE(orvika_test::MakeNamedPipe(picture));
        }
        orvika_test::NamedPipeGuard guard({picture});
        PacketPtr packet = MakePacket();
        const int read = av_read_frame(input.get(), packet.get());
        EXPECT_EQ(read >= 0, !swapped);
        if (read >= 0) EXPECT_GT(packet->size, 0);
        EXPECT_FALSE(guard.Blocked());
        if (swapped) {
            std::filesystem::remove(picture);
            std::filesystem::rename(kept, picture);
        }
    }
}
