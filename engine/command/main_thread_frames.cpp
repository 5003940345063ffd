// The command thread's routines that put decoded frames into the shared-memory queues.
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "engine/command/engine_checks.h"
#include "engine/command/main_thread.h"
#include "engine/command/planar_item.h"
#include "engine/decode/ffmpeg_handles.h"

namespace {

// At four bytes a pixel the largest first frame takes 7360 * 3680 * 4 = 108,339,200 bytes besides
// its header. Raising either bound needs a first-frame item that large, or decode1stFrame refuses
// the picture.
constexpr int kMaxFirstFrameWidth = 7360;
constexpr int kMaxFirstFrameHeight = 3680;
constexpr size_t kHeaderBytes = sizeof(FrmHdr_t);

// Fits a picture into 7360 x 3680 keeping its shape; pictures that fit keep their size.
void FitFirstFrame(int width, int height, int* outWidth, int* outHeight) {
    // Nothing is enlarged. Beyond the bounds, 8192 x 4096 becomes 7360 x 3680, and 4000 x 8000 is
    // held by its height and becomes 1840 x 3680. Divisions round down, so a very thin strip could
    // reach 0 and is raised to 1.
    if (width <= kMaxFirstFrameWidth && height <= kMaxFirstFrameHeight) {
        *outWidth = width;
        *outHeight = height;
        return;
    }
    // Scale by whichever bound is tighter, so that a landscape picture taller than 3680 lines at
    // 7360 pixels wide also fits the item.
    if (static_cast<int64_t>(width) * kMaxFirstFrameHeight >= static_cast<int64_t>(height) * kMaxFirstFrameWidth) {
        *outWidth = kMaxFirstFrameWidth;
        *outHeight = static_cast<int>(static_cast<int64_t>(height) * kMaxFirstFrameWidth / width);
    } else {
        *outHeight = kMaxFirstFrameHeight;
        *outWidth = static_cast<int>(static_cast<int64_t>(width) * kMaxFirstFrameHeight / height);
    }
    *outWidth = std::max(*outWidth, 1);
    *outHeight = std::max(*outHeight, 1);
}

}  // namespace

// Seeks to one exact frame and queues it alone, dropping whatever was queued before. The out
// parameters may be null and are written only on success.
bool CMainThread::decodeFrame(int64_t index, FramePts_t* outTime, int64_t* outTime100ns, FrmHdr_t* outHeader) {
    // True from BeginEnque until its EndEnque, so that the catch block closes an item exactly when
    // one was begun.
    bool in_item = false;
    try {
        m_pDecodeQue->Flush();
        m_currentFrameIndex = index;
        FramePtr frame = MakeFrame();
        CheckTrue64(QIV_HERE, frame != nullptr);
        FramePts_t time;
        int64_t time_100ns = 0;
        CheckTrue(QIV_HERE, m_pPlayDecoder->SeekExactFrame(index, frame.get(), &time_100ns, &time));
        int chroma_lines = 0;
        const int32_t kind = QueueKindOf(frame.get(), &chroma_lines);
        CheckTrue(QIV_HERE, kind != 0);
        // FFmpeg gives a missing plane a line size of 0 and a bottom-up picture a negative one;
        // neither can be copied as a planar item.
        for (int plane = 0; plane < 3; ++plane) CheckTrue(QIV_HERE, frame->linesize[plane] > 0);

        const size_t needed = PlanarItemBytes(*frame, chroma_lines);

        const uint32_t item_size = m_pDecodeQue->getItemSize();
        uint8_t* item = m_pDecodeQue->BeginEnque();
        in_item = true;
        CheckTrue64(QIV_HERE, item != nullptr);
        // A picture too large for the item throws before a byte is written, and the catch block
        // ends the item uncommitted.
        CheckTrue(QIV_HERE, needed <= item_size);

        const FrmHdr_t header = WritePlanarItem(item, *frame, kind, chroma_lines, index, time_100ns);
        m_pDecodeQue->EndEnque(true);
        in_item = false;
        if (outHeader) *outHeader = header;
        if (outTime) *outTime = time;
        if (outTime100ns) *outTime100ns = time_100ns;
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        if (in_item) m_pDecodeQue->EndEnque(false);
        return false;
    }
}

// Judges by the stream's parameters alone, before a picture is decoded. A file without a video
// stream does not fit.
bool CMainThread::fitsDecodeItem(CFrameDecoder& decoder) {
    const AVStream* stream = decoder.GetVideoStream(nullptr);
    if (!stream) return false;
    const AVCodecParameters* parameters = stream->codecpar;
    // The descriptor is null for an unknown pixel format, which is then measured with half-height
    // chroma. log2_chroma_h is 1 for 4:2:0 and 0 for 4:2:2.
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(parameters->format));
    // 4:2:2 pictures are sought with chroma planes of full height.
    const bool full_chroma = layout != nullptr && layout->log2_chroma_h == 0;
    const size_t needed = PlanarItemBytesFor(parameters->width, parameters->height, full_chroma);
    const uint32_t room = m_pDecodeQue->getItemSize();
    if (needed <= room) return true;
    LogPrint(1, QIV_HERE, "%dx%d pictures need %zu bytes, a Decode item holds %u: the movie is not opened\n",
             parameters->width, parameters->height, needed, room);
    return false;
}

// Returns 0 for a queued frame, -2 when no item is free, -3 when the decoder gives no frame, -4
// for a kind outside 0..3 and -5 at the end of the play range. The playback handlers choose their
// next step by these codes.
int32_t CMainThread::decodeNextFrame(FrmHdr_t* outHeader) {
    const uint32_t item_size = m_pDecodeQue->getItemSize();
    uint8_t* item = m_pDecodeQue->BeginEnque();
    if (item == nullptr) {
        // BeginEnque is paired with EndEnque even when it gave no item. This return leaves
        // outHeader untouched.
        m_pDecodeQue->EndEnque(false);
        return -2;
    }
    FrmHdr_t header{};
    int32_t result = -3;
    bool good_frame = false;
    PlayFrameInfo_t info;
    // The decoder is handed the item's room after the header for the picture and its sound
    // together: nothing is ever written past the item.
    if (item_size > kHeaderBytes && m_pPlayDecoder->NextFrame(item + kHeaderBytes, item_size - kHeaderBytes, &info)) {
        m_currentFrameIndex = info.frameIndex;
        if (info.kind >= 0 && info.kind <= 3) {
            header.kind = info.kind;
            header.width = info.width;
            header.height = info.height;
            for (int plane = 0; plane < 3; ++plane) header.pitch[plane] = info.pitch[plane];
            header.frameIndex = info.frameIndex;
            header.time = info.time100ns;
            header.audioTime = info.audioTime100ns;
            header.audioOffset = info.audioOffset;
            header.audioSamples = info.audioSamples;
            result = 0;
            good_frame = true;
        } else {
            result = -4;
        }
    }
    // The end frame itself is still shown: with m_endIndex 100, frame 99 gives 0 and frame 100 is
    // queued and gives -5. An open end is -1 and never matches.
    if (result != -4 && m_endIndex > 0 && m_currentFrameIndex >= m_endIndex) result = -5;
    // -5 can also replace a -3 when the position was already at the end, so good_frame decides
    // whether the item holds a picture.
    const bool commit = good_frame && (result == 0 || result == -5);
    std::memcpy(item, &header, kHeaderBytes);
    m_pDecodeQue->EndEnque(commit);
    // Without a good frame this header is all zeros; onPlayStart relies on its width of 0.
    if (outHeader) *outHeader = header;
    return result;
}

// Works with a decoder of its own, so the playback decoder and m_currentFrameIndex keep their
// position.
bool CMainThread::decode1stFrame(const std::string& path, FrmHdr_t* outHeader) {
    CFrameDecoder decoder;
    bool in_item = false;
    bool result = false;
    try {
        CheckTrue(QIV_HERE, !path.empty());
        CheckTrue(QIV_HERE, decoder.Open(path, 0));
        // A JPEG skips the Decode item's size test, since here its picture is scaled to fit the
        // first-frame queue.
        CheckTrue(QIV_HERE, decoder.IsJpeg() || fitsDecodeItem(decoder));
        FramePtr frame = MakeFrame();
        CheckTrue64(QIV_HERE, frame != nullptr);
        bool end = false;
        int64_t packet_pts = 0;
        CheckTrue(QIV_HERE, decoder.ReadNextFrame(frame.get(), &packet_pts, &end, nullptr));
        CheckTrue(QIV_HERE, !end && frame->width > 0 && frame->height > 0);

        int width = 0;
        int height = 0;
        FitFirstFrame(frame->width, frame->height, &width, &height);
        // BGRA rows are packed without padding: 7360 pixels give a pitch of 29440 bytes.
        const int pitch = width * 4;
        SwsContextPtr scaler(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                            width, height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr));
        CheckTrue64(QIV_HERE, scaler != nullptr);
        // Tested before the item is begun, because sws_scale writes pitch * height bytes without
        // knowing the item's size.
        CheckTrue(QIV_HERE, kHeaderBytes + static_cast<size_t>(pitch) * height <= m_p1stFrameQue->getItemSize());

        // Only the picture's bytes are reserved: the item is sized for the largest first frame.
        uint8_t* item = m_p1stFrameQue->BeginEnqueSized(static_cast<uint32_t>(kHeaderBytes + static_cast<size_t>(pitch) * height));
        in_item = true;
        CheckTrue64(QIV_HERE, item != nullptr);
        uint8_t* destination[4] = {item + kHeaderBytes, nullptr, nullptr, nullptr};
        const int destination_pitch[4] = {pitch, 0, 0, 0};
        const int rows = sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, destination,
                                   destination_pitch);
        CheckTrue(QIV_HERE, rows > 0);
        FrmHdr_t header{};
        // Kind -1 marks the BGRA picture apart from the planar kinds 0..3. The fields not set
        // here, sound included, stay zero.
        header.kind = -1;
        header.width = width;
        header.height = height;
        header.pitch[0] = pitch;
        header.frameIndex = -1;
        std::memcpy(item, &header, kHeaderBytes);
        m_p1stFrameQue->EndEnque(true);
        in_item = false;
        if (outHeader) *outHeader = header;
        result = true;
    } catch (const CQivException& e) {
        LogException(e);
        if (in_item) m_p1stFrameQue->EndEnque(false);
    }
    // Reached after success and after a caught failure alike, as the catch block does not return.
    decoder.Close();
    return result;
}
