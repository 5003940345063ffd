/*
 * Decodes mu-law bytes into a block of PCM samples and writes the block to the wave output;
 * Prepare has to come before the first Submit.
 */
#include "app/camera/wave_buffer.h"

#include <algorithm>

#include "app/camera/mu_law.h"

void CWaveBuffer::Prepare(platform::WaveOut* device, uintptr_t user) {
    m_device = device;
    m_header.data = reinterpret_cast<const uint8_t*>(m_pcm.data());
    m_header.length = static_cast<uint32_t>(sizeof(m_pcm));
    m_header.user = user;
    m_filled = 0;
}

int CWaveBuffer::Fill(const uint8_t* data, int length) {
    // With 2000 samples held and 100 bytes offered, 48 are taken; a negative length takes none.
    const int count = std::clamp(kSamples - m_filled, 0, std::max(length, 0));
    for (int i = 0; i < count; ++i) m_pcm[static_cast<size_t>(m_filled + i)] = MuLawToLinear(data[i]);
    m_filled += count;
    return count;
}

bool CWaveBuffer::Submit() {
    m_filled = 0;
    return m_device && m_device->Write(&m_header);
}
