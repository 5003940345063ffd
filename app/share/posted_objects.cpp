/*
 * Maps each object's address to its deleter under a mutex, so that a registered record is given
 * out or freed once.
 */
#include "app/share/posted_objects.h"

CPostedObjects::~CPostedObjects() {
    for (const auto& [object, deleter] : m_objects) deleter(object);
}

void CPostedObjects::Add(void* object, Deleter deleter) {
    if (object == nullptr) return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_objects[object] = deleter;
}

bool CPostedObjects::Take(void* object) {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_objects.erase(object) != 0;
}

bool CPostedObjects::Free(void* object) {
    Deleter deleter = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_objects.find(object);
        if (it == m_objects.end()) return false;
        deleter = it->second;
        m_objects.erase(it);
    }
    // Runs after the lock is released, so a deleter that calls back into the register cannot
    // deadlock.
    deleter(object);
    return true;
}
