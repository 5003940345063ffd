/*
 * Turns a frame time into a view command for the render thread, using a private copy of the
 * recorded entries. ApplyView keeps the current and next entry between calls and asks FindSegment
 * for a new pair when the time falls outside them. It then either sets a tracked keyframe directly
 * or fills a record with two views and a weight and posts it. Loading new entries drops the cached
 * pair, which would otherwise go on steering by the old list.
 */
#include "app/playback/seq_rec_manager.h"

#include "app/playback/render_calls.h"
#include "app/playback/seq_rec_table.h"
#include "app/render/render_messages.h"

CSeqRecManager::CSeqRecManager() { resetCache(); }

// With both start times at -1 the cached span is empty, so the first ApplyView after a reset has
// to search. The kind -1 matches neither branch there and makes GetView return false.
CSeqRec::Param CSeqRecManager::emptyEntry() {
    CSeqRec::Param entry;
    entry.kind = -1;
    entry.startTime = -1;
    entry.time[0] = -1;
    entry.time[1] = 1;
    entry.frames[0] = -1;
    entry.frames[1] = 1;
    entry.bookmarkId = 0;
    return entry;
}

void CSeqRecManager::resetCache() {
    m_current = emptyEntry();
    m_next = emptyEntry();
}

void CSeqRecManager::Reload() { Load(CSeqRecTable::Copy(CSeqRec::Global())); }

void CSeqRecManager::Load(std::vector<CSeqRec::Param> entries) {
    m_entries = std::move(entries);
    resetCache();
}

bool CSeqRecManager::FindSegment(int64_t t, CSeqRec::Param* current, CSeqRec::Param* next) const {
    const int32_t count = GetCount();
    if (count == 0) return false;
    int32_t cur = -1;
    int32_t nxt = -1;
    if (count == 1) {
        cur = 0;
    } else {
        int32_t lo = 0;
        int32_t hi = count - 1;
        int32_t span = count - 1;
        int32_t mid = lo + span / 2;
        bool matched = false;
        // Halves the range until lo and hi are neighbours. For times 0, 100, 200, 300 and t = 150,
        // mid 1 moves lo to 1, mid 2 moves hi to 2, and the segment is entries 1 and 2.
        while (span > 1) {
            const int64_t midTime = m_entries[static_cast<size_t>(mid)].startTime;
            if (midTime == t) {
                cur = mid;
                nxt = mid + 1 < count ? mid + 1 : -1;
                matched = true;
                break;
            }
            if (midTime < t)
                lo = mid;
            else
                hi = mid;
            span = hi - lo;
            mid = lo + span / 2;
        }
        if (!matched) {
            // The loop does not probe the first and last entries, so they are checked here. A t
            // equal to the last entry's time yields the last two entries, not the last one alone.
            if (m_entries[static_cast<size_t>(hi)].startTime < t) {
                cur = hi;
            } else if (m_entries[static_cast<size_t>(lo)].startTime > t) {
                return false;
            } else {
                cur = lo;
                nxt = hi;
            }
        }
    }
    // Nothing follows: a last AutoMove point has no view to move towards, while a run still has
    // its own keyframes to play and stands in as its own next entry.
    if (nxt < 0) {
        if (m_entries[static_cast<size_t>(cur)].kind != CSeqRec::TargetTracking_) return false;
        nxt = cur;
    }
    if (current) *current = m_entries[static_cast<size_t>(cur)];
    if (next) *next = m_entries[static_cast<size_t>(nxt)];
    return true;
}

bool CSeqRecManager::GetView(bool useFirst, const CSeqRec::Param* entry, float* pan, float* tilt, float* zoom) const {
    float p = 0.0f;
    float t = 0.0f;
    float z = 100.0f;
    bool result = true;
    // An entry of a known kind whose point is absent or has no keyframes keeps the defaults and
    // still returns true.
    if (entry && entry->kind == CSeqRec::AutoMove_) {
        if (const auto* point = dynamic_cast<const CSeqRec::AutoMove*>(entry->sequence.get())) {
            p = point->pan;
            t = point->tilt;
            z = point->zoom;
        }
    } else if (entry && entry->kind == CSeqRec::TargetTracking_) {
        const auto* track = dynamic_cast<const CSeqRec::TargetTracking*>(entry->sequence.get());
        if (track && !track->m_keys.empty()) {
            const auto key = track->m_keys.find(useFirst ? track->m_nFirstTime : track->m_nLastTime);
            if (key != track->m_keys.end()) {
                p = key->second.pan;
                t = key->second.tilt;
                z = 0.0f;
            }
        }
    } else {
        result = false;
    }
    if (pan) *pan = p;
    if (tilt) *tilt = t;
    if (zoom) *zoom = z;
    return result;
}

void CSeqRecManager::ApplyView(int64_t t) {
    // The span includes the current start and excludes the next. A run that is its own next entry
    // makes it empty, so such a run is searched for on each call.
    if (t < m_current.startTime || t >= m_next.startTime) {
        CSeqRec::Param current;
        CSeqRec::Param next;
        if (!FindSegment(t, &current, &next)) return;
        m_current = std::move(current);
        m_next = std::move(next);
    }
    InterpolateView_t record;
    record.zoom0 = 100.0f;
    record.zoom1 = 100.0f;
    record.interpolateZoom = 1;
    int64_t segmentStart = -1;
    int64_t segmentEnd = -1;

    if (m_current.kind == CSeqRec::TargetTracking_) {
        const auto* track = dynamic_cast<const CSeqRec::TargetTracking*>(m_current.sequence.get());
        // A run without keyframes has no view to give: the view stays as it is.
        if (!track || track->m_keys.empty()) return;
        const int64_t first = track->m_nFirstTime;
        const int64_t last = track->m_nLastTime;
        if (t < first) return;
        if (t <= last) {
            // Only an exact keyframe time sets the view: with keyframes at 100 and 200, a frame at
            // 150 sends nothing and the view stays.
            const auto key = track->m_keys.find(t);
            if (key != track->m_keys.end()) setViewAngle(key->second.pan, key->second.tilt);
            return;
        }
        // Past the end of a run that is its own next entry, this leaves the view where it is.
        if (t >= m_next.startTime) return;
        const auto key = track->m_keys.find(last);
        if (key == track->m_keys.end()) return;
        record.pan0 = key->second.pan;
        record.tilt0 = key->second.tilt;
        GetView(true, &m_next, &record.pan1, &record.tilt1, &record.zoom1);
        segmentStart = last;
        segmentEnd = m_next.startTime;
        // Keyframes hold no zoom, so there is no start value to interpolate from.
        record.interpolateZoom = 0;
    } else if (m_current.kind == CSeqRec::AutoMove_) {
        // t equal to the next start is let through, so that the last AutoMove point is reached
        // with weight 1.
        if (t < m_current.startTime || t > m_next.startTime) return;
        const auto* point = dynamic_cast<const CSeqRec::AutoMove*>(m_current.sequence.get());
        if (!point) return;
        record.pan0 = point->pan;
        record.tilt0 = point->tilt;
        record.zoom0 = point->zoom;
        GetView(true, &m_next, &record.pan1, &record.tilt1, &record.zoom1);
        segmentStart = m_current.startTime;
        segmentEnd = m_next.startTime;
    } else {
        return;
    }
    // Weight 0 is the first view and 1 the second: for a segment from 100 to 200, t = 125 gives 1
    // - 75/100 = 0.25. A segment of no length takes the second view instead of dividing by zero.
    record.weight = segmentEnd == segmentStart
                        ? 1.0f
                        : 1.0f - static_cast<float>(segmentEnd - t) / static_cast<float>(segmentEnd - segmentStart);
    postInterpolation(record);
}

void CSeqRecManager::setViewAngle(float pan, float tilt) {
    playback::SendRenderRecord(RTM_SET_VIEW_ANGLE, new ViewAngleMsg_t{pan, tilt});
}

void CSeqRecManager::postInterpolation(const InterpolateView_t& record) {
    // Posted, not waited for, so the record is copied to the heap: the caller's is a local that
    // may be gone when the message is handled.
    playback::PostRenderRecord(RTM_INTERPOLATE_VIEW, new InterpolateView_t(record));
}
