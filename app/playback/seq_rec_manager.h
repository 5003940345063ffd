#pragma once
#include <cstdint>
#include <vector>

#include "app/playback/seq_rec.h"
#include "app/render/base_expander.h"

// One consumer's copy of the viewing sequences (the presentation thread and a re-recording each
// hold one), steering the view by frame time: between two AutoMove points the view and zoom move
// from the first to the second; inside a tracked run the recorded view of a frame is set; after a
// run the view moves from its last tracked view towards the next entry without changing the zoom;
// before the first entry and after the last AutoMove point nothing is sent. Used by one thread
// only; Reload takes the recorder's mutex while it copies.
class CSeqRecManager {
public:
    CSeqRecManager();
    virtual ~CSeqRecManager() = default;

    // Replaces the copy with the global recorder's entries and forgets the cached segment.
    void Reload();
    // Same, from a given list (sorted by time).
    void Load(std::vector<CSeqRec::Param> entries);

    // The entry at or before t and the one after it (a tracked run is its own next entry when
    // nothing follows). False before the first entry, after a last AutoMove point and when empty.
    virtual bool FindSegment(int64_t t, CSeqRec::Param* current, CSeqRec::Param* next) const;
    // The view an entry starts (useFirst) or ends with: an AutoMove point's pan, tilt and zoom; a
    // run's first or last keyframe with zoom 0. Defaults pan 0, tilt 0, zoom 100; false for an
    // entry of no known kind.
    virtual bool GetView(bool useFirst, const CSeqRec::Param* entry, float* pan, float* tilt, float* zoom) const;
    // Steers the render thread for the frame time t (100 ns units): a tracked keyframe is set
    // (sent, waits), a view between two entries is posted as RTM_INTERPOLATE_VIEW. Searches only
    // when t leaves the cached segment.
    void ApplyView(int64_t t);

    int32_t GetCount() const { return static_cast<int32_t>(m_entries.size()); }

protected:
    // The render thread's side; tests replace them.
    virtual void setViewAngle(float pan, float tilt);
    virtual void postInterpolation(const InterpolateView_t& record);

private:
    static CSeqRec::Param emptyEntry();
    void resetCache();

    std::vector<CSeqRec::Param> m_entries;
    CSeqRec::Param m_current;
    CSeqRec::Param m_next;
};
