#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/ipc/map_buf_hdr.h"
#include "platform/base/process.h"
#include "platform/base/waitable.h"
#include "platform/ipc/shared_object_refusal.h"

namespace platform {
class FileMapping;
class NamedMutex;
class NamedEvent;
}  // namespace platform

// One shared-memory ring queue of fixed-size items in one process, shared with the other program
// by name: mapping "MBQ_File_<kind>_<owner>", three named mutexes (queue info, enqueue, dequeue)
// and two named auto-reset events. Serves one producer and one consumer at a time across both
// processes; lock order is enqueue, dequeue, queue info. Any thread may call; a producer holds
// the enqueue mutex from BeginEnque to EndEnque, a consumer the dequeue mutex from BeginDeque to
// EndDeque, so every Begin must be followed by its End (also one that returned null).
//
// Dead peers: a mutex whose owner died is taken over and the queue state that owner was changing
// is repaired (logged). A producer or consumer waiting for the other side to leave a shared slot
// notices at once when that side died inside its critical section, and then gives up (null).
// Every wait for the other side (a free item, an item, a slot, a flush) also ends at once once
// that side is known to be lost, or the waiting thread is being stopped (see queue_wait_end.h).
//
// Memory: the mapping takes memory only for what is reserved (see platform::FileMapping). At
// creation that is the header; a producer reserves the item it writes in BeginEnque (the whole
// item, or what BeginEnqueSized names), so that a full /dev/shm refuses the item (null, logged)
// instead of killing a process later; ReleaseMemory gives the items' memory back while the queue
// is empty. An idle queue so holds about 1 MiB, not its full size.
class CMapBufQueImpl {
public:
    CMapBufQueImpl(const std::string& kind, uint32_t ownerId);
    virtual ~CMapBufQueImpl();
    CMapBufQueImpl(const CMapBufQueImpl&) = delete;
    CMapBufQueImpl& operator=(const CMapBufQueImpl&) = delete;

    // Creates or opens the mapping (item size x length + 16 bytes), the mutexes and the events.
    // Only once per object. False on any failure, with whatever was opened still held.
    virtual bool Create(uint32_t itemSize, int16_t queLen);
    // Re-lays the queue (flushing it) when the new layout fits this process's mapping; false when
    // it does not, or waits end before both sides and the queue's state are free.
    virtual bool Restructuring(uint32_t itemSize, int16_t queLen);
    // The item to write, or null (no mapping, full queue, already enqueuing, peer died, waits end,
    // shared memory full). The whole item is reserved.
    virtual uint8_t* BeginEnque();
    // BeginEnque for an item of which the producer writes only the first `bytes`: only those are
    // reserved (the rest of the item may read as zero).
    uint8_t* BeginEnqueSized(uint32_t bytes);
    // Ends the write; with commit false the slot is given back.
    virtual void EndEnque(bool commit);
    // The oldest item, or null (no mapping, empty, already dequeuing, its producer gave it back
    // or died). itemSize receives the item size (0 without a mapping).
    virtual uint8_t* BeginDeque(uint32_t* itemSize = nullptr);
    virtual void EndDeque();
    // Empties the queue; waits until the current producer and consumer have ended. Flushes
    // nothing when waits end (FrameQueueWaitsEnd) before they left and the queue's state is free
    // (logged).
    virtual void Flush();
    // Gives the memory of the items back to the system when the queue is empty and neither side is
    // between Begin and End; the next BeginEnque reserves again. False, changing nothing and
    // waiting for nothing, while the queue is in use. Any process may call it.
    bool ReleaseMemory();
    virtual uint32_t getItemSize();
    virtual int16_t getQueSize();
    virtual int16_t getItemNum();
    virtual bool isEmpty();
    virtual bool isFull();
    // While the queue is full (empty), pauses 33 ms, at most `count` times; true when it was
    // found not full (not empty) before that. A negative count waits without limit, but gives
    // up (false) when the peer process is known and has ended. Either gives up (false) at once
    // once waits end (FrameQueueWaitsEnd).
    virtual bool WaitEnqueReady(int count);
    virtual bool WaitDequeReady(int count);
    // Waits for a mutex or event in slices, logging each slice; WAIT_OBJECT_0 or, for a mutex
    // whose owner died, WAIT_ABANDONED (now owned).
    virtual uint32_t waitObject(platform::Waitable* object, const char* function, int line);
    virtual uint8_t* getMapBuf();
    virtual QueInfo_t getQueInfo();

    // The process on the other side, checked by unlimited waits. Defaults to the owner
    // identifier when that is not this process.
    void SetPeerProcess(platform::ProcessId peer) { m_peerPid = peer; }
    const std::string& kind() const { return m_kind; }
    // The object refused (not private to this user) when Create failed on it.
    const std::optional<platform::SharedObjectRefusal>& refusal() const { return m_refusal; }
    uint32_t ownerId() const { return m_ownerId; }

private:
    enum class Side { Producer, Consumer };
    uint8_t* beginEnque(uint64_t reserve_bytes);
    uint32_t LockInfo();
    void InfoTaken(uint32_t result);  // after the state mutex was taken: repairs what a dead owner left
    void UnlockInfo();
    uint32_t LockSide(Side side, const char* function, int line);
    uint32_t WaitUnlessWaitsEnd(platform::NamedMutex* mutex, const char* function, int line);
    bool LockSideUnlessWaitsEnd(Side side, const char* function, int line);
    bool LockBothSides(const char* function, int line);
    bool LockInfoUnlessWaitsEnd(const char* function, int line);
    bool TryLockSide(Side side);
    void RepairAfterDeadSide(Side side);
    void RepairQueInfo();
    void noteRefusal();
    void GiveBackProducerSlot();
    bool WaitSlotReleased(Side waiter, int16_t slot, const char* function, int line);
    uint8_t* ItemAt(int16_t slot) const;
    MapBufHdr_t* Header() const { return reinterpret_cast<MapBufHdr_t*>(m_pMapBuf); }
    platform::ProcessId PeerPid() const;
    uint32_t HandleValue(const void* object) const;

public:
    std::unique_ptr<platform::FileMapping> m_hFileMap;
    std::unique_ptr<platform::NamedMutex> m_hMtxQueInfo;
    std::unique_ptr<platform::NamedMutex> m_hMtxEnque;
    std::unique_ptr<platform::NamedMutex> m_hMtxDeque;
    std::unique_ptr<platform::NamedEvent> m_hEvEnque;
    std::unique_ptr<platform::NamedEvent> m_hEvDeque;
    uint8_t* m_pMapBuf = nullptr;

private:
    uint32_t m_mapSize = 0;
    QueInfo_t* m_pQueInfo = nullptr;
    uint8_t* m_pItems = nullptr;
    std::string m_kind;
    uint32_t m_ownerId;
    platform::ProcessId m_peerPid = 0;
    bool m_created = false;
    std::optional<platform::SharedObjectRefusal> m_refusal;
};
