#pragma once
#include <cstdint>
#include <string>

#include "common/ipc/pipe_base.h"

// The engine's end: reads requests from the inbound pipe ("IB"), writes replies and notices to
// the outbound pipe ("OB").
class CPipeServer : public CPipeBase {
public:
    // A descriptor that becomes readable when the engine must end (platform::EndWatch): Open then
    // stops waiting for the main program, a blocked read fails and a write that would block fails
    // (platform::PipeStream::SetEndFd). Set it before Open; the caller keeps it open.
    void SetEndFd(int fd) { m_endFd = fd; }

    // Creates both pipes, then waits for the main program to connect the outbound pipe and then
    // the inbound one. The wait has no time limit while process `identifier` (the main program)
    // runs, and ends in failure once it has gone. On failure the error is logged, both pipes are
    // closed and the result is false.
    virtual bool Open(const std::string& base, uint32_t identifier);
    // Disconnects and closes both pipes; true when either was connected.
    virtual bool Close();

private:
    int m_endFd = -1;
};
