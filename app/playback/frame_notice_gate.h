#pragma once
#include <atomic>

// Whether the control thread takes a decoded frame out of the Decode queue when the engine tells
// it one was queued. Closed from the moment a stop or a seek is asked for: the engine empties the
// Decode queue for either, so a notice still on its way names an item that is gone, and taking the
// next item instead would take the sought frame away from the seek that shows it. Opened again
// when a play is started. Written by the presentation thread, read by the control thread.
class CFrameNoticeGate {
public:
    void Close() { m_open.store(false, std::memory_order_release); }
    void Open() { m_open.store(true, std::memory_order_release); }
    bool IsOpen() const { return m_open.load(std::memory_order_acquire); }

    // The one instance of the process.
    static CFrameNoticeGate& Instance() {
        static CFrameNoticeGate gate;
        return gate;
    }

private:
    std::atomic<bool> m_open{true};
};
