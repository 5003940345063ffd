#pragma once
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
    void CloseWriteSide() { m_hWrite.reset(); }
    // Closes the read side. Only while no thread reads it (the reader itself, as it ends).
    void CloseReadSide() { m_hRead.reset(); }
};
