#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "common/ipc/pipe_media_bodies.h"
#include "common/media/image_info.h"

class CPipeAccessor;
class CSeqRecManager;
class CThreadBase;
namespace platform {
class Event;
}

// Out record of FrameReceived: the shown frame's time twice, its index, and whether the end of the
// frames was reached. -1, -1, -1, 0 when nothing was shown.
struct FrameReceivedOut_t {
    int64_t time = -1;
    int64_t presentTime = -1;
    int64_t frameIndex = -1;
    int32_t end = 0;
};

// The playback state machine of one open movie. Lives on the presentation thread, which turns
// every request and engine reply into one event; talks to the engine through the presentation
// thread's accessor, to the renderer through render-thread messages, and back to the presentation
// thread by posting it PT_* messages. Every operation runs on the presentation thread.
class CMediaStatusManager {
public:
    class CMediaStatus;
    class CMediaIdle;
    class CMediaIdleSought;
    class CMediaIdleLast;
    class CMediaPlaying;
    class CMediaPlaying4TT;
    class CMediaPaused4TT;

    enum StateIndex : int32_t {
        kIdle = 0, kIdleSought = 1, kIdleLast = 2, kPlaying = 3, kPlaying4TT = 4, kPaused4TT = 6,
    };

    // Starts in Idle; resets the process-wide current frame index and time to 0 and points the
    // process-wide media information at info (which must outlive the machine).
    CMediaStatusManager(CPipeAccessor* accessor, CThreadBase* presentThread, const qivutil::ImageInfo_t* info);
    ~CMediaStatusManager();
    CMediaStatusManager(const CMediaStatusManager&) = delete;
    CMediaStatusManager& operator=(const CMediaStatusManager&) = delete;

    // Events: each calls the current state's handler and then Transition. True when the state was
    // selected anew (also when it is the same state).
    bool Play();
    bool Play4TT();
    bool TrickPlay(int32_t direction);
    bool Played();
    bool FrameReceived(CSeqRecManager* sequences, FrameReceivedOut_t* out);
    bool LastFrameReceived(int32_t flag);
    bool Pause();
    bool Paused();
    bool Stop();
    bool Stopped();
    bool Seek(const SeekPos_t& target);
    bool Sought(const SeekResult_t& reply);
    // Forwarded to the current state, no transition.
    void RequestStop();
    void GetCurrentFrame();
    void RequestCurrentFrame();
    // Selects the state of index next (logging "%S[%s]->%S\n" when log is set); any other value
    // keeps the current one and answers false. OnExit/OnEnter run when the state changes.
    bool Transition(const char* event, int32_t next, bool log);

    int32_t GetCurrentIndex() const;
    const char* GetCurrentName() const;
    // An event that ends the frame pacing's wait at once when set (the file is being closed, and
    // a frame due far ahead must not hold the close up); null for none. Outlives the machine.
    void SetPacingWake(platform::Event* wake);

    // Process-wide playback values shared by the states.
    static int64_t GetCurrentFrameIndex() { return s_currentFrame.load(); }
    static void SetCurrentFrameIndex(int64_t index) { s_currentFrame = index; }
    static int64_t GetCurrentTime() { return s_currentTime.load(); }
    static void SetCurrentTime(int64_t time) { s_currentTime = time; }
    static int64_t GetFrameCount() { return s_frameCount.load(); }
    static void SetFrameCount(int64_t count) { s_frameCount = count; }
    static const qivutil::ImageInfo_t* GetImageInfo() { return s_info.load(); }

private:
    CMediaStatus* stateOf(int32_t index) const;

    std::unique_ptr<CMediaStatus> m_states[7];  // index 5 stays empty
    CMediaStatus* m_pCurrent = nullptr;

    static std::atomic<int64_t> s_currentFrame;
    static std::atomic<int64_t> s_currentTime;
    static std::atomic<int64_t> s_frameCount;
    static std::atomic<const qivutil::ImageInfo_t*> s_info;
};
