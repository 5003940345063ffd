#pragma once
#include <atomic>
#include <mutex>

class CTextureQue;

// A frame producer's stop as the texture ring sees it. Once Request has been called, an enqueue
// given this object that finds the ring full gives its item back and reports none instead of
// waiting for room, and one already waiting is woken to do so; an enqueue that finds room is not
// affected. Request may come from any thread, once or more; the object must outlive every enqueue
// given it.
class CEnqueStop {
public:
    CEnqueStop() = default;
    CEnqueStop(const CEnqueStop&) = delete;
    CEnqueStop& operator=(const CEnqueStop&) = delete;

    void Request();
    bool IsRequested() const { return m_bRequested.load(); }

private:
    friend class CTextureQue;
    // The ring calls these around its wait for room. beginWait is false (nothing registered) once
    // a stop was requested.
    bool beginWait(CTextureQue* ring);
    void endWait();

    std::mutex m_lock;  // guards m_pWaitingIn, and orders Request against beginWait
    std::atomic<bool> m_bRequested{false};
    CTextureQue* m_pWaitingIn = nullptr;
};
