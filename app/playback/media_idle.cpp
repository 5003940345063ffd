/*
 * Answers requests while nothing plays: Play, Play4TT and Seek pass the request on, and Played,
 * Stopped and Sought deal with the replies.
 */
#include "app/playback/media_idle.h"

#include "app/playback/playback_messages.h"
#include "app/playback/render_calls.h"
#include "app/render/render_messages.h"

int32_t CMediaStatusManager::CMediaIdle::Play() {
    RequestStart(0, 0);
    return -1;
}

int32_t CMediaStatusManager::CMediaIdle::Play4TT() {
    // Marked before the request goes out; Played hands this mark to playedFromIdle, where it tells
    // a Play4TT start from a plain one.
    m_nPending = 1;
    RequestStart(0, 1);
    return -1;
}

int32_t CMediaStatusManager::CMediaIdle::Played() { return playedFromIdle(&m_nPending); }

int32_t CMediaStatusManager::CMediaIdle::Stop() {
    notify(PT_NOTIFY_STOPPED);
    return -1;
}

int32_t CMediaStatusManager::CMediaIdle::Stopped() {
    playback::SendRender(RTM_SKIP_QUEUED_FRAMES);
    return -1;
}

int32_t CMediaStatusManager::CMediaIdle::Seek(const SeekPos_t& target) {
    seek(target.position, target.total);
    return -1;
}

int32_t CMediaStatusManager::CMediaIdle::Sought(const SeekResult_t& reply) {
    RememberSought(reply);
    postSought(reply);
    return kIdleSought;
}
