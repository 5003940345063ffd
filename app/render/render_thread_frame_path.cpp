// The producer side of the frame hand-in: frames go from the Decode queue (or a bitmap) into the
// renderer's texture ring on the caller's thread; only the request to draw travels as a message.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "app/render/audio_sink.h"
#include "app/render/frame_bitmap.h"
#include "app/render/hdr_que.h"
#include "app/render/qiv_expander.h"
#include "app/render/render_thread.h"
#include "common/base/debug_log.h"
#include "common/base/parallel_copy.h"
#include "common/base/qiv_exception.h"
#include "platform/gfx/gfx_types.h"

namespace {

using FramePose = qivutil::ImageInfo_t::FramePose_t;

constexpr uint32_t kHeaderSize = sizeof(FrmHdr_t);
constexpr uint32_t kBytesPerSample = 2;  // the engine writes 16-bit samples

void SetPoseMatrix(const FramePose* pose, size_t entry, qivexputil::FrameInfo_t* info) {
    if (!pose || entry >= pose->matrices.size() || entry >= pose->count) return;
    std::memcpy(info->matrix.m, pose->matrices[entry].m, sizeof(info->matrix.m));
}

// The angular-rate samples of frame n: perFrameNum / perFrameDen of them from n x that count on.
void SetSamples(const FramePose* pose, int64_t n, qivexputil::FrameInfo_t* info) {
    if (!pose || !pose->highRateDual || n < 0 || n >= static_cast<int64_t>(pose->count)) return;
    const auto& axis = pose->axes[0];
    if (axis.samples.empty() || axis.perFrameDen == 0) return;
    const int64_t k = axis.perFrameNum / axis.perFrameDen;
    if (k <= 0) return;
    const int64_t first = n * k;
    const int64_t available = static_cast<int64_t>(axis.samples.size()) - first;
    const int64_t taken = std::min(k, available);
    if (taken <= 0) return;
    info->points = new qivexputil::Vector3_t[static_cast<size_t>(taken)];
    for (int64_t i = 0; i < taken; ++i) {
        const auto& s = axis.samples[static_cast<size_t>(first + i)];
        info->points[i] = {s.x, s.y, s.z};
    }
    info->numPoints = taken;
}

// Bytes of the planes of a frame of the header's kind, or 0 for a kind without planes.
uint64_t PlaneBytes(const FrmHdr_t& h, uint64_t offsets[3]) {
    const uint64_t rows = static_cast<uint64_t>(std::max(h.height, 0));
    const uint64_t p0 = static_cast<uint64_t>(std::max(h.pitch[0], 0));
    const uint64_t p1 = static_cast<uint64_t>(std::max(h.pitch[1], 0));
    const uint64_t p2 = static_cast<uint64_t>(std::max(h.pitch[2], 0));
    switch (h.kind) {
    case FrameKind_RGBA: offsets[0] = 0; return rows * p0;
    case FrameKind_YUV420P:
    case FrameKind_YUVJ420P:
    case FrameKind_YUVJ422P: {
        const uint64_t chromaRows = h.kind == FrameKind_YUVJ422P ? rows : rows / 2;
        offsets[0] = 0;
        offsets[1] = rows * p0;
        offsets[2] = offsets[1] + chromaRows * p1;
        return offsets[2] + chromaRows * p2;
    }
    default: return 0;
    }
}

struct TextureFormatNeed_t {
    bool change = false;
    TextureFormat_t format;
};

TextureFormatNeed_t FormatFor(const FrmHdr_t& h, const TextureFormatQuery_t& current) {
    TextureFormatNeed_t need;
    need.change = h.kind != current.kind;
    need.format.frameKind = h.kind;
    need.format.width = h.width;
    need.format.height = h.height;
    for (int i = 0; i < 3; ++i) need.format.pitch[i] = h.pitch[i];
    return need;
}

void SendTextureFormat(CRenderThread* thread, const TextureFormat_t& format) {
    // The render thread frees the record; a failed send leaves it with us.
    auto* record = new TextureFormat_t(format);
    if (!thread->SendMsg(RTM_SET_TEXTURE_FORMAT, reinterpret_cast<uintptr_t>(record))) delete record;
}

// The hand-in's messages go to the thread it holds: the process's may already be on its way out.
bool SendTo(CRenderThread* thread, uint32_t message, void* wParam) {
    return thread && thread->SendMsg(message, reinterpret_cast<uintptr_t>(wParam));
}

HRESULT EnquePlanes(CQivExpander* renderer, const FrmHdr_t& h, const uint8_t* base, const uint64_t offsets[3],
                    const qivexputil::FrameInfo_t& info) {
    if (h.kind == FrameKind_RGBA) return renderer->EnqueRGBAFrame(base, h.pitch[0], info);
    const uint8_t* planes[3] = {base + offsets[0], base + offsets[1], base + offsets[2]};
    if (h.kind == FrameKind_YUVJ422P) return renderer->EnqueYUV422Frame(planes, h.pitch, info);
    return renderer->EnqueYUV420Frame(planes, h.pitch, info);
}

// Copies the planes out of the queue item into this thread's staging buffer and returns it. The
// buffer is kept for the thread's next frames: a fresh one would fault in every page of a picture
// again on each frame.
const uint8_t* StagePlanes(const uint8_t* planes, uint64_t bytes) {
    thread_local std::unique_ptr<uint8_t[]> buffer;
    thread_local uint64_t capacity = 0;
    if (bytes > capacity) {
        buffer.reset();
        buffer = std::make_unique_for_overwrite<uint8_t[]>(bytes);
        capacity = bytes;
    }
    ParallelCopy(buffer.get(), planes, bytes);
    return buffer.get();
}

}  // namespace

HRESULT CRenderThread::_enqueFrame(int isFirstFrame, IAudioSink* player, const FramePose* pose, FrmHdr_t* headerOut) {
    HandIn hold;
    return enqueFrame(hold.get(), isFirstFrame, player, pose, headerOut);
}

HRESULT CRenderThread::enqueFrame(CRenderThread* thread, int isFirstFrame, IAudioSink* player, const FramePose* pose,
                                  FrmHdr_t* headerOut) {
    TextureFormatQuery_t current;
    SendTo(thread, RTM_GET_TEXTURE_FORMAT, &current);
    if (!thread) {
        LogPrint(1, "CRenderThread::_enqueFrame", __LINE__, "pRT is NULL!\n");
        return D3DERR_INVALIDCALL;
    }
    CQivExpander* renderer = thread->GetExpander();
    if (!renderer) {
        LogPrint(1, "CRenderThread::_enqueFrame", __LINE__, "Expander is NULL.\n");
        return D3DERR_INVALIDCALL;
    }
    IDecodeQueue* queue = thread->GetDecodeQueue();
    uint32_t itemSize = 0;
    const uint8_t* item = queue ? queue->BeginDeque(&itemSize) : nullptr;
    if (!item || itemSize < kHeaderSize) {
        LogPrint(1, "CRenderThread::_enqueFrame", __LINE__, "failed to deque\n");
        if (queue) queue->EndDeque();
        return D3DERR_INVALIDCALL;
    }

    FrmHdr_t header;
    std::memcpy(&header, item, kHeaderSize);
    if (headerOut) *headerOut = header;
    qivexputil::FrameInfo_t info;
    if (header.frameIndex >= 0) SetPoseMatrix(pose, static_cast<size_t>(header.frameIndex), &info);
    info.isFirstFrame = isFirstFrame;
    info.frameIndex = header.frameIndex;
    SetSamples(pose, header.frameIndex, &info);

    const uint8_t* body = item + kHeaderSize;
    const uint64_t bodySize = itemSize - kHeaderSize;
    uint64_t offsets[3] = {0, 0, 0};
    const uint64_t planeBytes = PlaneBytes(header, offsets);
    const bool hasPicture = planeBytes > 0 && header.width > 0 && header.height > 0;
    if (planeBytes > bodySize) LogPrint(1, "CRenderThread::_enqueFrame", __LINE__, "frame larger than the item\n");
    const bool fits = hasPicture && planeBytes <= bodySize;

    // The dequeue lock is held only while the item is read: the planes are copied out and the item
    // given back before the format message is sent and before the ring is asked for an item, since
    // either may wait for the render thread, and the render thread takes the same lock to flush the
    // queue. (The ring gives no way to tell beforehand whether a reservation will stall.)
    const TextureFormatNeed_t need = FormatFor(header, current);
    const uint8_t* staged = fits ? StagePlanes(body, planeBytes) : nullptr;

    // The sound's length comes from the player's channel count (the engine writes as many channels
    // as the source has), clipped to the item.
    std::vector<uint8_t> sound;
    if (player && header.audioOffset != 0 && header.audioSamples != 0) {
        const uint64_t channels = static_cast<uint64_t>(std::max(player->GetChannels(), 1));
        const uint64_t wanted = static_cast<uint64_t>(header.audioSamples) * channels * kBytesPerSample;
        if (header.audioOffset < bodySize) {
            const uint64_t length = std::min<uint64_t>(wanted, bodySize - header.audioOffset);
            sound.assign(body + header.audioOffset, body + header.audioOffset + length);
        }
    }
    queue->EndDeque();

    HRESULT hr = D3DERR_INVALIDCALL;
    if (fits) {
        if (need.change) SendTextureFormat(thread, need.format);
        hr = EnquePlanes(renderer, header, staged, offsets, info);
    }
    if (!sound.empty()) player->PushBuffer(sound.data(), static_cast<uint32_t>(sound.size()));
    thread->GetHdrQue()->Enque(header);
    return hr;
}

bool CRenderThread::EnqueAndRender(int isFirstFrame, FrmHdr_t* headerOut, const FramePose* pose) {
    HandIn hold;
    CRenderThread* thread = hold.get();
    if (enqueFrame(thread, isFirstFrame, nullptr, pose, headerOut) < 0) return false;
    thread->GetHdrQue()->Deque(nullptr);
    SendTo(thread, RTM_RENDER_NEXT_FRAME, nullptr);
    return true;
}

HRESULT CRenderThread::EnqueBitmapFrame(int isFirstFrame, IFrameBitmap* bitmap, const FramePose* pose,
                                        int64_t frameIndex, CEnqueStop* stop) {
    HRESULT hr = S_OK;
    HandIn hold;
    CRenderThread* thread = hold.get();
    CQivExpander* renderer = thread ? thread->GetExpander() : nullptr;
    try {
        if (!thread || !renderer) throw SetException("CRenderThread::EnqueBitmapFrame", __LINE__, D3DERR_INVALIDCALL);
        if (!bitmap) throw SetException("CRenderThread::EnqueBitmapFrame", __LINE__, E_INVALIDARG);
    } catch (const CQivException& e) {
        LogException(e);
        return static_cast<HRESULT>(e.value);
    }

    const int32_t width = bitmap->GetWidth();
    const int32_t height = bitmap->GetHeight();
    const uint8_t* pixels = nullptr;
    int32_t stride = 0;
    if (const int status = bitmap->LockBits(&pixels, &stride); status != 0) {
        LogPrint(1, "CRenderThread::EnqueBitmapFrame", __LINE__, "Err:%d\n", status);
        return E_FAIL;
    }

    TextureFormatQuery_t current;
    SendTo(thread, RTM_GET_TEXTURE_FORMAT, &current);
    if (current.kind != FrameKind_RGBA || current.width != width || current.height != height) {
        TextureFormat_t format;
        format.frameKind = FrameKind_RGBA;
        format.width = width;
        format.height = height;
        for (int32_t& pitch : format.pitch) pitch = stride;
        SendTextureFormat(thread, format);
    }

    qivexputil::FrameInfo_t info;
    if (pose) {
        SetPoseMatrix(pose, 0, &info);
        info.isFirstFrame = isFirstFrame;
        info.frameIndex = frameIndex;
        SetSamples(pose, frameIndex, &info);
    }
    hr = renderer->EnqueRGBAFrame(pixels, stride, info, stop);
    if (hr >= 0) {
        thread->GetHdrQue()->Deque(nullptr);
        SendTo(thread, RTM_RENDER_NEXT_FRAME, nullptr);
        hr = S_OK;
    }
    bitmap->UnlockBits();
    return hr;
}
