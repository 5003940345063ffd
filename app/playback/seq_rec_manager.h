#pragma once
#include <cstdint>
#include <vector>

#include "app/playback/seq_rec.h"

// A private copy of the recorded sequences, so that the presentation thread (and a re-recording)
// can look views up without holding the recorder's mutex.
class CSeqRecManager {
public:
    // Copies every entry of the global recorder under its mutex and resets the lookup.
    void Reload();
    // When an entry covers time t (100 ns units), sets the render thread's view: a keyframe at t
    // through RTM_SET_VIEW_ANGLE, a time between two keyframes through RTM_INTERPOLATE_VIEW.
    // Nothing when no entry covers t. True when a view was sent.
    bool ApplyView(int64_t t);
    int32_t GetCount() const { return static_cast<int32_t>(m_entries.size()); }

private:
    std::vector<CSeqRec::Param> m_entries;
    int32_t m_nLast = -1;  // entry of the previous lookup
};
