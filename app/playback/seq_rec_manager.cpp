#include "app/playback/seq_rec_manager.h"

#include <iterator>

#include "app/playback/render_calls.h"
#include "app/render/base_expander.h"
#include "app/render/render_messages.h"

void CSeqRecManager::Reload() {
    CSeqRec& recorder = CSeqRec::Global();
    CSeqRecLock lock(recorder);
    m_entries.clear();
    for (int32_t i = 0; i < recorder.GetCount(); ++i) m_entries.push_back(recorder.At(i));
    m_nLast = -1;
}

bool CSeqRecManager::ApplyView(int64_t t) {
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const auto* track = dynamic_cast<const CSeqRec::TargetTracking*>(m_entries[i].sequence.get());
        if (!track || track->m_keys.empty() || t < track->m_nFirstTime || t > track->m_nLastTime) continue;
        m_nLast = static_cast<int32_t>(i);
        auto after = track->m_keys.lower_bound(t);
        if (after != track->m_keys.end() && after->first == t) {
            return playback::SendRenderRecord(RTM_SET_VIEW_ANGLE, new ViewAngleMsg_t{after->second.pan, after->second.tilt});
        }
        if (after == track->m_keys.begin() || after == track->m_keys.end()) continue;
        const auto before = std::prev(after);
        auto* record = new InterpolateView_t;
        record->pan0 = before->second.pan;
        record->tilt0 = before->second.tilt;
        record->pan1 = after->second.pan;
        record->tilt1 = after->second.tilt;
        record->weight = static_cast<float>(static_cast<double>(t - before->first) / static_cast<double>(after->first - before->first));
        return playback::PostRenderRecord(RTM_INTERPOLATE_VIEW, record);
    }
    return false;
}
