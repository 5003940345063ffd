#pragma once
#include <cstdint>
#include <string>

#include "engine/decode/ffmpeg_handles.h"
#include "engine/decode/picture_scaler.h"

struct AVFormatContext;
struct AVStream;

// The pictures of a join whose inputs cannot all be copied: every input's shown pictures are
// decoded and encoded again into the output's video stream, as exports encode (H.264 at 8 bits per
// pixel and second, a key frame every 15 pictures, YUV 4:2:0 limited range), at the first input's
// size and in its time base; pictures an input hides (its edit list) are not shown. Errors throw
// the error record: kJoinInputUnreadable (the current input's pictures cannot be decoded),
// kJoinFailed (the encoder fails) or kJoinWriteFailed (the output cannot be written). One joining
// thread.
class CJoinVideoEncoder {
public:
    CJoinVideoEncoder() = default;
    CJoinVideoEncoder(const CJoinVideoEncoder&) = delete;
    CJoinVideoEncoder& operator=(const CJoinVideoEncoder&) = delete;

    // Adds the encoded video stream to `output` (before its header) for pictures like those of
    // `first`, the first input's video stream, at `rateNum`/`rateDen` frames per second. False
    // (logged) when no encoder opens.
    bool AddStream(AVFormatContext* output, const AVStream* first, int32_t rateNum, int32_t rateDen);

    // Opens a decoder for the next input's video stream `input` (at `path`, for the log); its
    // packets arrive with stamps in the output stream's time base, shifted into the join, and its
    // pictures are shown from `shownFrom` on.
    void BeginInput(const AVStream* input, const std::string& path, int64_t shownFrom);
    // Decodes one packet of the input and encodes the pictures it gives.
    void Decode(const AVPacket* packet);
    // Encodes the pictures the input's decoder still holds.
    void EndInput();
    // Writes what the encoder still holds; call before the trailer.
    void Finish();

private:
    void takeFrames();
    void encode(AVFrame* frame);

    AVFormatContext* m_output = nullptr;
    int m_streamIndex = -1;
    CodecContextPtr m_encoder;
    CodecContextPtr m_decoder;
    FramePtr m_decoded;
    FramePtr m_converted;
    PacketPtr m_packet;
    CPictureScaler m_scaler;
    std::string m_path;
    int64_t m_shownFrom = 0;
    int64_t m_lastPts = INT64_MIN;  // of the last picture encoded, in the encoder's time base
};
