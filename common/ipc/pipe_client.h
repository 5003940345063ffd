#pragma once
#include <cstdint>
#include <string>

#include "common/ipc/pipe_base.h"
#include "platform/base/process.h"

// The main program's end: reads the outbound pipe ("OB"), writes the inbound pipe ("IB").
class CPipeClient : public CPipeBase {
public:
    // Opens the outbound pipe, then the inbound one, each with up to 100 attempts of a 100 ms
    // pause followed by a connect (about ten seconds). Always true: a pipe that could not be
    // opened stays closed, and the first Read or Write on it fails with "Pipe is invalid". When the
    // outbound pipe could not be opened the inbound one is not tried (the engine makes both before
    // it waits for a client), and the attempts end early once the serving process (SetPeerProcess)
    // has ended.
    virtual bool Connect(const std::string& base, uint32_t identifier);
    // The process expected to serve the pipes; 0 (the default) for none known. Set before Connect.
    void SetPeerProcess(platform::ProcessId peer) { m_peer = peer; }
    // Closes both pipes; true.
    virtual bool Close();

    // Tests shorten the retries; 0 restores the defaults (100 attempts, 100 ms).
    static void SetConnectRetriesForTest(int attempts, uint32_t pause_ms);

private:
    platform::ProcessId m_peer = 0;
};
