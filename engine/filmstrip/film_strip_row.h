#pragma once
#include <cstdint>
#include <memory>

#include "common/ipc/cache_layout.h"
#include "engine/decode/ffmpeg_handles.h"
#include "engine/decode/frame_decoder.h"

// One film strip: the decoder of one stitch input and the state of the chunk it is decoding.
// Touched only by the film-strip thread.
struct FilmStripRow_t {
    CFrameDecoder m_decoder;
    FramePtr m_pFrame;  // the picture decoded last; null while the row has no input
    FramePtr m_pThumb;  // 120 x 120 BGRA, laid over m_pThumbBuf
    std::unique_ptr<uint8_t[]> m_pThumbBuf;  // kCacheSlotBytes (120 x 120 x 4)
    SwsContextPtr m_pScaler;  // reused while the picture's size and layout stay the same
    int32_t m_remaining = 0;  // thumbnails still to decode in the current chunk
    int32_t m_added = 0;      // thumbnails added in the current chunk
    int64_t m_nextFrame = -1;  // frame index of the next thumbnail; -1 after the file's end
    bool m_bPrevChunk = false;  // a backward chunk that stops at m_prevStop
    int64_t m_prevStop = 0;     // backward chunk: first frame index not to add
    // The codec was flushed after the row's last picture, so the decoder's position no longer
    // follows m_nextFrame: the next chunk must seek.
    bool m_bNeedSeek = false;
};
