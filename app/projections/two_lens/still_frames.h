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
        m_frames = key == m_key ? m_frames + 1 : 0;
        m_key = key;
        return m_frames >= kFramesForTable;
    }

private:
    uint64_t m_key = 0;
    int32_t m_frames = 0;
};

}  // namespace two_lens
