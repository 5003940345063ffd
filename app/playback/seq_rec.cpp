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

int32_t CSeqRec::Find(int32_t flag, int64_t time, int32_t excludedId) const {
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Param& entry = m_entries[i];
        if (entry.kind != TargetTracking_) continue;
        if (flag == 1) {
            if (entry.startTime == time) return static_cast<int32_t>(i);
            continue;
        }
        if (entry.bookmarkId == excludedId) continue;
        const auto* track = dynamic_cast<const TargetTracking*>(entry.sequence.get());
        if (track && track->m_nFirstTime != -1 && track->m_nFirstTime <= time && time <= track->m_nLastTime)
            return static_cast<int32_t>(i);
    }
    return -1;
}

void CSeqRec::RemoveAt(int32_t index) {
    if (index < 0 || index >= GetCount()) return;
    m_entries.erase(m_entries.begin() + index);
}

void CSeqRec::Sort(int32_t first, int32_t last) {
    if (first < 0 || last < first || last >= GetCount()) return;
    std::sort(m_entries.begin() + first, m_entries.begin() + last + 1,
              [](const Param& a, const Param& b) { return a.startTime < b.startTime; });
}

CSeqRec& CSeqRec::Global() {
    static CSeqRec recorder;
    return recorder;
}

CSeqRecLock::CSeqRecLock(CSeqRec& recorder) : m_recorder(recorder) { m_recorder.Mutex().WaitFor(INFINITE); }

CSeqRecLock::~CSeqRecLock() { m_recorder.Mutex().Release(); }
