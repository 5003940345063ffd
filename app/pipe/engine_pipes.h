#pragma once
#include <mutex>

#include "common/ipc/pipe_client.h"

// The main program's pipe pair to the engine, with the side-wise closing that its two threads
// need: the "Pipe" writer owns the write side, the "PipeReader" thread the read side, so neither
// closes a stream the other may be blocked in.
class CEnginePipes : public CPipeClient {
public:
    // Both sides are open (CPipeClient::Connect reports success even when they are not).
    bool IsConnected() const { return m_hRead != nullptr && m_hWrite != nullptr; }
    bool IsWriteOpen() const { return m_hWrite != nullptr; }

    // Closes the write side; the engine's read then ends and it closes its end, which in turn
    // ends a read blocked on the read side. Writer thread only.
    void CloseWriteSide() {
        std::lock_guard<std::mutex> lock(m_sideMutex);
        m_hWrite.reset();
    }
    // Closes the read side. Only while no thread reads it (the reader itself, as it ends).
    void CloseReadSide() {
        std::lock_guard<std::mutex> lock(m_sideMutex);
        m_hRead.reset();
    }

    // Any thread, for an engine that lives but no longer reads or writes: a write blocked on the
    // write side, or a read blocked on the read side, ends at once, and later ones fail.
    void AbortWriteSide() {
        std::lock_guard<std::mutex> lock(m_sideMutex);
        if (m_hWrite) m_hWrite->Shutdown();
    }
    void AbortReadSide() {
        std::lock_guard<std::mutex> lock(m_sideMutex);
        if (m_hRead) m_hRead->Shutdown();
    }

private:
    // Keeps an abort from using a side that its thread closes at the same moment.
    std::mutex m_sideMutex;
};
