#include "common/ipc/map_buf_que_impl.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "common/ipc/queue_wait_end.h"
#include "platform/base/clock.h"
#include "platform/ipc/file_mapping.h"
#include "platform/ipc/ipc_wait.h"
#include "platform/ipc/named_event.h"
#include "platform/ipc/named_mutex.h"
#include "platform/ipc/shared_object_refusal.h"

namespace {

constexpr uint32_t kPauseMs = 33;
// How long a waiter sleeps on an event before it looks at the queue state again. The event is
// only a hint: the state decides, so a wake-up lost to a reset or a flush costs at most this.
constexpr uint32_t kHintMs = 20;

std::string ObjectName(const char* prefix, const std::string& kind, uint32_t owner) {
    char name[260];
    std::snprintf(name, sizeof(name), "%s_%s_%08X", prefix, kind.c_str(), owner);
    return name;
}

}  // namespace

CMapBufQueImpl::CMapBufQueImpl(const std::string& kind, uint32_t ownerId)
    : m_kind(kind), m_ownerId(ownerId) {}

CMapBufQueImpl::~CMapBufQueImpl() = default;

uint32_t CMapBufQueImpl::HandleValue(const void* object) const {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object));
}

platform::ProcessId CMapBufQueImpl::PeerPid() const {
    if (m_peerPid != 0) return m_peerPid;
    return m_ownerId != platform::CurrentProcessId() ? m_ownerId : 0;
}

bool CMapBufQueImpl::Create(uint32_t itemSize, int16_t queLen) {
    const char* kind = m_kind.c_str();
    try {
        if (m_created) throw SetException(QIV_HERE, 0);
        m_created = true;
        LogPrint(1, nullptr, 0, "[%s:%X]itemSz:%d QueSz:%d\n", kind, m_ownerId, itemSize, queLen);
        const uint64_t mapSize = static_cast<uint64_t>(itemSize) * queLen + sizeof(MapBufHdr_t);
        if (queLen <= 0 || mapSize > UINT32_MAX) throw SetException(QIV_HERE, mapSize);
        m_mapSize = static_cast<uint32_t>(mapSize);
        LogPrint(2, nullptr, 0, "MapSz:%u\n", m_mapSize);

        // The creator writes the header before any other process can open the mapping. Only the
        // header is reserved now; each item is reserved when it is first written.
        m_hFileMap = platform::FileMapping::Create(
            ObjectName("MBQ_File", m_kind, m_ownerId), m_mapSize,
            [&](void* data, size_t) {
                auto* header = static_cast<MapBufHdr_t*>(data);
                *header = MapBufHdr_t{itemSize, queLen, 0, QueInfo_t{0, 0, -1, -1}};
            },
            sizeof(MapBufHdr_t));
        if (!m_hFileMap) {
            noteRefusal();
            throw SetException(QIV_HERE, errno);
        }
        if (const auto replaced = platform::LastSharedObjectReplacement()) {
            LogPrint(1, nullptr, 0, "[%s:%X]Replaced a damaged %s: %s\n", kind, m_ownerId, replaced->object.c_str(),
                     replaced->damage.c_str());
        }
        m_pMapBuf = static_cast<uint8_t*>(m_hFileMap->data());
        LogPrint(2, nullptr, 0, "[%s:%X]m_hFileMap:0x%08X m_pMapBuf:0x%08X\n", kind, m_ownerId,
                 HandleValue(m_hFileMap.get()), HandleValue(m_pMapBuf));
        if (m_hFileMap->AlreadyExisted()) LogPrint(1, nullptr, 0, "[%s:%X]AlreadyExist\n", kind, m_ownerId);
        m_pQueInfo = &Header()->queInfo;
        m_pItems = m_pMapBuf + sizeof(MapBufHdr_t);

        struct MutexSpec {
            const char* prefix;
            std::unique_ptr<platform::NamedMutex>* target;
        };
        for (const MutexSpec& spec : {MutexSpec{"MBQ_MtxQueInfo", &m_hMtxQueInfo},
                                      MutexSpec{"MBQ_MtxEnque", &m_hMtxEnque},
                                      MutexSpec{"MBQ_MtxDeque", &m_hMtxDeque}}) {
            *spec.target = platform::NamedMutex::Create(ObjectName(spec.prefix, m_kind, m_ownerId));
            if (!*spec.target) {
                noteRefusal();
                throw SetException(QIV_HERE, errno);
            }
            LogPrint(2, nullptr, 0, "Created(%s:%X) = 0x%08X\n", kind, m_ownerId,
                     HandleValue(spec.target->get()));
        }
        struct EventSpec {
            const char* prefix;
            std::unique_ptr<platform::NamedEvent>* target;
        };
        for (const EventSpec& spec : {EventSpec{"MBQ_EvEnque", &m_hEvEnque}, EventSpec{"MBQ_EvDeque", &m_hEvDeque}}) {
            *spec.target = platform::NamedEvent::Create(ObjectName(spec.prefix, m_kind, m_ownerId));
            if (!*spec.target) {
                noteRefusal();
                throw SetException(QIV_HERE, errno);
            }
        }
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        return false;
    }
}

// An object of the queue that is not private to this user is never used; the log says which. Kept
// before logging, as the log's own lock is a shared object too.
void CMapBufQueImpl::noteRefusal() {
    m_refusal = platform::LastSharedObjectRefusal();
    if (m_refusal) {
        LogPrint(1, nullptr, 0, "[%s:%X]Refused %s: %s\n", m_kind.c_str(), m_ownerId, m_refusal->object.c_str(),
                 m_refusal->reason.c_str());
    }
}

uint8_t* CMapBufQueImpl::ItemAt(int16_t slot) const {
    return m_pItems + static_cast<size_t>(slot) * Header()->itemSize;
}

uint32_t CMapBufQueImpl::waitObject(platform::Waitable* object, const char* function, int line) {
    for (;;) {
        const uint32_t result = object->WaitFor(platform::IpcWaitSliceMs());
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED || result == WAIT_FAILED) return result;
        LogPrint(1, function, line, "<%s:%X>Wait:0x%08X\n", m_kind.c_str(), m_ownerId,
                 HandleValue(object));
    }
}

// Takes the queue-info mutex; a state left half-changed by an owner that died is repaired.
uint32_t CMapBufQueImpl::LockInfo() {
    const uint32_t result = waitObject(m_hMtxQueInfo.get(), QIV_HERE);
    InfoTaken(result);
    return result;
}

void CMapBufQueImpl::InfoTaken(uint32_t result) {
    if (result == WAIT_ABANDONED) {
        LogPrint(1, nullptr, 0, "[%s:%X]QueInfo mutex abandoned by a dead process\n", m_kind.c_str(),
                 m_ownerId);
    }
    RepairQueInfo();
}

void CMapBufQueImpl::UnlockInfo() { m_hMtxQueInfo->Release(); }

// Any state outside the ranges the protocol keeps (a writer died mid-update, or the layout was
// changed under us) is reset to an empty queue rather than used to compute an address.
void CMapBufQueImpl::RepairQueInfo() {
    const MapBufHdr_t* header = Header();
    const QueInfo_t& q = *m_pQueInfo;
    const int16_t len = header->queLen;
    const bool layout_ok =
        len > 0 && static_cast<uint64_t>(header->itemSize) * len + sizeof(MapBufHdr_t) <= m_mapSize;
    const bool state_ok = layout_ok && q.head >= 0 && q.head < len && q.num >= 0 && q.num <= len &&
                          q.enqIdx >= -1 && q.enqIdx < len && q.deqIdx >= -1 && q.deqIdx < len;
    if (state_ok) return;
    LogPrint(1, nullptr, 0, "[%s:%X]QueInfo repaired (head:%d num:%d enq:%d deq:%d len:%d)\n",
             m_kind.c_str(), m_ownerId, q.head, q.num, q.enqIdx, q.deqIdx, len);
    *m_pQueInfo = QueInfo_t{0, 0, -1, -1};
}

// Gives the producer's slot back, as an uncommitted EndEnque does. Only the newest counted item
// can be the producer's; when a consumer has taken it already, the consumer is told to refuse it.
void CMapBufQueImpl::GiveBackProducerSlot() {
    QueInfo_t& q = *m_pQueInfo;
    const int16_t len = Header()->queLen;
    const int position = (q.enqIdx - q.head + len) % len;
    if (q.num > 0 && position == q.num - 1) {
        q.num -= 1;
    } else if (q.deqIdx == q.enqIdx) {
        Header()->reserved = 1;
    }
}

// A producer (consumer) died between Begin and End: its slot is released as End would.
void CMapBufQueImpl::RepairAfterDeadSide(Side side) {
    LockInfo();
    QueInfo_t& q = *m_pQueInfo;
    if (side == Side::Producer) {
        LogPrint(1, nullptr, 0, "[%s:%X]Producer died while enquing item %d; recovered\n",
                 m_kind.c_str(), m_ownerId, q.enqIdx);
        if (q.enqIdx >= 0) {
            GiveBackProducerSlot();
            q.enqIdx = -1;
        }
        UnlockInfo();
        m_hEvEnque->Set();
    } else {
        LogPrint(1, nullptr, 0, "[%s:%X]Consumer died while dequing item %d; recovered\n",
                 m_kind.c_str(), m_ownerId, q.deqIdx);
        q.deqIdx = -1;
        UnlockInfo();
        m_hEvDeque->Set();
    }
}

uint32_t CMapBufQueImpl::LockSide(Side side, const char* function, int line) {
    platform::NamedMutex* mutex = side == Side::Producer ? m_hMtxEnque.get() : m_hMtxDeque.get();
    const uint32_t result = waitObject(mutex, function, line);
    if (result == WAIT_ABANDONED && m_pMapBuf != nullptr && m_hMtxQueInfo) RepairAfterDeadSide(side);
    return result;
}

// Waits until the other side has left `slot`. The queue state decides; the other side's event
// only wakes us early. Each slice also tests whether the other side died inside its critical
// section (its mutex is then abandoned): the state is repaired and the wait ends. False when the
// wait ended that way or the item was given back.
bool CMapBufQueImpl::WaitSlotReleased(Side waiter, int16_t slot, const char* function, int line) {
    platform::NamedEvent* event = waiter == Side::Producer ? m_hEvDeque.get() : m_hEvEnque.get();
    platform::NamedMutex* other = waiter == Side::Producer ? m_hMtxDeque.get() : m_hMtxEnque.get();
    const Side other_side = waiter == Side::Producer ? Side::Consumer : Side::Producer;
    bool peer_died = false;
    uint64_t slice_start = platform::MonotonicMs();
    for (;;) {
        LockInfo();
        const int16_t busy = waiter == Side::Producer ? m_pQueInfo->deqIdx : m_pQueInfo->enqIdx;
        UnlockInfo();
        if (busy != slot) return !peer_died;
        if (FrameQueueWaitsEnd()) {
            LogPrint(1, function, line, "<%s:%X>Waits end (other side lost or thread stopping); item %d left\n",
                     m_kind.c_str(), m_ownerId, slot);
            return false;
        }
        event->WaitFor(kHintMs);
        // A try never blocks, so taking the other side's mutex out of order cannot deadlock; made
        // every round, it finds a side that died inside its critical section at once.
        const uint32_t probe = other->WaitFor(0);
        if (probe == WAIT_ABANDONED) {
            peer_died = true;
            RepairAfterDeadSide(other_side);
        }
        if (probe == WAIT_ABANDONED || probe == WAIT_OBJECT_0) other->Release();
        if (platform::MonotonicMs() - slice_start < platform::IpcWaitSliceMs()) continue;
        slice_start = platform::MonotonicMs();
        LogPrint(1, function, line, "<%s:%X>Wait:0x%08X\n", m_kind.c_str(), m_ownerId,
                 HandleValue(event));
    }
}

uint8_t* CMapBufQueImpl::BeginEnque() { return beginEnque(UINT64_MAX); }

uint8_t* CMapBufQueImpl::BeginEnqueSized(uint32_t bytes) { return beginEnque(bytes); }

uint8_t* CMapBufQueImpl::beginEnque(uint64_t reserve_bytes) {
    if (m_hEvEnque) m_hEvEnque->Reset();
    if (m_hMtxEnque) LockSide(Side::Producer, QIV_HERE);
    if (m_pMapBuf == nullptr || !m_hMtxQueInfo) {
        LogPrint(1, nullptr, 0, "[%s:%X]m_pMapBuf:%X m_hMtxQueInfo:%X\n", m_kind.c_str(), m_ownerId,
                 HandleValue(m_pMapBuf), HandleValue(m_hMtxQueInfo.get()));
        return nullptr;
    }
    // The slot is claimed only once no consumer reads it any more. Claiming it earlier (and
    // waiting afterwards) lets a consumer that still waits for the previous write of the same
    // slot mistake the new claim for that write and wait for ever.
    for (;;) {
        LockInfo();
        QueInfo_t& q = *m_pQueInfo;
        const int16_t len = Header()->queLen;
        if (q.enqIdx != -1) {
            UnlockInfo();
            LogPrint(1, nullptr, 0, "[%s:%X]Can't call during enquing.\n", m_kind.c_str(), m_ownerId);
            return nullptr;
        }
        if (q.num >= len) {
            UnlockInfo();
            // The normal state of a consumer that keeps up: a per-item line, not a fault.
            LogPrint(4, nullptr, 0, "[%s:%X]Queue is full.\n", m_kind.c_str(), m_ownerId);
            return nullptr;
        }
        int16_t slot = static_cast<int16_t>(q.head + q.num);
        if (slot >= len) slot = static_cast<int16_t>(slot - len);
        if (q.deqIdx != slot) {
            q.num += 1;
            q.enqIdx = slot;
            const uint32_t item_size = Header()->itemSize;
            LogPrint(4, nullptr, 0, "[%s:%X] item:%d\n", m_kind.c_str(), m_ownerId, q.num);
            UnlockInfo();
            // Reserved under the enqueue mutex, which ReleaseMemory takes too; a consumer waits
            // for this item as for any write in progress.
            uint8_t* item = ItemAt(slot);
            const int error = m_hFileMap->Reserve(static_cast<size_t>(item - m_pMapBuf), std::min<uint64_t>(reserve_bytes, item_size));
            if (error == 0) return item;
            LogPrint(1, nullptr, 0, "[%s:%X]No shared memory for item %d: %s\n", m_kind.c_str(), m_ownerId, slot,
                     std::strerror(error));
            LockInfo();
            if (m_pQueInfo->enqIdx == slot) {
                GiveBackProducerSlot();
                m_pQueInfo->enqIdx = -1;
            }
            UnlockInfo();
            m_hEvEnque->Set();
            return nullptr;
        }
        UnlockInfo();
        if (!WaitSlotReleased(Side::Producer, slot, QIV_HERE)) {
            if (FrameQueueWaitsEnd()) return nullptr;
            LogPrint(1, nullptr, 0, "[%s:%X]Consumer gone; item %d reused\n", m_kind.c_str(),
                     m_ownerId, slot);
        }
    }
}

void CMapBufQueImpl::EndEnque(bool commit) {
    if (m_pMapBuf != nullptr && m_hMtxQueInfo) {
        LockInfo();
        QueInfo_t& q = *m_pQueInfo;
        if (q.enqIdx >= 0) {
            if (!commit) GiveBackProducerSlot();
            q.enqIdx = -1;
            m_hEvEnque->Set();
        }
        UnlockInfo();
    }
    if (m_hMtxEnque) m_hMtxEnque->Release();
}

uint8_t* CMapBufQueImpl::BeginDeque(uint32_t* itemSize) {
    if (m_hEvDeque) m_hEvDeque->Reset();
    if (m_hMtxDeque) LockSide(Side::Consumer, QIV_HERE);
    if (m_pMapBuf == nullptr || !m_hMtxQueInfo) {
        LogPrint(1, nullptr, 0, "[%s:%X]m_pMapBuf:%X m_hMtxQueInfo:%X\n", m_kind.c_str(), m_ownerId,
                 HandleValue(m_pMapBuf), HandleValue(m_hMtxQueInfo.get()));
        if (itemSize != nullptr) *itemSize = 0;
        return nullptr;
    }
    LockInfo();
    if (itemSize != nullptr) *itemSize = Header()->itemSize;
    QueInfo_t& q = *m_pQueInfo;
    if (q.deqIdx != -1) {
        UnlockInfo();
        LogPrint(1, nullptr, 0, "[%s:%X]Can't call during dequing.\n", m_kind.c_str(), m_ownerId);
        return nullptr;
    }
    if (q.num <= 0) {
        UnlockInfo();
        LogPrint(1, nullptr, 0, "[%s:%X]Queue is empty.\n", m_kind.c_str(), m_ownerId);
        return nullptr;
    }
    const int16_t slot = q.head;
    q.deqIdx = slot;
    q.num -= 1;
    q.head = static_cast<int16_t>(q.head + 1 >= Header()->queLen ? 0 : q.head + 1);
    Header()->reserved = 0;
    LogPrint(4, nullptr, 0, "[%s:%X] item:%d\n", m_kind.c_str(), m_ownerId, q.num);
    UnlockInfo();

    const bool producer_alive = WaitSlotReleased(Side::Consumer, slot, QIV_HERE);
    LockInfo();
    const bool given_back = Header()->reserved != 0;
    Header()->reserved = 0;
    UnlockInfo();
    if (!producer_alive || given_back) {
        LogPrint(1, nullptr, 0, "[%s:%X]Item %d was not finished by its producer\n", m_kind.c_str(),
                 m_ownerId, slot);
        return nullptr;
    }
    return ItemAt(slot);
}

void CMapBufQueImpl::EndDeque() {
    if (m_pMapBuf != nullptr && m_hMtxQueInfo) {
        LockInfo();
        if (m_pQueInfo->deqIdx >= 0) {
            m_pQueInfo->deqIdx = -1;
            m_hEvDeque->Set();
        }
        UnlockInfo();
    }
    if (m_hMtxDeque) m_hMtxDeque->Release();
}

// Flush and Restructuring wait for both sides to leave: a side of the other program that stands
// still (a stopped process) is waited for only until waits must end.
bool CMapBufQueImpl::LockBothSides(const char* function, int line) {
    if (!LockSideUnlessWaitsEnd(Side::Producer, function, line)) return false;
    if (LockSideUnlessWaitsEnd(Side::Consumer, function, line)) return true;
    m_hMtxEnque->Release();
    return false;
}

// Takes `mutex` unless the thread's waits for the other side end first (FrameQueueWaitsEnd):
// WAIT_OBJECT_0 or WAIT_ABANDONED when taken, WAIT_FAILED when not.
uint32_t CMapBufQueImpl::WaitUnlessWaitsEnd(platform::NamedMutex* mutex, const char* function, int line) {
    uint64_t slice_start = platform::MonotonicMs();
    for (;;) {
        const uint32_t result = mutex->WaitFor(kHintMs);
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED || result == WAIT_FAILED) return result;
        if (FrameQueueWaitsEnd()) {
            LogPrint(1, function, line, "<%s:%X>Waits end (other side lost or thread stopping)\n", m_kind.c_str(),
                     m_ownerId);
            return WAIT_FAILED;
        }
        if (platform::MonotonicMs() - slice_start < platform::IpcWaitSliceMs()) continue;
        slice_start = platform::MonotonicMs();
        LogPrint(1, function, line, "<%s:%X>Wait:0x%08X\n", m_kind.c_str(), m_ownerId, HandleValue(mutex));
    }
}

bool CMapBufQueImpl::LockSideUnlessWaitsEnd(Side side, const char* function, int line) {
    platform::NamedMutex* mutex = side == Side::Producer ? m_hMtxEnque.get() : m_hMtxDeque.get();
    const uint32_t result = WaitUnlessWaitsEnd(mutex, function, line);
    if (result == WAIT_ABANDONED) RepairAfterDeadSide(side);
    return result != WAIT_FAILED;
}

// The queue's state, taken by Flush and Restructuring once both sides are theirs: the other side
// holds it only inside a step, but one that stands still there holds it for good.
bool CMapBufQueImpl::LockInfoUnlessWaitsEnd(const char* function, int line) {
    const uint32_t result = WaitUnlessWaitsEnd(m_hMtxQueInfo.get(), function, line);
    if (result == WAIT_FAILED) return false;
    InfoTaken(result);
    return true;
}

void CMapBufQueImpl::Flush() {
    if (m_pMapBuf == nullptr || !m_hMtxQueInfo || !m_hMtxEnque || !m_hMtxDeque) return;
    if (!LockBothSides(QIV_HERE)) {
        LogPrint(1, nullptr, 0, "[%s:%X]Flush given up\n", m_kind.c_str(), m_ownerId);
        return;
    }
    if (!LockInfoUnlessWaitsEnd(QIV_HERE)) {
        m_hMtxDeque->Release();
        m_hMtxEnque->Release();
        LogPrint(1, nullptr, 0, "[%s:%X]Flush given up\n", m_kind.c_str(), m_ownerId);
        return;
    }
    LogPrint(2, nullptr, 0, "[%s:%X]Flush\n", m_kind.c_str(), m_ownerId);
    m_pQueInfo->head = 0;
    m_pQueInfo->num = 0;
    UnlockInfo();
    m_hMtxDeque->Release();
    m_hMtxEnque->Release();
}

bool CMapBufQueImpl::TryLockSide(Side side) {
    platform::NamedMutex* mutex = side == Side::Producer ? m_hMtxEnque.get() : m_hMtxDeque.get();
    const uint32_t result = mutex->WaitFor(0);
    if (result == WAIT_ABANDONED) RepairAfterDeadSide(side);
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

bool CMapBufQueImpl::ReleaseMemory() {
    if (m_pMapBuf == nullptr || !m_hMtxQueInfo || !m_hMtxEnque || !m_hMtxDeque) return false;
    // A side at work means the queue is in use: it keeps its memory, and nobody waits for it.
    if (!TryLockSide(Side::Producer)) return false;
    if (!TryLockSide(Side::Consumer)) {
        m_hMtxEnque->Release();
        return false;
    }
    LockInfo();
    const QueInfo_t& q = *m_pQueInfo;
    const bool empty = q.num == 0 && q.enqIdx == -1 && q.deqIdx == -1;
    if (empty) {
        const size_t before = m_hFileMap->ReservedBytes();
        m_hFileMap->Release(sizeof(MapBufHdr_t), m_mapSize - sizeof(MapBufHdr_t));
        LogPrint(2, nullptr, 0, "[%s:%X]Memory given back: %zu of %zu bytes\n", m_kind.c_str(), m_ownerId,
                 before - m_hFileMap->ReservedBytes(), before);
    }
    UnlockInfo();
    m_hMtxDeque->Release();
    m_hMtxEnque->Release();
    return empty;
}

bool CMapBufQueImpl::Restructuring(uint32_t itemSize, int16_t queLen) {
    if (m_pMapBuf == nullptr || !m_hMtxQueInfo || !m_hMtxEnque || !m_hMtxDeque) return false;
    if (queLen <= 0 || static_cast<uint64_t>(itemSize) * queLen + sizeof(MapBufHdr_t) > m_mapSize) {
        return false;
    }
    if (!LockBothSides(QIV_HERE)) return false;
    if (!LockInfoUnlessWaitsEnd(QIV_HERE)) {
        m_hMtxDeque->Release();
        m_hMtxEnque->Release();
        return false;
    }
    *Header() = MapBufHdr_t{itemSize, queLen, 0, QueInfo_t{0, 0, -1, -1}};
    UnlockInfo();
    m_hMtxDeque->Release();
    m_hMtxEnque->Release();
    return true;
}

uint32_t CMapBufQueImpl::getItemSize() { return m_pMapBuf != nullptr ? Header()->itemSize : 0; }

int16_t CMapBufQueImpl::getQueSize() { return m_pMapBuf != nullptr ? Header()->queLen : 0; }

int16_t CMapBufQueImpl::getItemNum() {
    if (m_pMapBuf == nullptr || !m_hMtxQueInfo) return 0;
    LockInfo();
    const int16_t num = m_pQueInfo->num;
    UnlockInfo();
    return num;
}

bool CMapBufQueImpl::isEmpty() { return getItemNum() == 0; }

bool CMapBufQueImpl::isFull() { return m_pMapBuf != nullptr && getItemNum() >= getQueSize(); }

namespace {

bool WaitsEnd(const std::string& kind, uint32_t owner) {
    if (!FrameQueueWaitsEnd()) return false;
    LogPrint(1, nullptr, 0, "[%s:%X]Waits end (other side lost or thread stopping)\n", kind.c_str(), owner);
    return true;
}

// Shared loop of WaitEnqueReady and WaitDequeReady: pause while `blocked` holds, and while the
// other side is there to change it.
template <typename Blocked>
bool WaitWhileBlocked(const std::string& kind, uint32_t owner, int count, platform::ProcessId peer,
                      Blocked blocked) {
    if (count >= 0) {
        for (int pauses = 0; pauses < count; ++pauses) {
            if (!blocked()) return true;
            if (WaitsEnd(kind, owner)) return false;
            platform::SleepMs(kPauseMs);
            if ((pauses + 1) % 10 == 0) {
                LogPrint(1, nullptr, 0, "[%s:%X]Wait 33ms(%d/%d)\n", kind.c_str(), owner, pauses + 1, count);
            }
        }
        LogPrint(1, nullptr, 0, "[%s:%X]TimeOut\n", kind.c_str(), owner);
        return false;
    }
    uint32_t pauses = 0;
    uint64_t slice_start = platform::MonotonicMs();
    while (blocked()) {
        if (WaitsEnd(kind, owner)) return false;
        platform::SleepMs(kPauseMs);
        ++pauses;
        if (pauses % 10 == 0) LogPrint(1, nullptr, 0, "[%s:%X]Wait 33ms(%u)\n", kind.c_str(), owner, pauses);
        if (platform::MonotonicMs() - slice_start >= platform::IpcWaitSliceMs()) {
            slice_start = platform::MonotonicMs();
            if (peer != 0 && !platform::IsProcessAlive(peer)) {
                LogPrint(1, nullptr, 0, "[%s:%X]Peer process %u is gone\n", kind.c_str(), owner, peer);
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool CMapBufQueImpl::WaitEnqueReady(int count) {
    return WaitWhileBlocked(m_kind, m_ownerId, count, PeerPid(), [this] { return isFull(); });
}

bool CMapBufQueImpl::WaitDequeReady(int count) {
    return WaitWhileBlocked(m_kind, m_ownerId, count, PeerPid(), [this] { return isEmpty(); });
}

uint8_t* CMapBufQueImpl::getMapBuf() { return m_pMapBuf; }

QueInfo_t CMapBufQueImpl::getQueInfo() {
    if (m_pMapBuf == nullptr || !m_hMtxQueInfo) return QueInfo_t{0, 0, -1, -1};
    LockInfo();
    const QueInfo_t copy = *m_pQueInfo;
    UnlockInfo();
    return copy;
}
