#include "app/render/texture_que.h"

#include <cstring>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

using platform::gfx::Format;
using platform::gfx::TextureDesc;
using platform::gfx::Usage;

CTextureQue::CTextureQue() : m_items(static_cast<size_t>(m_nLength)) {}

CTextureQue::~CTextureQue() {
    // A producer stalled for room would hold the enqueue mutex for ever: release it first. The
    // reset count stays raised, so a late waiter gives up at once too.
    beginReset();
    Wait(&m_hEnqueMutex, QIV_HERE);
    Wait(&m_hDequeMutex, QIV_HERE);
    Wait(&m_hStateMutex, QIV_HERE);
    releaseTexturesLocked();
    m_hStateMutex.Release();
    m_hDequeMutex.Release();
    m_hEnqueMutex.Release();
}

uint32_t CTextureQue::Wait(platform::Waitable* handle, const char* function, int line) {
    for (;;) {
        const uint32_t result = handle->WaitFor(m_waitSliceMs.load());
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) return WAIT_OBJECT_0;
        LogPrint(1, function, line, "Waiting:0x%08X\n",
                 static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)));
    }
}

void CTextureQue::beginReset() {
    ++m_nResetting;
    m_hDequeued.Set();  // wakes a producer stalled for room; it sees the reset and gives up
}

void CTextureQue::endReset() { --m_nResetting; }

void CTextureQue::CancelEnqueWaits() {
    // A reset that never ends: the waits give up as they do for a re-creation.
    m_bWaitsCancelled = true;
    beginReset();
}

void CTextureQue::SetDevice(platform::gfx::Device* device) { m_pDevice = device; }

int32_t CTextureQue::GetFrameKind() {
    Wait(&m_hStateMutex, QIV_HERE);
    const int32_t kind = m_nFrameKind;
    m_hStateMutex.Release();
    return kind;
}

Size_t CTextureQue::GetTextureSize() {
    Wait(&m_hStateMutex, QIV_HERE);
    const Size_t size = m_szTexture;
    m_hStateMutex.Release();
    return size;
}

void CTextureQue::releaseTexturesLocked() {
    const int used = m_nFrameKind == FrameKind_RGBA ? 1 : (m_nFrameKind >= 1 && m_nFrameKind <= 3 ? 3 : 0);
    for (TexQueItem_t& item : m_items)
        for (int i = 0; i < used; ++i) item.textures[i].reset();
}

void CTextureQue::releaseTextures() {
    Wait(&m_hStateMutex, QIV_HERE);
    releaseTexturesLocked();
    m_hStateMutex.Release();
}

HRESULT CTextureQue::initializeLocked(int32_t frameKind, const Size_t& size) {
    m_szTexture = size;
    m_nFrameKind = frameKind;
    HRESULT hr = S_OK;
    try {
        const uint32_t width = static_cast<uint32_t>(size.width);
        const uint32_t height = static_cast<uint32_t>(size.height);
        TextureDesc planes[3];
        int count = 0;
        if (frameKind == FrameKind_RGBA) {
            planes[0] = {size.width, size.height, Format::R8G8B8A8_UNORM, Usage::Dynamic,
                         platform::gfx::BIND_SHADER_RESOURCE};
            count = 1;
        } else if (frameKind >= FrameKind_YUV420P && frameKind <= FrameKind_YUVJ422P) {
            const int32_t chromaHeight = static_cast<int32_t>(frameKind == FrameKind_YUVJ422P ? height : height >> 1);
            planes[0] = {size.width, size.height, Format::R8_UNORM, Usage::Dynamic, platform::gfx::BIND_SHADER_RESOURCE};
            planes[1] = {static_cast<int32_t>(width >> 1), chromaHeight, Format::R8_UNORM, Usage::Dynamic,
                         platform::gfx::BIND_SHADER_RESOURCE};
            planes[2] = planes[1];
            count = 3;
        }
        for (TexQueItem_t& item : m_items) {
            for (int i = 0; i < count; ++i) {
                if (!m_pDevice) throw SetException("CTextureQue::Initialize", __LINE__, E_FAIL);
                hr = m_pDevice->CreateTexture2D(planes[i], nullptr, &item.textures[i]);
                if (hr < 0 || !item.textures[i]) throw SetException("CTextureQue::Initialize", __LINE__, hr < 0 ? hr : E_FAIL);
            }
        }
        hr = S_OK;
    } catch (const CQivException& e) {
        LogException(e);
        releaseTexturesLocked();
        hr = static_cast<HRESULT>(e.value);
    }
    // Success or not, nothing that was queued is left: the producers see an empty ring.
    m_nReadIndex = 0;
    m_nCount = 0;
    m_nEnqueSlot = -1;
    m_nDequeSlot = -1;
    return hr;
}

HRESULT CTextureQue::Initialize(int32_t frameKind, const Size_t& size) {
    beginReset();
    Wait(&m_hEnqueMutex, QIV_HERE);
    Wait(&m_hDequeMutex, QIV_HERE);
    releaseTextures();
    Wait(&m_hStateMutex, QIV_HERE);
    const HRESULT hr = initializeLocked(frameKind, size);
    // Drop the wake-up left for a producer that did not stall.
    m_hEnqueued.ResetEvent();
    m_hDequeued.ResetEvent();
    endReset();
    m_hStateMutex.Release();
    m_hDequeMutex.Release();
    m_hEnqueMutex.Release();
    return hr;
}

void CTextureQue::Flush() {
    beginReset();
    Wait(&m_hEnqueMutex, QIV_HERE);
    Wait(&m_hDequeMutex, QIV_HERE);
    Wait(&m_hStateMutex, QIV_HERE);
    m_nReadIndex = 0;
    m_nCount = 0;
    m_hEnqueued.ResetEvent();
    m_hDequeued.ResetEvent();
    endReset();
    m_hStateMutex.Release();
    m_hDequeMutex.Release();
    m_hEnqueMutex.Release();
}

bool CTextureQue::SetQueSize(int32_t length) {
    if (length < 1) return false;
    beginReset();
    Wait(&m_hEnqueMutex, QIV_HERE);
    Wait(&m_hDequeMutex, QIV_HERE);
    bool changed = false;
    Wait(&m_hStateMutex, QIV_HERE);
    if (length != m_nLength) {
        releaseTexturesLocked();
        m_items = std::vector<TexQueItem_t>(static_cast<size_t>(length));
        m_nLength = length;
        if (m_nFrameKind == -1) {
            m_nReadIndex = 0;
            m_nCount = 0;
            m_nEnqueSlot = -1;
            m_nDequeSlot = -1;
        } else {
            initializeLocked(m_nFrameKind, m_szTexture);
        }
        changed = true;
    }
    m_hEnqueued.ResetEvent();
    m_hDequeued.ResetEvent();
    endReset();
    m_hStateMutex.Release();
    m_hDequeMutex.Release();
    m_hEnqueMutex.Release();
    return changed;
}

bool CTextureQue::beginEnque(TexturePtr* out[3], TexItemInfo_t** info, CEnqueStop* stop) {
    // The enqueue mutex is taken before the state mutex, the order of every other path, so that a
    // producer waiting here never holds the state mutex that the one ahead of it needs to end.
    Wait(&m_hEnqueMutex, QIV_HERE);
    Wait(&m_hStateMutex, QIV_HERE);
    bool reserved = false;
    if (m_nEnqueSlot == -1) {
        const int32_t slot = (m_nReadIndex + m_nCount) % m_nLength;
        m_nEnqueSlot = slot;
        ++m_nCount;
        TexQueItem_t& item = m_items[static_cast<size_t>(slot)];
        for (int i = 0; i < 3; ++i)
            if (out[i]) *out[i] = item.textures[i];
        if (info) *info = &item.info;
        reserved = true;
    }
    const bool full = m_nCount >= m_nLength;
    const bool collide = m_nEnqueSlot != -1 && m_nEnqueSlot == m_nDequeSlot;
    const uint32_t dequeuesSeen = m_nDequeEnds;
    m_hStateMutex.Release();

    if (reserved && (full || collide)) {
        // Wait until a dequeue has ended since the reservation. The event only wakes this loop;
        // the count decides, so a wake-up that came before the wait (or a stale one) is never lost
        // or mistaken. A stop requested once the producer is registered wakes it through the event.
        const bool registered = stop && stop->beginWait(this);
        const auto cancelled = [&] { return m_nResetting.load() > 0 || (stop && stop->IsRequested()); };
        for (;;) {
            if (cancelled()) break;
            Wait(&m_hStateMutex, QIV_HERE);
            const bool dequeued = m_nDequeEnds != dequeuesSeen;
            m_hStateMutex.Release();
            if (dequeued) break;
            Wait(&m_hDequeued, QIV_HERE);
        }
        if (registered) stop->endWait();
        if (cancelled()) {
            // The ring is being re-created or torn down, or nothing will make room any more: give
            // the item back and report no item.
            Wait(&m_hStateMutex, QIV_HERE);
            if (m_nEnqueSlot != -1 && m_nEnqueSlot != m_nDequeSlot) --m_nCount;
            if (m_nEnqueSlot != -1) {
                m_nEnqueSlot = -1;
                ++m_nEnqueEnds;
                m_hEnqueued.Set();
            }
            m_hStateMutex.Release();
            for (int i = 0; i < 3; ++i)
                if (out[i]) out[i]->reset();
            if (info) *info = nullptr;
            const char* reason = stop && stop->IsRequested() ? "the producer stops"
                                 : m_bWaitsCancelled.load()       ? "nothing empties the ring any more"
                                                                  : "the ring is being re-created";
            LogPrint(1, QIV_HERE, "enqueue cancelled: %s\n", reason);
            return false;
        }
    }
    return reserved;
}

bool CTextureQue::BeginEnque(TexturePtr* y, TexturePtr* u, TexturePtr* v, TexItemInfo_t** info, CEnqueStop* stop) {
    TexturePtr* out[3] = {y, u, v};
    return beginEnque(out, info, stop);
}

bool CTextureQue::BeginEnque(TexturePtr* rgba, TexItemInfo_t** info, CEnqueStop* stop) {
    TexturePtr* out[3] = {rgba, nullptr, nullptr};
    return beginEnque(out, info, stop);
}

void CTextureQue::EndEnque() {
    Wait(&m_hStateMutex, QIV_HERE);
    if (m_nEnqueSlot != -1) {
        m_nEnqueSlot = -1;
        ++m_nEnqueEnds;
        m_hEnqueued.Set();
    }
    m_hStateMutex.Release();
    m_hEnqueMutex.Release();
}

bool CTextureQue::beginDeque(TexturePtr* out[3], TexItemInfo_t* infoOut) {
    Wait(&m_hDequeMutex, QIV_HERE);
    Wait(&m_hStateMutex, QIV_HERE);
    bool taken = false;
    bool collide = false;
    bool full = false;
    int32_t takenSlot = -1;
    if (m_nDequeSlot == -1) {
        if (m_nCount > 0) {
            TexQueItem_t& item = m_items[static_cast<size_t>(m_nReadIndex)];
            for (int i = 0; i < 3; ++i)
                if (out[i]) *out[i] = item.textures[i];
            // Full before this item left: a one-item ring's producer is waiting for this very
            // dequeue, so waiting for its enqueue here would wait for ever.
            full = m_nCount >= m_nLength;
            m_nDequeSlot = m_nReadIndex;
            takenSlot = m_nReadIndex;
            collide = m_nReadIndex == m_nEnqueSlot;
            --m_nCount;
            m_nReadIndex = (m_nReadIndex + 1) % m_nLength;
            taken = true;
        }
    }
    const uint32_t enqueuesSeen = m_nEnqueEnds;
    m_hStateMutex.Release();
    // Wait until the producer of this item has ended its enqueue (counted, as for the producer).
    while (collide && !full) {
        Wait(&m_hStateMutex, QIV_HERE);
        const bool written = m_nEnqueEnds != enqueuesSeen;
        m_hStateMutex.Release();
        if (written) break;
        Wait(&m_hEnqueued, QIV_HERE);
    }
    // The info is copied only now that its producer has finished writing it; no producer writes
    // this item again before EndDeque.
    if (taken && infoOut) {
        const TexQueItem_t& item = m_items[static_cast<size_t>(takenSlot)];
        infoOut->frame = item.info.frame;
        std::memcpy(&infoOut->lensStats, &item.info.lensStats, sizeof(LensStats_t));
    }
    return taken;
}

bool CTextureQue::BeginDeque(TexturePtr* y, TexturePtr* u, TexturePtr* v, TexItemInfo_t* infoOut) {
    TexturePtr* out[3] = {y, u, v};
    return beginDeque(out, infoOut);
}

bool CTextureQue::BeginDeque(TexturePtr* rgba, TexItemInfo_t* infoOut) {
    TexturePtr* out[3] = {rgba, nullptr, nullptr};
    return beginDeque(out, infoOut);
}

void CTextureQue::EndDeque() {
    Wait(&m_hStateMutex, QIV_HERE);
    if (m_nDequeSlot != -1) {
        m_nDequeSlot = -1;
        ++m_nDequeEnds;
        m_hDequeued.Set();
    }
    m_hStateMutex.Release();
    m_hDequeMutex.Release();
}

bool CTextureQue::IsQueFull() {
    Wait(&m_hStateMutex, QIV_HERE);
    const bool full = m_nCount >= m_nLength;
    m_hStateMutex.Release();
    return full;
}

int32_t CTextureQue::GetQueSize() {
    Wait(&m_hStateMutex, QIV_HERE);
    const int32_t length = m_nLength;
    m_hStateMutex.Release();
    return length;
}

int32_t CTextureQue::GetItemNum() {
    Wait(&m_hStateMutex, QIV_HERE);
    const int32_t count = m_nCount;
    m_hStateMutex.Release();
    return count;
}
