#include "app/playback/thumb_thread.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/pipe/exit_deadline.h"
#include "app/pipe/reply_decoder.h"
#include "common/base/debug_log.h"
#include "common/base/path_util.h"
#include "common/ipc/frm_hdr.h"
#include "platform/base/process.h"
#include "platform/base/regular_file.h"
#include "platform/image/jpeg_decoder.h"
#include "ui/ui_draw.h"

namespace {

bool EqualsNoCase(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// A photo above this many pixels gets no thumbnail: far larger than any camera's, and a forged
// header must not make the worker claim gigabytes.
constexpr uint64_t kMaxPhotoPixels = uint64_t{1} << 26;

// A JPEG file decoded into a 32-bit picture at about the size it is fitted into (libjpeg's
// scaled decoding); empty when it cannot be read or decoded. `damagedData` tells a picture whose
// header was sound and within the limit but whose data could not be decoded whole (a photo cut
// short), which is worth handing to the engine.
CImage DecodeJpegFile(const std::string& path, const Size& fit, bool* damagedData) {
    *damagedData = false;
    CImage picture;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(platform::OpenRegularFileStream(path), &std::fclose);
    if (!file) return picture;
    std::vector<uint8_t> data;
    uint8_t chunk[65536];
    while (const size_t got = std::fread(chunk, 1, sizeof chunk, file.get())) data.insert(data.end(), chunk, chunk + got);
    if (std::ferror(file.get())) return picture;
    platform::DecodedImage decoded;
    std::string error;
    if (!platform::CJpegDecoder::Decode(data, decoded, platform::JpegDecodeLimits{kMaxPhotoPixels, fit.cx, fit.cy}, &error)) {
        *damagedData = error.starts_with("JPEG data:");
        return CImage();
    }
    if (!picture.Create(decoded.width, decoded.height, 32)) return CImage();
    for (int y = 0; y < decoded.height; ++y)
        std::memcpy(picture.Bits() + static_cast<size_t>(y) * picture.Pitch(), &decoded.pixels[static_cast<size_t>(y) * decoded.width * 4],
                    static_cast<size_t>(decoded.width) * 4);
    return picture;
}

}  // namespace

CThumbThread::CThumbThread()
    : CThreadBase("ThumbThread"),
      m_que(static_cast<uint32_t>(platform::CurrentProcessId())),
      m_accessor("ThumbThread", &CThumbThread::_pipeReplyCBR, this) {}

CThumbThread::~CThumbThread() { Stop(); }

bool CThumbThread::RequestThumbnail(const std::string& path, int index, const Size* size, ThumbReadyCB_t callback, void* context) {
    if (!callback) return false;
    auto* request = new ThumbRequest_t;
    request->path = path;
    request->index = request->index2 = index;
    request->width = size ? size->cx : 0;
    request->height = size ? size->cy : 0;
    request->callback = callback;
    request->context = context;
    if (PostMsg(THUMB_REQUEST, reinterpret_cast<uintptr_t>(request))) return true;
    delete request;
    return false;
}

uint32_t CThumbThread::threadProc(void*) {
    for (;;) {
        uint32_t message = 0;
        uintptr_t wParam = 0, lParam = 0;
        if (!GetMsg(&message, &wParam, &lParam)) break;
        if (message == WM_QUIT) {
            platform::SignalMessageEvent(lParam);
            break;
        }
        if (message == THUMB_REQUEST) makeThumbnail(reinterpret_cast<ThumbRequest_t*>(wParam));
        platform::SignalMessageEvent(lParam);
    }
    return 0;
}

CImage CThumbThread::firstFrame(const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(m_imageMutex);
        m_firstFrame = CImage();
    }
    m_frameEvent.ResetEvent();
    if (!m_accessor.Get1stFrame(path)) return CImage();
    // At the program's end an engine that does not answer (stopped) holds the worker, and the
    // browser that stops it, no longer than the exit deadline.
    if (CExitDeadline::WaitFor(m_frameEvent, m_nFrameWaitMs) != WAIT_OBJECT_0) {
        LogPrint(1, "CThumbThread::makeThumbnail", __LINE__, "no first frame for %s\n", path.c_str());
        return CImage();
    }
    std::lock_guard<std::mutex> lock(m_imageMutex);
    CImage frame = std::move(m_firstFrame);
    m_firstFrame = CImage();
    return frame;
}

void CThumbThread::makeThumbnail(ThumbRequest_t* request) {
    std::unique_ptr<ThumbRequest_t> owned(request);
    if (!owned) return;
    std::unique_ptr<CImage> thumbnail;
    const Size size{owned->width, owned->height};
    const std::optional<PathParts> parts = SplitPathExt(owned->path);
    if (parts && parts->extension) {
        CImage picture;
        if (EqualsNoCase(*parts->extension, "mp4")) picture = firstFrame(owned->path);
        else if (EqualsNoCase(*parts->extension, "jpg")) {
            bool damagedData = false;
            picture = DecodeJpegFile(owned->path, size, &damagedData);
            // A photo cut short is refused here but shown by the viewer: the engine gives the
            // part that decodes. A forged or oversized header is not passed on.
            if (picture.IsNull() && damagedData) picture = firstFrame(owned->path);
        }
        if (!picture.IsNull()) thumbnail = ScaleImageToFit(picture, size);
    }
    auto* record = new reviewfileinfo::FileInfo_t;
    record->path = record->name = record->scnPath = record->thmPath = owned->path;
    record->dcfIndex = record->index = owned->index;
    record->width = owned->width;
    record->height = owned->height;
    owned->callback(record, thumbnail.release(), owned->context);
}

int CThumbThread::_pipeReplyCBR(int replyMsg, void* object, void* context) {
    if (replyMsg != CPipeAccessor::RM_GET_1ST_FRAME || !context) return 0;
    static_cast<CThumbThread*>(context)->onGet1stFrame(ReplyObjectValue(object) != 0);
    return 1;
}

void CThumbThread::onGet1stFrame(bool) {
    // The engine's result is not trusted on its own: the queue says whether a frame is there.
    uint32_t itemSize = 0;
    const uint8_t* item = m_que.BeginDeque(&itemSize);
    if (item) {
        FrmHdr_t header;
        std::memcpy(&header, item, sizeof(header));
        const uint64_t bytes = static_cast<uint64_t>(header.pitch[0]) * static_cast<uint64_t>(std::max(header.height, 0));
        CImage frame;
        // A header that does not describe a 32-bit picture inside the item is refused.
        if (header.width > 0 && header.height > 0 && header.pitch[0] >= header.width * 4 &&
            sizeof(FrmHdr_t) + bytes <= itemSize && frame.Create(header.width, header.height, 32)) {
            const uint8_t* pixels = item + sizeof(FrmHdr_t);
            for (int32_t y = 0; y < header.height; ++y)
                std::memcpy(frame.Bits() + static_cast<size_t>(y) * frame.Pitch(), pixels + static_cast<size_t>(y) * header.pitch[0],
                            static_cast<size_t>(header.width) * 4);
            // The engine's pictures carry no alpha; the thumbnail is opaque.
            for (int32_t y = 0; y < header.height; ++y)
                for (int32_t x = 0; x < header.width; ++x) frame.Bits()[static_cast<size_t>(y) * frame.Pitch() + x * 4 + 3] = 0xFF;
            std::lock_guard<std::mutex> lock(m_imageMutex);
            m_firstFrame = std::move(frame);
        }
    } else {
        LogPrint(1, "CThumbThread::onGet1stFrame", __LINE__, "failed to deque\n");
    }
    m_que.EndDeque();
    m_frameEvent.Set();
}
