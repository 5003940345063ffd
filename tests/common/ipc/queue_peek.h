#pragma once
// A frame queue's state as a test reads it while the other program stands still (stopped).
#include <optional>

#include "common/ipc/map_buf_hdr.h"
#include "common/ipc/map_buf_que_impl.h"
#include "platform/ipc/named_mutex.h"

namespace queue_test {

// The queue's state, read without waiting: nothing while another thread or process holds it.
// A process stopped while it held the state holds it for good; a test that stops a process checks
// with this that the stop did not come at such a moment.
inline std::optional<QueInfo_t> PeekQueInfo(CMapBufQueImpl& queue) {
    if (!queue.m_hMtxQueInfo || queue.m_pMapBuf == nullptr) return std::nullopt;
    platform::NamedMutex& info = *queue.m_hMtxQueInfo;
    const uint32_t taken = info.WaitFor(0);
    if (taken == WAIT_ABANDONED) info.Release();  // its holder died: no state to trust
    if (taken != WAIT_OBJECT_0) return std::nullopt;
    const QueInfo_t state = reinterpret_cast<const MapBufHdr_t*>(queue.m_pMapBuf)->queInfo;
    info.Release();
    return state;
}

}  // namespace queue_test
