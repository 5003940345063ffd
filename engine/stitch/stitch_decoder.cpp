/*
 * Decodes two inputs side by side, both movies or both still pictures, and passes each pair of
 * pictures on through enQueEncodeSrc. SetInputFiles opens both and sets m_bMovies, which decides
 * how the later calls behave; SetStartOffset then fixes the frame at which each movie begins.
 * SeekFrames places both decoders on matching frames and DecodeNextPair goes on from there, both
 * using the frames in m_pPair. If one input fails to open, the other is closed too.
 */
#include "engine/stitch/stitch_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <cmath>

#include "common/base/qiv_exception.h"
#include "common/base/text_util.h"
#include "engine/stitch/audio_sync.h"
#include "engine/stitch/movie_path.h"
#include "platform/base/win_defs.h"

namespace {

// No offset, written as 0/1: both denominators are nonzero, so that the getters hand out valid
// fractions.
void ResetOffset(StitchInput_t& input) {
    input.m_offsetFrame = 0;
    input.m_frameCount = 1;
    input.m_offsetNum = 0;
    input.m_offsetDen = 1;
}

}  // namespace

CStitchDecoder::CStitchDecoder(CDecodeMBQ* decodeQueue, CAVPacketQueue* audioQueue)
    : m_pDecodeQueue(decodeQueue), m_pAudioQueue(audioQueue) {}

CStitchDecoder::~CStitchDecoder() {
    freeInputs();
    CloseFiles();
}

bool CStitchDecoder::isValidIndex(int input) const { return input >= 0 && input < 2; }

void CStitchDecoder::freeInputs() {
    for (StitchInput_t& input : m_input) {
        input.m_pPath.clear();
        // The frame's data pointers lead into the buffer, so the frame goes first.
        input.m_pRgbFrame.reset();
        input.m_pRgbBuf.reset();
    }
}

void CStitchDecoder::CloseFiles() {
    for (StitchInput_t& input : m_input) input.m_decoder.Close();
}

bool CStitchDecoder::SetInputFiles(std::u16string_view path0, std::u16string_view path1) {
    freeInputs();
    const std::u16string_view paths[2] = {path0, path1};
    bool movie[2];
    for (int i = 0; i < 2; ++i) {
        movie[i] = IsMoviePath(paths[i]);
        m_input[i].m_pPath = std::u16string(paths[i]);
        ResetOffset(m_input[i]);
    }
    // One m_bMovies serves both inputs, so a movie cannot be paired with a still.
    if (movie[0] != movie[1]) {
        m_bMovies = 0;
        CloseFiles();
        return false;
    }
    m_bMovies = movie[0] ? 1 : 0;
    // Both are tried before either result is tested, so that the log shows each input that fails.
    const bool opened0 = setFile(0, paths[0]);
    const bool opened1 = setFile(1, paths[1]);
    if (opened0 && opened1) return true;
    CloseFiles();  // one input alone makes no pair
    return false;
}

bool CStitchDecoder::setFile(int index, std::u16string_view path) {
    try {
        if (!isValidIndex(index)) throw SetException(QIV_HERE, index);
        StitchInput_t& input = m_input[index];
        if (!input.m_decoder.Open(path, 0)) throw SetException(QIV_HERE, index);
        const int width = input.m_decoder.GetCodecContext()->width;
        const int height = input.m_decoder.GetCodecContext()->height;
        // Only square pictures are taken: 2880 x 2880 passes, 1920 x 1080 is refused although it
        // opened, hence the Close.
        if (width != height) {
            input.m_decoder.Close();
            throw SetException(QIV_HERE, width);
        }
        if (!initFrameRGB(input, width, height)) {
            input.m_decoder.Close();
            throw SetException(QIV_HERE, E_OUTOFMEMORY);
        }
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        return false;
    }
}

bool CStitchDecoder::initFrameRGB(StitchInput_t& input, int width, int height) {
    try {
        if (width < 1 || height < 1) throw SetException(QIV_HERE, width);
        // Alignment 1 means rows without padding: 1000 x 1000 pixels of 4 bytes take 4000000
        // bytes. A size too large for an int comes back negative.
        const int bytes = av_image_get_buffer_size(AV_PIX_FMT_BGRA, width, height, 1);
        if (bytes < 1) throw SetException(QIV_HERE, bytes);
        input.m_pRgbFrame = MakeFrame();
        // A plain new would throw std::bad_alloc, which the handler below does not catch.
        input.m_pRgbBuf.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
        if (!input.m_pRgbFrame || !input.m_pRgbBuf) throw SetException(QIV_HERE, E_OUTOFMEMORY);
        AVFrame* frame = input.m_pRgbFrame.get();
        frame->format = AV_PIX_FMT_BGRA;
        frame->width = width;
        frame->height = height;
        // Only sets pointers and row lengths; the memory stays with m_pRgbBuf and has to outlive
        // the frame's use.
        av_image_fill_arrays(frame->data, frame->linesize, input.m_pRgbBuf.get(), AV_PIX_FMT_BGRA, width, height, 1);
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        input.m_pRgbFrame.reset();
        input.m_pRgbBuf.reset();
        return false;
    }
}

// Each offset is a share of its movie's length, rounded up to a whole frame: 1/3 of 100 frames is
// frame 34. A denominator of 0 leaves that input's offset as it is; a numerator below 1 or a
// negative denominator resets it.
bool CStitchDecoder::SetStartOffset(const Fraction64_t& offset0, const Fraction64_t& offset1) {
    if (!m_bMovies) return true;
    const Fraction64_t* offsets[2] = {&offset0, &offset1};
    for (int i = 0; i < 2; ++i) {
        const Fraction64_t& offset = *offsets[i];
        StitchInput_t& input = m_input[i];
        if (offset.den == 0) continue;
        if (offset.num < 1 || offset.den < 0) {
            ResetOffset(input);
            continue;
        }
        const int64_t frames = input.m_decoder.GetFrameCount();
        // In doubles, as the product of two 64-bit integers could overflow.
        const double frame = std::ceil(static_cast<double>(offset.num) * static_cast<double>(frames) /
                                       static_cast<double>(offset.den));
        input.m_frameCount = frames;
        // An offset past the end leaves no frames rather than an out-of-range count.
        input.m_offsetFrame = frame >= static_cast<double>(frames) ? frames : static_cast<int64_t>(frame);
        input.m_offsetNum = offset.num;
        input.m_offsetDen = offset.den;
    }
    return true;
}

// A value other than 0 or 1 matches no input, and then neither decoder is given the audio queue.
void CStitchDecoder::SetAudioInput(int32_t input) { m_audioInput = input; }

int64_t CStitchDecoder::GetFrameCount(int input, bool excludeOffset) {
    if (!m_bMovies) return 1;
    if (!isValidIndex(input)) return 0;
    const int64_t frames = m_input[input].m_decoder.GetFrameCount();
    return excludeOffset ? frames - m_input[input].m_offsetFrame : frames;
}

// The pointer lasts until the next SetInputFiles, which replaces the string.
const char16_t* CStitchDecoder::GetPath(int input) {
    return isValidIndex(input) ? m_input[input].m_pPath.c_str() : nullptr;
}

void CStitchDecoder::GetFrameRate(Rational64_t* out, int input) {
    if (!out) return;
    *out = isValidIndex(input) ? m_input[input].m_decoder.GetFrameRatePair() : Rational64_t{0, 1};
}

int32_t CStitchDecoder::GetAudioRate(int input) {
    return isValidIndex(input) ? m_input[input].m_decoder.GetAudioRate() : 0;
}

int32_t CStitchDecoder::IsAudioStereo(int input) {
    return isValidIndex(input) ? m_input[input].m_decoder.IsAudioStereo() : 0;
}

bool CStitchDecoder::HasAudio() { return GetAudioRate(0) != 0 && GetAudioRate(1) != 0; }

bool CStitchDecoder::GetStartOffset(int input, Fraction64_t* out) {
    if (!m_bMovies || !isValidIndex(input)) return false;
    if (out) *out = {m_input[input].m_offsetNum, m_input[input].m_offsetDen};
    return true;
}

bool CStitchDecoder::GetStartOffsetFrames(int input, Fraction64_t* outFrames, Fraction64_t* outStamp) {
    if (!m_bMovies || !isValidIndex(input)) return false;
    StitchInput_t& record = m_input[input];
    if (outFrames) *outFrames = {record.m_offsetFrame, record.m_frameCount};
    if (outStamp) {
        const AVStream* stream = record.m_decoder.GetVideoStream(nullptr);
        const int64_t ticks = record.m_decoder.GetDurationTicks();
        const int64_t count = record.m_frameCount > 0 ? record.m_frameCount : 1;
        // The offset's share of the duration in ticks: frame 75 of 300 in 120000 ticks gives
        // 30000.
        const int64_t stamp = static_cast<int64_t>(static_cast<double>(record.m_offsetFrame) / count * ticks);
        *outStamp = {stamp, stream ? stream->time_base.den : 1};
    }
    return true;
}

bool CStitchDecoder::SeekFrames(double fraction, FrmHdr_t* outHeader) {
    try {
        if (!(fraction >= 0.0)) fraction = 0.0;  // NaN too
        fraction = std::min(fraction, 1.0);
        if (!m_input[0].m_decoder.GetCodecContext() || !m_input[1].m_decoder.GetCodecContext())
            throw SetException(QIV_HERE, E_POINTER);
        // The last position both movies can reach, counted from their offsets. With 280 and 250
        // frames left n is 249; a fraction of 0.5 gives 124.5, rounded up to 125, and an input
        // offset by 20 is then sought at frame 145.
        const int64_t n = std::min(GetFrameCount(0, true), GetFrameCount(1, true)) - 1;
        // Negative when an offset uses up its whole movie, leaving no pair to show.
        if (n < 0) throw SetException(QIV_HERE, n);
        const int64_t target = static_cast<int64_t>(std::ceil(static_cast<double>(n) * fraction));
        AVFrame* pair[2];
        for (int i = 0; i < 2; ++i) {
            m_pPair[i] = MakeFrame();
            if (!m_pPair[i]) throw SetException(QIV_HERE, E_OUTOFMEMORY);
            if (m_bMovies) {
                const int64_t offset = m_input[i].m_offsetFrame;
                CAVPacketQueue* sound = i == m_audioInput ? m_pAudioQueue : nullptr;
                if (!m_input[i].m_decoder.SeekExactFrame(target + offset, m_pPair[i].get(), nullptr, nullptr, sound))
                    throw SetException(QIV_HERE, i);
                m_soughtFrame[i] = target + offset;
            } else if (!readStill(i, m_pPair[i].get())) {
                throw SetException(QIV_HERE, i);
            }
            pair[i] = m_pPair[i].get();
        }
        return enQueEncodeSrc(pair, -1, outHeader);
    } catch (const CQivException& e) {
        LogException(e);
        return false;
    }
}

bool CStitchDecoder::readStill(int index, AVFrame* picture) {
    // The frame decoder cannot seek in a single picture: read it afresh from the start.
    StitchInput_t& input = m_input[index];
    if (!input.m_decoder.Open(input.m_pPath, 0)) return false;
    bool end = false;
    // Reaching the end without a picture counts as a failure.
    return input.m_decoder.ReadNextFrame(picture, nullptr, &end, nullptr) && !end;
}

// Reads on where each decoder stands and applies no start offset, so with offsets set SeekFrames
// has to place the pair first. The pair ends with the shorter input: the call then returns true
// with *outEnd at 1 and queues no pictures, so callers must look at outEnd before they use the
// header.
bool CStitchDecoder::DecodeNextPair(int32_t* outEnd, FrmHdr_t* outHeader) {
    if (outEnd) *outEnd = 0;
    if (!m_bMovies) return false;
    AVFrame* pair[2];
    int64_t stamp[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        if (!m_pPair[i]) m_pPair[i] = MakeFrame();
        if (!m_pPair[i]) return false;
        bool end = false;
        // Only the chosen input's other packets are kept (for the encoder); the other's are dropped.
        CAVPacketQueue* packets = i == m_audioInput ? m_pAudioQueue : nullptr;
        if (!m_input[i].m_decoder.ReadNextFrame(m_pPair[i].get(), &stamp[i], &end, packets)) return false;
        if (end) {
            if (outEnd) *outEnd = 1;
            return true;
        }
        pair[i] = m_pPair[i].get();
    }
    // The pair carries the time stamp of input 0 alone.
    return enQueEncodeSrc(pair, stamp[0], outHeader);
}

// Opens both files a second time with decoders of its own, so the reading positions of m_input
// stay as they are. Stills fail at the first step, since CAudioSync takes only paths ending in
// mp4.
bool CStitchDecoder::AudioSync(int64_t* outOffset) {
    try {
        CAudioSync sync;
        if (!sync.SetFile(WideToUtf8(m_input[0].m_pPath), WideToUtf8(m_input[1].m_pPath)))
            throw SetException(QIV_HERE, 0);
        if (!sync.SeekStart()) throw SetException(QIV_HERE, 1);
        const Rational64_t rates[2] = {m_input[0].m_decoder.GetFrameRate(), m_input[1].m_decoder.GetFrameRate()};
        if (!sync.Start(rates, outOffset)) throw SetException(QIV_HERE, 2);
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        return false;
    }
}
