#pragma once
#include <memory>
#include <string>

#include "common/ipc/pipe_msg.h"
#include "platform/ipc/pipe_stream.h"

// One end of the engine's pipe pair. The read side and the write side are separate pipes, so one
// reader thread and one writer thread may use them at the same time (never two readers or two
// writers). A closed side has no stream; a missing name is empty.
class CPipeBase {
public:
    CPipeBase() = default;
    virtual ~CPipeBase();
    CPipeBase(const CPipeBase&) = delete;
    CPipeBase& operator=(const CPipeBase&) = delete;

    // Sets msg->id to -1, then reads one whole 1112-byte record. False on a closed read side
    // (logged "Pipe is invalid"), at end of file (the peer closed its end or died) or on error.
    virtual bool Read(PipeMsg_t* msg);
    // Writes one whole record. False on a closed write side ("Pipe is invalid") or when the
    // reader is gone; never raises SIGPIPE.
    virtual bool Write(const PipeMsg_t* msg);

protected:
    std::string m_readName;
    std::unique_ptr<platform::PipeStream> m_hRead;
    std::string m_writeName;
    std::unique_ptr<platform::PipeStream> m_hWrite;
};
