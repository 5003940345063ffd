/*
 * Sets up and tears down the engine's two pipe connections. Open creates a listener for each
 * direction, accepts the client on both and keeps the connected streams in members that Close
 * resets. The failures Open detects are thrown and caught inside it.
 */
#include "common/ipc/pipe_server.h"

#include <cerrno>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "common/ipc/pipe_name.h"
#include "platform/ipc/pipe_listener.h"

bool CPipeServer::Open(const std::string& base, uint32_t identifier) {
    try {
        m_readName = BuildPipeName(true, base, identifier);
        m_hRead.reset();
        auto inbound = platform::PipeListener::Create(m_readName);
        if (!inbound) throw SetException(QIV_HERE, errno);
        m_writeName = BuildPipeName(false, base, identifier);
        m_hWrite.reset();
        // Both listeners exist before the first Accept, so the client finds the inbound pipe ready
        // once its outbound connection is through.
        auto outbound = platform::PipeListener::Create(m_writeName);
        if (!outbound) throw SetException(QIV_HERE, errno);

        // The client opens the outbound pipe first. Identifier 0 names no process to watch.
        m_hWrite = outbound->Accept(INFINITE, identifier, m_endFd);
        if (!m_hWrite) throw SetException(QIV_HERE, errno);
        m_hRead = inbound->Accept(INFINITE, identifier, m_endFd);
        if (!m_hRead) throw SetException(QIV_HERE, errno);
        m_hWrite->SetEndFd(m_endFd);
        m_hRead->SetEndFd(m_endFd);
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        // The outbound pipe may already be connected when the inbound Accept fails; Close drops it
        // along with the names.
        Close();
        return false;
    }
}

bool CPipeServer::Close() {
    const bool connected = m_hRead != nullptr || m_hWrite != nullptr;
    m_hRead.reset();
    m_hWrite.reset();
    m_readName.clear();
    m_writeName.clear();
    return connected;
}
