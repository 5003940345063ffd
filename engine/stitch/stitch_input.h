#pragma once
#include <cstdint>
#include <string>

#include "engine/decode/ffmpeg_handles.h"
#include "engine/decode/frame_decoder.h"

// One lens recording of a stitch pair.
struct StitchInput_t {
    std::u16string m_pPath;  // the input's path as given
    CFrameDecoder m_decoder;
    FramePtr m_pRgbFrame;     // a BGRA picture of the input's size, over m_pRgbBuf
    std::unique_ptr<uint8_t[]> m_pRgbBuf;
    int64_t m_offsetFrame = 0;  // start offset in frames (0 = none)
    int64_t m_frameCount = 1;   // the input's frame count when the offset was set (1 = none set)
    int64_t m_offsetNum = 0;    // the start offset as the fraction of the file given ({0, 1} = none)
    int64_t m_offsetDen = 1;
};
