#pragma once
#include <cstdint>

namespace two_lens {

// Counts the frames in a row drawn with one key (of a view, its lens passes, a turn): its table pays
// once there have been a few; until then a view that changes with every frame (a drag, the wheel,
// frames with their own gyro samples or pose) is drawn without one, as building a table costs
// several frames' lookups.
class CStillFrames {
public:
    static constexpr int32_t kFramesForTable = 3;

    // Counts a frame of `key`; true once kFramesForTable frames before it in a row had the same key.
    bool Count(uint64_t key) {
        m_bChanged = m_bCounted && key != m_key;
        m_bCounted = true;
        m_frames = key == m_key ? m_frames + 1 : 0;
        m_key = key;
        return m_frames >= kFramesForTable;
    }
    // Whether the frame counted last had another key than the frame before it (none before it: no).
    bool Changed() const { return m_bChanged; }

private:
    uint64_t m_key = 0;
    int32_t m_frames = 0;
    bool m_bCounted = false;
    bool m_bChanged = false;
};

}  // namespace two_lens
