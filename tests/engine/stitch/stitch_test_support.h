#pragma once
// The stitch decoder with its Decode queue, made as the main program makes the queue (owner: this
// process), and the reference pictures of the ffmpeg tool.
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/base/text_util.h"
#include "common/ipc/decode_mbq.h"
#include "common/ipc/frm_hdr.h"
#include "engine/decode/av_packet_queue.h"
#include "engine/stitch/stitch_decoder.h"
#include "tests/engine/test_media.h"

namespace stitchtest {

struct Item {
    FrmHdr_t header{};
    std::vector<uint8_t> planes;  // everything after the header that the header describes
};

class StitchSession {
public:
    StitchSession() : queue_(static_cast<uint32_t>(getpid())), decoder_(&queue_, &audio_) { queue_.Flush(); }
    ~StitchSession() { queue_.Flush(); }

    bool Open(const std::string& path0, const std::string& path1) {
        return decoder_.SetInputFiles(Utf8ToWide(path0), Utf8ToWide(path1));
    }
    // Takes the oldest item out of the queue; false when there is none.
    bool Take(Item* out) {
        if (queue_.isEmpty()) return false;
        uint32_t size = 0;
        const uint8_t* item = queue_.BeginDeque(&size);
        if (!item) return false;
        std::memcpy(&out->header, item, sizeof(FrmHdr_t));
        const FrmHdr_t& h = out->header;
        const size_t chroma_rows = h.kind == 3 ? h.height : h.height / 2;
        const size_t bytes = static_cast<size_t>(h.pitch[0]) * h.height + (h.pitch[1] + h.pitch[2]) * chroma_rows;
        if (sizeof(FrmHdr_t) + bytes <= size) out->planes.assign(item + sizeof(FrmHdr_t), item + sizeof(FrmHdr_t) + bytes);
        queue_.EndDeque();
        return true;
    }

    CStitchDecoder& decoder() { return decoder_; }
    CDecodeMBQ& queue() { return queue_; }
    CAVPacketQueue& audio() { return audio_; }

private:
    CDecodeMBQ queue_;
    CAVPacketQueue audio_{64, 64};
    CStitchDecoder decoder_;
};

// Tight planes of one picture: the Y plane (w x h), then two chroma planes (w/2 x chroma rows).
struct Planes {
    int width = 0, height = 0, chroma_rows = 0;
    std::vector<uint8_t> bytes;
    const uint8_t* Row(int plane, int y) const {
        const size_t chroma = static_cast<size_t>(width / 2) * chroma_rows;
        const size_t start = plane == 0 ? 0 : static_cast<size_t>(width) * height + (plane - 1) * chroma;
        return bytes.data() + start + static_cast<size_t>(y) * (plane == 0 ? width : width / 2);
    }
};

// Frame n of a file as the ffmpeg tool decodes it, optionally scaled, in `pix_fmt`.
inline Planes Reference(const std::string& path, int64_t n, int size, const std::string& pix_fmt) {
    Planes planes;
    planes.width = size;
    planes.height = size;
    planes.chroma_rows = pix_fmt == "yuvj422p" || pix_fmt == "yuv422p" ? size : size / 2;
    planes.bytes = test_media::RunBytes("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v:0 -vf 'select=eq(n\\," +
                                        std::to_string(n) + "),scale=" + std::to_string(size) + ":" +
                                        std::to_string(size) + "' -fps_mode passthrough -frames:v 1 -f rawvideo "
                                        "-pix_fmt " + pix_fmt + " -");
    return planes;
}

// Mean absolute difference between the item's half (0 left, 1 right) and a reference picture.
inline double HalfDifference(const Item& item, int half, const Planes& reference) {
    const int w = item.header.width / 2;
    const int h = item.header.height;
    const int chroma_rows = item.header.kind == 3 ? h : h / 2;
    if (reference.width != w || reference.chroma_rows != chroma_rows || item.planes.empty()) return 1e9;
    if (reference.bytes.size() < static_cast<size_t>(w) * h + static_cast<size_t>(w) * chroma_rows) return 1e9;
    double sum = 0;
    size_t count = 0;
    const uint8_t* plane_start = item.planes.data();
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? h : chroma_rows;
        const int row_bytes = plane == 0 ? w : w / 2;
        const int pitch = item.header.pitch[plane];
        for (int y = 0; y < rows; ++y) {
            const uint8_t* mine = plane_start + static_cast<size_t>(y) * pitch + half * row_bytes;
            const uint8_t* theirs = reference.Row(plane, y);
            for (int x = 0; x < row_bytes; ++x) sum += std::abs(int(mine[x]) - int(theirs[x]));
            count += row_bytes;
        }
        plane_start += static_cast<size_t>(pitch) * rows;
    }
    return sum / static_cast<double>(count);
}

}  // namespace stitchtest
