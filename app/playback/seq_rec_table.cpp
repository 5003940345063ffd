#include "app/playback/seq_rec_table.h"

#include "app/playback/render_calls.h"
#include "app/render/render_messages.h"

int32_t CSeqRecTable::Find(const CSeqRec& recorder, int32_t mode, int64_t t, int32_t id) {
    const int32_t count = recorder.GetCount();
    if (count == 0) return -1;
    int32_t lo = 0;
    int32_t hi = count - 1;
    int32_t mid = hi / 2;
    const auto inside = [count](int32_t index) { return index >= 0 && index < count; };
    const auto timeAt = [&recorder](int32_t index) { return recorder.At(index).startTime; };
    for (;;) {
        if (mode == 0) {
            if (inside(lo) && IsInTrackRange(recorder.At(lo), t, id)) return lo;
            if (inside(hi) && IsInTrackRange(recorder.At(hi), t, id)) return hi;
        }
        if (lo >= hi) return inside(lo) && timeAt(lo) == t ? lo : -1;
        if (timeAt(lo) == t) return lo;
        if (timeAt(mid) == t) return mid;
        if (timeAt(hi) == t) return hi;
        if (timeAt(mid) < t)
            lo = mid + 1;
        else
            hi = mid - 1;
        mid = lo + (hi - lo) / 2;
    }
}

bool CSeqRecTable::IsInTrackRange(const CSeqRec::Param& entry, int64_t t, int32_t id) {
    if (entry.bookmarkId == id || entry.kind != CSeqRec::TargetTracking_) return false;
    const auto* track = dynamic_cast<const CSeqRec::TargetTracking*>(entry.sequence.get());
    // A run without keyframes covers nothing (its first and last times are still -1).
    return track && !track->m_keys.empty() && track->m_nFirstTime <= t && t <= track->m_nLastTime;
}

bool CSeqRecTable::Add(CSeqRec& recorder, CSeqRec::Param entry, int32_t* replacedBookmark) {
    int32_t replaced = -1;
    bool found = false;
    {
        CSeqRecLock lock(recorder);
        if (recorder.GetCount() > kMaxEntries) {
            if (replacedBookmark) *replacedBookmark = -1;
            return false;
        }
        const int32_t index = Find(recorder, 1, entry.startTime, -1);
        if (index >= 0) {
            found = true;
            replaced = recorder.At(index).bookmarkId;
            recorder.RemoveAt(index);
        }
        recorder.Append(std::move(entry));
        recorder.Sort(0, recorder.GetCount() - 1);
    }
    if (found) playback::PostRender(RTM_PB_REMOVE_BOOKMARK, static_cast<uintptr_t>(static_cast<uint32_t>(replaced)));
    if (replacedBookmark) *replacedBookmark = replaced;
    return true;
}

bool CSeqRecTable::Remove(CSeqRec& recorder, int64_t t) {
    CSeqRecLock lock(recorder);
    const int32_t index = Find(recorder, 1, t, -1);
    if (index < 0) return false;
    recorder.RemoveAt(index);
    return true;
}

void CSeqRecTable::Clear(CSeqRec& recorder) {
    CSeqRecLock lock(recorder);
    recorder.ClearAll();
}

std::vector<CSeqRec::Param> CSeqRecTable::Copy(CSeqRec& recorder) {
    CSeqRecLock lock(recorder);
    std::vector<CSeqRec::Param> entries;
    entries.reserve(static_cast<size_t>(recorder.GetCount()));
    for (int32_t i = 0; i < recorder.GetCount(); ++i) entries.push_back(recorder.At(i));
    return entries;
}
