// libFuzzer target for the engine's movie indexing: any file is opened or refused without harm,
// and the frame index map built from it (edit lists, variable rates, reordered pictures, streams
// mapped linearly) keeps its promises: one stamp per frame, rising; every frame begins at or
// before its stamp, and its stamp maps back to it (unless later frames share it). Then the
// decoder seeks to the first, middle and last frame, near and exactly, and reads on a little.
// Seeds: tests/fuzz/corpus/movie_index_fuzz (build/fuzz/make_fuzz_seeds tests/fuzz/corpus: small
// movies from ffmpeg, with B-pictures, edit lists and irregular stamps).
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/base/debug_log.h"
#include "engine/decode/ffmpeg_handles.h"
#include "engine/decode/frame_decoder.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace {

// Pictures larger than this are only indexed, not decoded (the decoder opens up to 16K).
constexpr int64_t kMaxDecodedPixels = 1024 * 1024;
// Frames read on after a seek.
constexpr int kReadOn = 3;
// Maps up to this many frames are checked frame by frame; longer ones at samples.
constexpr int64_t kWholeCheck = 200000;

class IndexedDecoder : public CFrameDecoder {
public:
    const CFrameIndexMap& Map() const { return m_frameMap; }
};

void CheckFrame(const CFrameIndexMap& map, int64_t index) {
    const int64_t count = map.Count();
    const int64_t stamp = map.StampOf(index);
    fuzz::Check(map.ThresholdOf(index) <= stamp, "a frame begins after its own stamp");
    const int64_t found = map.IndexOf(stamp);
    fuzz::Check(found >= index, "a frame's stamp maps to an earlier frame");
    if (index + 1 < count) {
        fuzz::Check(stamp <= map.StampOf(index + 1), "the stamps of the frames do not rise");
        if (map.ThresholdOf(index + 1) > stamp) fuzz::Check(found == index, "a frame's stamp maps to another frame");
    }
}

void CheckMap(const CFrameIndexMap& map) {
    const int64_t count = map.Count();
    fuzz::Check(count >= 0, "a negative frame count");
    if (count == 0) {
        fuzz::Check(map.IndexOf(0) == -1, "an empty map maps a stamp");
        return;
    }
    if (count <= kWholeCheck) {
        for (int64_t index = 0; index < count; ++index) CheckFrame(map, index);
    } else {
        for (const int64_t index : {int64_t{0}, int64_t{1}, count / 3, count / 2, count - 2, count - 1}) CheckFrame(map, index);
    }
    // Stamps far outside the movie (a damaged packet's) map without harm.
    for (const int64_t pts : {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}) map.IndexOf(pts);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        OpenLogStream("NUL");  // a refused file is logged
        return true;
    }();
    (void)quiet;
    const fuzz::TempFile input(data, size, "movie");
    if (!input.written()) return 0;
    IndexedDecoder decoder;
    if (!decoder.Open(input.path(), 1)) return 0;
    const CFrameIndexMap& map = decoder.Map();
    fuzz::Check(decoder.GetFrameCount() == map.Count(), "the decoder counts other frames than its map");
    CheckMap(map);

    const int64_t count = map.Count();
    const AVCodecContext* codec = decoder.GetCodecContext();
    if (count == 0 || !codec || int64_t{codec->width} * codec->height > kMaxDecodedPixels) return 0;
    FramePtr frame = MakeFrame();
    fuzz::Check(frame != nullptr, "no frame");
    for (const int64_t index : {int64_t{0}, count / 2, count - 1}) {
        for (const bool exact : {false, true}) {
            FramePts_t pts;
            int64_t time_100ns = 0;
            const bool sought = exact ? decoder.SeekExactFrame(index, frame.get(), &time_100ns, &pts)
                                      : decoder.SeekNearFrame(index, frame.get(), &pts);
            if (!sought) continue;
            decoder.FrameIndexOf(pts.pts);
            for (int k = 0; k < kReadOn; ++k) {
                int64_t pkt_pts = 0;
                bool end = false;
                if (!decoder.ReadNextFrame(frame.get(), &pkt_pts, &end, nullptr) || end) break;
            }
        }
    }
    fuzz::Check(!decoder.SeekExactFrame(count, frame.get(), nullptr, nullptr), "a seek past the last frame succeeded");
    fuzz::Check(!decoder.SeekNearFrame(-1, frame.get(), nullptr), "a seek before the first frame succeeded");
    return 0;
}
