/*
 * Leaves a paused tracking run on a stop, without a seek, or on a seek's reply; a later Play4TT
 * then begins a new run.
 */
#include "app/playback/media_paused4tt.h"

#include "app/playback/paused_flag.h"
#include "app/playback/playback_messages.h"

int32_t CMediaStatusManager::CMediaPaused4TT::Stop() {
    CPausedFlag::Instance().Set(0);
    return kIdleSought;
}

int32_t CMediaStatusManager::CMediaPaused4TT::Sought(const SeekResult_t& reply) {
    RememberSought(reply);
    if (m_nPending) {
        m_nPending = 0;
        notify(PT_NOTIFY_STOPPED);
        return kIdle;
    }
    postSought(reply);
    return kIdleSought;
}
