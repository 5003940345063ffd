/*
 * Opens the two pipes in turn by polling and drops them on close. The retry loop returns a stream
 * or null, and that pointer alone records success, since Connect's own result is constant. The
 * attempt count and pause are shared by the whole process, so a change reaches other clients too.
 */
#include "common/ipc/pipe_client.h"

#include <atomic>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "common/ipc/pipe_name.h"
#include "platform/base/clock.h"

namespace {

constexpr int kDefaultAttempts = 100;
constexpr uint32_t kDefaultPauseMs = 100;
std::atomic<int> g_attempts{kDefaultAttempts};
std::atomic<uint32_t> g_pause_ms{kDefaultPauseMs};

// peer: the serving process, 0 when none is known; once it has ended no attempt can succeed.
std::unique_ptr<platform::PipeStream> ConnectWithRetries(const std::string& name, platform::ProcessId peer) {
    const int attempts = g_attempts.load();
    for (int failed = 0; failed < attempts; ++failed) {
        // The pause comes first, so even pipes that are ready cost 100 ms each by default, 200 ms
        // for both.
        platform::SleepMs(g_pause_ms.load());
        auto stream = platform::PipeStream::Connect(name);
        if (stream) {
            LogPrint(1, QIV_HERE, "Connected[%s] 0x%X(retry:%d)\n", name.c_str(),
                     static_cast<unsigned>(stream->NativeHandle()), failed);
            return stream;
        }
        // Tested after the connect, so an ended peer costs one attempt instead of 100.
        if (peer != 0 && !platform::IsProcessAlive(peer)) {
            LogPrint(1, QIV_HERE, "Not connected[%s]: process %u ended(retry:%d)\n", name.c_str(), peer, failed);
            return nullptr;
        }
    }
    LogPrint(1, QIV_HERE, "Not connected[%s](retry:%d)\n", name.c_str(), attempts);
    return nullptr;
}

}  // namespace

void CPipeClient::SetConnectRetriesForTest(int attempts, uint32_t pause_ms) {
    // With attempts 0 or below, pause_ms is ignored.
    g_attempts.store(attempts > 0 ? attempts : kDefaultAttempts);
    g_pause_ms.store(attempts > 0 ? pause_ms : kDefaultPauseMs);
}

bool CPipeClient::Connect(const std::string& base, uint32_t identifier) {
    m_readName = BuildPipeName(false, base, identifier);
    // Released first; otherwise the old stream would stay open throughout the retries.
    m_hRead.reset();
    m_hRead = ConnectWithRetries(m_readName, m_peer);
    m_writeName = BuildPipeName(true, base, identifier);
    m_hWrite.reset();
    if (m_hRead) m_hWrite = ConnectWithRetries(m_writeName, m_peer);
    return true;
}

bool CPipeClient::Close() {
    m_hRead.reset();
    m_hWrite.reset();
    m_readName.clear();
    m_writeName.clear();
    return true;
}
