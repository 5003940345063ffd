#include "engine/jobs/input_checks.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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

// Samples of sound the ffmpeg tool decodes from `path` (edit lists applied).
size_t DecodedSoundSamples(const std::string& path) {
    return test_media::RunBytes("ffmpeg -nostdin -v error -i '" + path + "' -map 0:a -ac 2 -f s16le -").size() / 4;
}

// The ffmpeg tool is the judge of what a clip plays. A sound edit list that starts at or past the
// end of the sound the track stores plays none of it: ffmpeg decodes at most the encoder's padding,
// which it also plays after the end of the untouched clip. A partial hide (the AAC encoder's
// priming, a cut without re-encoding, an edit that starts inside the last sample) is no such stream.
TEST(InputChecks, ASoundEditListFromTheEndOfItsStoredSoundHidesAllOfIt) {
    const std::string sixty = test_media::H264Sixty();
    const size_t padding = DecodedSoundSamples(sixty) - 4 * 48000;  // decoded past its 4 s of sound
    ASSERT_LT(padding, 1024u);
    struct Case {
        const char* name;
        std::string clip;
        const char* hidden;  // what StreamAllHidden names
    };
    const Case cases[] = {
        {"the encoder's priming hidden", sixty, nullptr},
        {"a cut without re-encoding", test_media::H264EditListed(), nullptr},
        {"from the last tick of the stored sound", test_media::H264SoundEditFromItsEnd(-1), nullptr},
        {"from the end of the stored sound", test_media::H264SoundEditFromItsEnd(0), "sound"},
        {"one tick past the end", test_media::H264SoundEditFromItsEnd(1), "sound"},
        {"half a frame past the end", test_media::H264SoundEditFromItsEnd(512), "sound"},
        {"far past the end", test_media::H264NoSoundShown(), "sound"},
        {"no picture shown", test_media::H264NoPictureShown(), "pictures"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AVFormatContext* raw = nullptr;
        ASSERT_GE(avformat_open_input(&raw, c.clip.c_str(), nullptr, nullptr), 0);
        FormatContextPtr input(raw);
        ASSERT_GE(avformat_find_stream_info(raw, nullptr), 0);
        const int video = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const int audio = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        ASSERT_GE(video, 0);
        ASSERT_GE(audio, 0);
        const char* hidden = StreamAllHidden(raw, video, audio);
        EXPECT_EQ(std::string(hidden ? hidden : "none"), std::string(c.hidden ? c.hidden : "none"));
        if (c.hidden != nullptr && std::string(c.hidden) == "sound") {
            EXPECT_LE(DecodedSoundSamples(c.clip), padding);
        } else {
            EXPECT_GT(DecodedSoundSamples(c.clip), padding);
        }
    }
}

}  // namespace
