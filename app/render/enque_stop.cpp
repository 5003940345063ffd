#include "app/render/enque_stop.h"

#include "app/render/texture_que.h"

void CEnqueStop::Request() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bRequested = true;
    // The ring stays while its producer is registered: the producer holds its enqueue lock.
    if (m_pWaitingIn) m_pWaitingIn->wakeProducer();
}

bool CEnqueStop::beginWait(CTextureQue* ring) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bRequested.load()) return false;
    m_pWaitingIn = ring;
    return true;
}

void CEnqueStop::endWait() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_pWaitingIn = nullptr;
}
