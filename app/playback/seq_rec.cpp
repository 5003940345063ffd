#include "app/playback/seq_rec.h"

#include <algorithm>

#include "platform/base/win_defs.h"

void CSeqRec::TargetTracking::AddKeyframe(int64_t time, float pan, float tilt) {
    m_nFirstTime = m_nFirstTime == -1 ? time : std::min(m_nFirstTime, time);
    m_nLastTime = m_nLastTime == -1 ? time : std::max(m_nLastTime, time);
    m_keys[time] = {pan, tilt};
}

CSeqRec::Param& CSeqRec::Param::operator=(const Param& other) {
    if (this == &other) return *this;
    kind = other.kind;
    startTime = other.startTime;
    time[0] = other.time[0];
    time[1] = other.time[1];
    frames[0] = other.frames[0];
    frames[1] = other.frames[1];
    sequence = other.sequence ? other.sequence->Clone() : nullptr;
    bookmarkId = other.bookmarkId;
    return *this;
}

bool CSeqRec::Clear() {
    CSeqRecLock lock(*this);
    m_entries.clear();
    m_entries.shrink_to_fit();
    return true;
}

bool CSeqRec::QuickSort(int32_t low, int32_t high) {
    if (low < 0 || high < low || high >= GetCount()) return false;
    // Times are unique (an add replaces an entry of equal time), so any ordering sort will do.
    std::sort(m_entries.begin() + low, m_entries.begin() + high + 1,
              [](const Param& a, const Param& b) { return a.startTime < b.startTime; });
    return true;
}

bool CSeqRec::IsInTrackRange(const Param& entry, int64_t t, int32_t id) const {
    if (entry.bookmarkId == id || entry.kind != TargetTracking_) return false;
    const auto* track = dynamic_cast<const TargetTracking*>(entry.sequence.get());
    // A run without keyframes covers nothing (its first and last times are still -1).
    return track && !track->m_keys.empty() && track->m_nFirstTime <= t && t <= track->m_nLastTime;
}

int32_t CSeqRec::Find(int32_t mode, int64_t t, int32_t id) const {
    const int32_t count = GetCount();
    if (count == 0) return -1;
    int32_t lo = 0;
    int32_t hi = count - 1;
    int32_t mid = hi / 2;
    const auto inside = [count](int32_t index) { return index >= 0 && index < count; };
    const auto timeAt = [this](int32_t index) { return At(index).startTime; };
    // An entry at exactly t answers mode 0 only when it is itself a run of another bookmark that
    // covers t: the tracker removes what this returns, and must not take its own run or a point.
    const auto hit = [&](int32_t index) { return timeAt(index) == t && (mode != 0 || IsInTrackRange(At(index), t, id)); };
    for (;;) {
        if (mode == 0) {
            if (inside(lo) && IsInTrackRange(At(lo), t, id)) return lo;
            if (inside(hi) && IsInTrackRange(At(hi), t, id)) return hi;
        }
        if (lo >= hi) return inside(lo) && hit(lo) ? lo : -1;
        if (hit(lo)) return lo;
        if (hit(mid)) return mid;
        if (hit(hi)) return hi;
        if (timeAt(mid) < t)
            lo = mid + 1;
        else
            hi = mid - 1;
        mid = lo + (hi - lo) / 2;
    }
}

void CSeqRec::RemoveAt(int32_t index) {
    if (index < 0 || index >= GetCount()) return;
    m_entries.erase(m_entries.begin() + index);
}

CSeqRec& CSeqRec::Global() {
    static CSeqRec recorder;
    return recorder;
}

CSeqRecLock::CSeqRecLock(CSeqRec& recorder) : m_recorder(recorder) { m_recorder.Mutex().WaitFor(INFINITE); }

CSeqRecLock::~CSeqRecLock() { m_recorder.Mutex().Release(); }
