/*
 * Holds a still picture and leaves it for playback on the engine's reply, not on the request: Play
 * and Play4TT send PLAY_START and answer -1 until Played comes.
 */
#include "app/playback/media_idle_sought.h"

#include "app/playback/playback_messages.h"
#include "app/playback/render_calls.h"
#include "app/render/render_messages.h"

int32_t CMediaStatusManager::CMediaIdleSought::Play() {
    RequestStart(1, 0);
    return -1;
}

int32_t CMediaStatusManager::CMediaIdleSought::Play4TT() {
    // Makes playedFromIdle choose PlayingForTT instead of Playing when Played arrives.
    m_nPending = 1;
    RequestStart(1, 1);
    return -1;
}

int32_t CMediaStatusManager::CMediaIdleSought::Played() { return playedFromIdle(&m_nPending); }

int32_t CMediaStatusManager::CMediaIdleSought::Stop() {
    if (m_nPending == 0) {
        m_nPending = 1;
        seek(0, 1);
    }
    return -1;
}

int32_t CMediaStatusManager::CMediaIdleSought::Stopped() {
    playback::SendRender(RTM_SKIP_QUEUED_FRAMES);
    return -1;
}

int32_t CMediaStatusManager::CMediaIdleSought::Seek(const SeekPos_t& target) {
    seek(target.position, target.total);
    return -1;
}

int32_t CMediaStatusManager::CMediaIdleSought::Sought(const SeekResult_t& reply) {
    RememberSought(reply);
    if (m_nPending) {
        m_nPending = 0;
        notify(PT_NOTIFY_STOPPED);
        // The stop's seek ends in Idle; a plain seek stays here, as its frame is again a sought
        // one.
        return kIdle;
    }
    postSought(reply);
    return -1;
}
