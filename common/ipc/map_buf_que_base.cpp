/*
 * Keeps a process-wide registry of queues keyed by kind and owner, and forwards queue operations
 * to the entry's implementation. Construction finds or creates the entry and raises its user
 * count; destruction lowers the count and erases the entry at zero. Both hold one mutex, while
 * forwarded calls take no lock here.
 */
#include "common/ipc/map_buf_que_base.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace {

struct SharedQueue {
    std::unique_ptr<CMapBufQueImpl> impl;
    int users = 0;
};

std::mutex g_registry_mutex;
// The caller must hold g_registry_mutex for as long as it uses the returned map.
std::map<std::pair<std::string, uint32_t>, SharedQueue>& Registry() {
    static std::map<std::pair<std::string, uint32_t>, SharedQueue> registry;
    return registry;
}

}  // namespace

CMapBufQueBase::CMapBufQueBase(const char* kind, uint32_t ownerId, uint32_t itemSize, int16_t queLen)
    : m_kind(kind), m_ownerId(ownerId) {
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    SharedQueue& shared = Registry()[{m_kind, m_ownerId}];
    // An existing queue is joined as it stands; itemSize and queLen are then ignored.
    if (!shared.impl) {
        auto impl = std::make_unique<CMapBufQueImpl>(m_kind, m_ownerId);
        if (!impl->Create(itemSize, queLen)) {
            m_refusal = impl->refusal();
            // Leaves no entry without a queue, so a later front end tries Create again; the
            // reference shared dangles from here on.
            Registry().erase({m_kind, m_ownerId});
            return;
        }
        shared.impl = std::move(impl);
    }
    shared.users += 1;
    m_pImpl = shared.impl.get();
}

CMapBufQueBase::~CMapBufQueBase() {
    // A front end whose creation failed was not counted, so it must not lower the count of a later
    // one that succeeded.
    if (m_pImpl == nullptr) return;
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    auto found = Registry().find({m_kind, m_ownerId});
    // The queue is destroyed under the lock, so a constructor for the same key waits and then
    // creates a new one.
    if (found != Registry().end() && --found->second.users == 0) Registry().erase(found);
}

uint8_t* CMapBufQueBase::BeginEnque() { return m_pImpl ? m_pImpl->BeginEnque() : nullptr; }
uint8_t* CMapBufQueBase::BeginEnqueSized(uint32_t bytes) { return m_pImpl ? m_pImpl->BeginEnqueSized(bytes) : nullptr; }
bool CMapBufQueBase::ReleaseMemory() { return m_pImpl ? m_pImpl->ReleaseMemory() : false; }
void CMapBufQueBase::EndEnque(bool commit) {
    if (m_pImpl) m_pImpl->EndEnque(commit);
}
uint8_t* CMapBufQueBase::BeginDeque(uint32_t* itemSize) {
    if (m_pImpl) return m_pImpl->BeginDeque(itemSize);
    if (itemSize != nullptr) *itemSize = 0;
    return nullptr;
}
void CMapBufQueBase::EndDeque() {
    if (m_pImpl) m_pImpl->EndDeque();
}
void CMapBufQueBase::Flush() {
    if (m_pImpl) m_pImpl->Flush();
}
uint32_t CMapBufQueBase::getItemSize() { return m_pImpl ? m_pImpl->getItemSize() : 0; }
int16_t CMapBufQueBase::getQueSize() { return m_pImpl ? m_pImpl->getQueSize() : 0; }
int16_t CMapBufQueBase::getItemNum() { return m_pImpl ? m_pImpl->getItemNum() : 0; }
bool CMapBufQueBase::isEmpty() { return m_pImpl ? m_pImpl->isEmpty() : true; }
bool CMapBufQueBase::isFull() { return m_pImpl ? m_pImpl->isFull() : false; }
bool CMapBufQueBase::WaitEnqueReady(int count) { return m_pImpl ? m_pImpl->WaitEnqueReady(count) : false; }
bool CMapBufQueBase::WaitDequeReady(int count) { return m_pImpl ? m_pImpl->WaitDequeReady(count) : false; }
