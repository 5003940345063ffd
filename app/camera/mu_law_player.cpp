#include "app/camera/mu_law_player.h"

#include <chrono>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

CMuLawPlayer::CMuLawPlayer(uint32_t waitTimeoutMs) : m_waitTimeoutMs(waitTimeoutMs) {
    m_state.device = platform::WaveOut::Open(PcmFormat(), &CMuLawPlayer::_waveOutCBR, &m_state);
    if (!m_state.device) LogPrint(1, QIV_HERE, "waveOutOpen failed\n");
    for (int i = 0; i < kBufferCount; ++i)
        m_state.buffers[static_cast<size_t>(i)].Prepare(m_state.device.get(), static_cast<uintptr_t>(i));
}

CMuLawPlayer::~CMuLawPlayer() {
    // Every queued buffer comes back through the callback before the device goes.
    if (m_state.device) m_state.device->Reset();
    m_state.device.reset();
}

void CMuLawPlayer::_waveOutCBR(platform::WaveBlock*, void* instance) {
    auto* state = static_cast<State*>(instance);
    {
        std::lock_guard<std::mutex> guard(state->lock);
        if (state->freeBuffers < state->bufferCount) ++state->freeBuffers;
    }
    state->released.notify_one();
}

bool CMuLawPlayer::takeFreeBuffer() {
    std::unique_lock<std::mutex> guard(m_state.lock);
    if (!m_state.released.wait_for(guard, std::chrono::milliseconds(m_waitTimeoutMs),
                                   [&] { return m_state.freeBuffers > 0; }))
        return false;
    --m_state.freeBuffers;
    return true;
}

void CMuLawPlayer::Write(const uint8_t* data, int length) {
    if (length <= 0 || !data) return;
    // Without a device no buffer ever comes back; waiting for one would only stall the caller.
    if (!m_state.device) return;
    while (length > 0) {
        if (m_state.mustWait) {
            if (!takeFreeBuffer()) return;  // the rest of this write is dropped; the next one waits again
            m_state.mustWait = false;
        }
        CWaveBuffer& buffer = m_state.buffers[static_cast<size_t>(m_state.current)];
        const int taken = buffer.Fill(data, length);
        data += taken;
        length -= taken;
        if (!buffer.IsFull()) return;
        if (buffer.Submit()) {
            ++m_submitted;
        } else {
            // A refused block never comes back: its unit is free again at once.
            std::lock_guard<std::mutex> guard(m_state.lock);
            ++m_state.freeBuffers;
        }
        m_state.mustWait = true;
        m_state.current = (m_state.current + 1) % m_state.bufferCount;
    }
}
