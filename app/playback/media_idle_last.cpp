/*
 * Handles what follows the last frame of a run. A play first seeks back to position 0 and starts
 * the engine only once that seek is answered, while a seek or stop moves to the frame it reaches.
 * The requests just record in m_nPhase or m_nPending what they wait for; Sought reads these back,
 * the stop first, and picks the next state.
 */
#include "app/playback/media_idle_last.h"

#include "app/playback/playback_messages.h"
#include "app/playback/render_calls.h"
#include "app/render/render_messages.h"

int32_t CMediaStatusManager::CMediaIdleLast::Play() {
    if (m_nPhase == 0) {
        m_nPhase = 1;
        seek(0, 1);
    }
    return -1;
}

int32_t CMediaStatusManager::CMediaIdleLast::Played() {
    notify(PT_NOTIFY_PLAYED);
    postFrameReceived();
    return kPlaying;
}

int32_t CMediaStatusManager::CMediaIdleLast::Stop() {
    if (m_nPending == 0) {
        m_nPending = 1;
        seek(0, 1);
    }
    return -1;
}

int32_t CMediaStatusManager::CMediaIdleLast::Stopped() {
    playback::SendRender(RTM_SKIP_QUEUED_FRAMES);
    return -1;
}

int32_t CMediaStatusManager::CMediaIdleLast::Seek(const SeekPos_t& target) {
    if (m_nPhase == 0) {
        m_nPhase = 2;
        seek(target.position, target.total);
    }
    return -1;
}

int32_t CMediaStatusManager::CMediaIdleLast::Sought(const SeekResult_t& reply) {
    RememberSought(reply);
    if (m_nPending) {
        m_nPending = 0;
        // A play's seek may still be under way; its reply is this one.
        m_nPhase = 0;
        notify(PT_NOTIFY_STOPPED);
        return kIdleSought;
    }
    if (m_nPhase == 2) {
        m_nPhase = 0;
        postSought(reply);
        return kIdleSought;
    }
    if (m_nPhase == 1) {
        m_nPhase = 0;
        // The engine is at the start now. The state still stays, since it is the later Played that
        // moves to Playing.
        RequestStart(1, 0);
    }
    return -1;
}
