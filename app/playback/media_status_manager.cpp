/*
 * Runs playback as a state machine: each event goes to the current state's handler, and Transition
 * turns the index it answers into a move or a stay. The state objects are built once and live as
 * long as the manager, so their fields outlast a visit, and a state that needs a fresh start
 * resets itself in OnEnter or OnExit. Current frame, time, frame count and image info are static,
 * shared by the whole process rather than held per manager.
 */
#include "app/playback/media_status_manager.h"

#include "app/playback/media_idle.h"
#include "app/playback/media_idle_last.h"
#include "app/playback/media_idle_sought.h"
#include "app/playback/media_paused4tt.h"
#include "app/playback/media_playing.h"
#include "app/playback/media_playing4tt.h"
#include "common/base/debug_log.h"

std::atomic<int64_t> CMediaStatusManager::s_currentFrame{0};
std::atomic<int64_t> CMediaStatusManager::s_currentTime{0};
std::atomic<int64_t> CMediaStatusManager::s_frameCount{0};
std::atomic<const qivutil::ImageInfo_t*> CMediaStatusManager::s_info{nullptr};

CMediaStatusManager::CMediaStatusManager(CPipeAccessor* accessor, CThreadBase* presentThread,
                                         const qivutil::ImageInfo_t* info) {
    // The index given to each state must match its slot: Transition hands it to OnEnter as the
    // previous state, and PlayingForTT compares it with kPaused4TT to continue a run.
    m_states[kIdle] = std::make_unique<CMediaIdle>(accessor, presentThread, kIdle);
    m_states[kIdleSought] = std::make_unique<CMediaIdleSought>(accessor, presentThread, kIdleSought);
    m_states[kIdleLast] = std::make_unique<CMediaIdleLast>(accessor, presentThread, kIdleLast);
    m_states[kPlaying] = std::make_unique<CMediaPlaying>(accessor, presentThread, kPlaying);
    m_states[kPlaying4TT] = std::make_unique<CMediaPlaying4TT>(accessor, presentThread, kPlaying4TT);
    m_states[kPaused4TT] = std::make_unique<CMediaPaused4TT>(accessor, presentThread, kPaused4TT);
    m_pCurrent = m_states[kIdle].get();
    s_currentFrame = 0;
    s_currentTime = 0;
    // Only the pointer is kept, so the caller's ImageInfo_t has to outlive its use here.
    s_info = info;
}

CMediaStatusManager::~CMediaStatusManager() = default;

CMediaStatusManager::CMediaStatus* CMediaStatusManager::stateOf(int32_t index) const {
    // The handlers' -1 for "stay" ends here as null, as does an index past the table.
    if (index < 0 || index >= static_cast<int32_t>(std::size(m_states))) return nullptr;
    return m_states[index].get();
}

bool CMediaStatusManager::Transition(const char* event, int32_t next, bool log) {
    CMediaStatus* const old = m_pCurrent;
    CMediaStatus* const selected = stateOf(next);
    // The handler that chose next has already returned, and the current state changes before the
    // two hooks run; OnExit still finds the requests the old state left pending.
    if (selected) m_pCurrent = selected;
    if (log) LogPrint(1, nullptr, 0, "%s[%s]->%s\n", old->GetName(), event, m_pCurrent->GetName());
    // A state that answers its own index is neither left nor entered, so nothing in it is reset,
    // yet the result is true.
    if (selected && selected != old) {
        old->OnExit(next);
        selected->OnEnter(old->GetIndex());
    }
    return selected != nullptr;
}

// False means that no state was chosen, not that the request failed: in IdleSought, Play sends
// PLAY_START and answers -1, giving false, and the later Played gives true and moves to Playing.
bool CMediaStatusManager::Play() { return Transition("play", m_pCurrent->Play(), true); }
bool CMediaStatusManager::Play4TT() { return Transition("play4TT", m_pCurrent->Play4TT(), true); }
bool CMediaStatusManager::TrickPlay(int32_t direction) { return Transition("trickPlay", m_pCurrent->TrickPlay(direction), true); }
bool CMediaStatusManager::Played() { return Transition("played", m_pCurrent->Played(), true); }

bool CMediaStatusManager::FrameReceived(CSeqRecManager* sequences, FrameReceivedOut_t* out) {
    *out = FrameReceivedOut_t();
    const int32_t next = m_pCurrent->FrameReceived(sequences, out);
    // Playing answers -1 for frame after frame, so only a chosen state is logged.
    return Transition("frameReceived", next, next != -1);
}

bool CMediaStatusManager::LastFrameReceived(int32_t flag) {
    return Transition("lastFrameReceived", m_pCurrent->LastFrameReceived(flag), true);
}
bool CMediaStatusManager::Pause() { return Transition("pause", m_pCurrent->Pause(), true); }
bool CMediaStatusManager::Paused() { return Transition("paused", m_pCurrent->Paused(), true); }
bool CMediaStatusManager::Stop() { return Transition("stop", m_pCurrent->Stop(), true); }
bool CMediaStatusManager::Stopped() { return Transition("stopped", m_pCurrent->Stopped(), true); }
bool CMediaStatusManager::Seek(const SeekPos_t& target) { return Transition("seek", m_pCurrent->Seek(target), true); }
bool CMediaStatusManager::Sought(const SeekResult_t& reply) { return Transition("sought", m_pCurrent->Sought(reply), true); }

void CMediaStatusManager::RequestStop() { m_pCurrent->RequestStop(); }
void CMediaStatusManager::GetCurrentFrame() { m_pCurrent->GetCurrentFrame(); }
void CMediaStatusManager::RequestCurrentFrame() { m_pCurrent->RequestCurrentFrame(); }

void CMediaStatusManager::SetPacingWake(platform::Event* wake) {
    // The cast relies on the constructor, which puts a CMediaPlaying or a class derived from it in
    // these two slots.
    for (int32_t index : {kPlaying, kPlaying4TT}) static_cast<CMediaPlaying*>(m_states[index].get())->SetPacingWake(wake);
}

int32_t CMediaStatusManager::GetCurrentIndex() const { return m_pCurrent->GetIndex(); }
const char* CMediaStatusManager::GetCurrentName() const { return m_pCurrent->GetName(); }
