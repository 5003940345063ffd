/*
 * Passes frame headers from producers to the presenting thread through a small array guarded by
 * one mutex. Enque and Deque change the array under the mutex and signal each other with events,
 * while blocking waits for room or headers happen with the mutex released. Closing is a handshake
 * between the destructor and the producers still waiting.
 */
#include "app/render/hdr_que.h"

#include <cstring>

#include "common/base/debug_log.h"

namespace {

constexpr uint32_t kWaitSliceMs = 5000;

FrmHdr_t EmptyHeader() {
    FrmHdr_t header;
    // FrmHdr_t has to stay trivially copyable for this memset to be valid.
    std::memset(&header, 0, sizeof(header));
    header.kind = -1;
    header.frameIndex = -1;
    return header;
}

}  // namespace

CHdrQue::CHdrQue() {
    for (FrmHdr_t& entry : m_entries) entry = EmptyHeader();
}

CHdrQue::~CHdrQue() {
    Wait(&m_hMutex, "CHdrQue::~CHdrQue", __LINE__);
    m_bClosing = true;
    // Each round wakes one producer and must release the mutex, which that producer needs to
    // leave. Taking it again afterwards makes sure the producer has let go of it before the
    // members are destroyed.
    while (m_nWaiters > 0) {
        m_hRoom.Set();
        m_hMutex.Release();
        Wait(&m_hWaiterLeft, "CHdrQue::~CHdrQue", __LINE__);
        Wait(&m_hMutex, "CHdrQue::~CHdrQue", __LINE__);
    }
    m_hMutex.Release();
}

// Returns whatever result other than a time-out ended the wait; a wait of 12 seconds logs twice.
uint32_t CHdrQue::Wait(platform::Waitable* handle, const char* function, int line) {
    for (;;) {
        const uint32_t result = handle->WaitFor(kWaitSliceMs);
        if (result != WAIT_TIMEOUT) return result;
        LogPrint(1, nullptr, 0, "[%s:%d]Waiting:0x%08X\n", function, line,
                 static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)));
    }
}

bool CHdrQue::Enque(const FrmHdr_t& header) {
    Wait(&m_hMutex, "CHdrQue::Enque", __LINE__);
    while (m_nCount >= kCapacity && !m_bClosing) {
        // Reset while still holding the mutex, so that a Deque between the release and the wait
        // cannot be missed.
        m_hRoom.ResetEvent();
        ++m_nWaiters;
        m_hMutex.Release();
        Wait(&m_hRoom, "CHdrQue::Enque", __LINE__);
        Wait(&m_hMutex, "CHdrQue::Enque", __LINE__);
        --m_nWaiters;
        // Set after the decrement and under the mutex, so the destructor reads the lowered count.
        if (m_bClosing) m_hWaiterLeft.Set();
    }
    if (m_bClosing) {
        m_hMutex.Release();
        return false;
    }
    m_entries[m_nCount++] = header;
    m_hQueued.Set();
    m_hMutex.Release();
    return true;
}

bool CHdrQue::WaitForHeader(uint32_t timeout_ms) {
    Wait(&m_hMutex, "CHdrQue::WaitForHeader", __LINE__);
    const bool queued = m_nCount > 0;
    // Reset under the mutex: an Enque after the release sets it again and is not missed.
    if (!queued) m_hQueued.ResetEvent();
    m_hMutex.Release();
    if (queued) return true;
    m_hQueued.WaitFor(timeout_ms);
    // The count decides, not the result of the wait, since a signal alone does not prove that a
    // header is still queued.
    return GetCount() > 0;
}

bool CHdrQue::Deque(FrmHdr_t* out) {
    Wait(&m_hMutex, "CHdrQue::Deque", __LINE__);
    if (m_nCount == 0) {
        m_hMutex.Release();
        return false;
    }
    if (out) *out = m_entries[0];
    for (int32_t i = 1; i < m_nCount; ++i) m_entries[i - 1] = m_entries[i];
    // Compares the count before the decrement, so room is signalled only on the step from 5 to 4.
    if (m_nCount-- == kCapacity) m_hRoom.Set();
    m_hMutex.Release();
    return true;
}

void CHdrQue::Clear() {
    Wait(&m_hMutex, "CHdrQue::Clear", __LINE__);
    const bool wasFull = m_nCount >= kCapacity;
    m_nCount = 0;
    // A producer waits only while the queue is full, so clearing a partly filled queue needs no
    // signal.
    if (wasFull) m_hRoom.Set();
    m_hMutex.Release();
}

int32_t CHdrQue::GetCount() {
    Wait(&m_hMutex, "CHdrQue::GetCount", __LINE__);
    const int32_t count = m_nCount;
    m_hMutex.Release();
    return count;
}

int32_t CHdrQue::GetWaitingProducers() {
    Wait(&m_hMutex, "CHdrQue::GetWaitingProducers", __LINE__);
    const int32_t waiters = m_nWaiters;
    m_hMutex.Release();
    return waiters;
}
