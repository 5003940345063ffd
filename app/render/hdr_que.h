#pragma once
#include <cstdint>

#include "common/ipc/frm_hdr.h"
#include "platform/base/event.h"
#include "platform/base/recursive_mutex.h"
#include "platform/base/win_defs.h"

// The headers of the frames that wait in the renderer's texture ring, oldest first, at most five,
// for the thread that times their presentation. Producers append (Enque) and wait while five are
// queued; the presentation takes the oldest (Deque).
//
// Threads: any thread may call any operation. Waits have no time-out and log
// "[%s:%d]Waiting:0x%08X\n" after every 5000 ms slice. Clear and the destructor wake a producer that
// waits for room; once the destructor has begun no new header is accepted.
class CHdrQue {
public:
    static constexpr int32_t kCapacity = 5;

    CHdrQue();
    // Wakes a waiting producer (its Enque answers false) and waits until it has left.
    virtual ~CHdrQue();
    CHdrQue(const CHdrQue&) = delete;
    CHdrQue& operator=(const CHdrQue&) = delete;

    // Waits for the handle (mutex or event) in slices, logging each slice that ends without it; never
    // gives up.
    virtual uint32_t Wait(platform::Waitable* handle, const char* function, int line);

    // Appends a copy of the header, first waiting while the queue is full. False when the queue is
    // being destroyed.
    bool Enque(const FrmHdr_t& header);
    // Takes the oldest header into out (when given). False when the queue is empty.
    bool Deque(FrmHdr_t* out);
    // Waits up to timeout_ms for a header to be queued; true as soon as one is (at once when the
    // queue holds one already). For the one thread that takes the headers.
    bool WaitForHeader(uint32_t timeout_ms);
    // Drops every header and wakes a producer that waits for room.
    void Clear();
    int32_t GetCount();
    // Producers now waiting for room.
    int32_t GetWaitingProducers();

private:
    FrmHdr_t m_entries[kCapacity];
    int32_t m_nCount = 0;
    platform::RecursiveMutex m_hMutex;
    platform::Event m_hRoom{platform::Event::Reset::Auto, false};
    platform::Event m_hQueued{platform::Event::Reset::Auto, false};  // set by every Enque
    bool m_bClosing = false;
    int32_t m_nWaiters = 0;
    platform::Event m_hWaiterLeft{platform::Event::Reset::Auto, false};
};
