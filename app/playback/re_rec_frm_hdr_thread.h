#pragma once
// The worker "ReRecFrmHdr" of a re-recording or export: for every frame the media engine decodes
// into the Decode queue (REREC_FRAME_NOTIFY) it moves the frame into the renderer, sets the view
// that was recorded for that moment (viewing sequences, then the recorded view operations),
// renders straight into a free item of the Encode queue and tells the engine (REREC_SET_FRAME).
// Progress and failures go to the progress dialog's window as WM_REREC_PROGRESS and
// WM_REREC_SET_FRAME_ERR.
#include <atomic>
#include <cstdint>
#include <memory>

#include "app/playback/ope_rec.h"
#include "app/playback/seq_rec_manager.h"
#include "app/pipe/pipe_accessor.h"
#include "common/base/thread_base.h"
#include "common/ipc/decode_mbq.h"
#include "common/ipc/encode_mbq.h"
#include "common/media/image_info.h"
#include "platform/ui/window.h"

// Thread messages of the worker.
inline constexpr uint32_t RRT_FRAME_NOTIFY = 0x8010;     // heap ReRecNotify_t reply object, freed by the worker
inline constexpr uint32_t RRT_SET_FRAME_REPLY = 0x8011;  // heap 12-byte REREC_SET_FRAME reply: the engine refused a frame
inline constexpr uint32_t RRT_STOP = 0x8013;             // flush the Decode queue, then REREC_STOP
// Window messages to the progress dialog.
inline constexpr uint32_t WM_REREC_SET_FRAME_ERR = 0x8011;  // wParam a ReRecFrameErr_t, freed with FreeReRecFrameErr
// wParam percent; lParam 0 progress, 1 finished (the output is complete under its name), 2 failed,
// 3 failed: the output's disk is full, 4 stopped: the engine kept nothing.
inline constexpr uint32_t WM_REREC_PROGRESS = 0x8012;
inline constexpr intptr_t kReRecProgressDiskFull = 3;
inline constexpr intptr_t kReRecProgressStopped = 4;

// The 12-byte record of WM_REREC_SET_FRAME_ERR: its first value is the one to report. Allocated as
// a reply object (the engine's refusal is passed on as it came), so FreeReplyObject frees both.
struct ReRecFrameErr_t {
    int32_t value;
    int32_t reserved[2];
};
static_assert(sizeof(ReRecFrameErr_t) == 12);

// Where the worker posts: the dialog's window, known once it exists. Any thread.
class CReRecPostTarget {
public:
    void Set(platform::ui::WindowHandle handle) { m_handle.store(handle); }
    platform::ui::WindowHandle Get() const { return m_handle.load(); }

private:
    std::atomic<platform::ui::WindowHandle> m_handle{0};
};

// The worker's start record: made by the opener with new, freed by the worker when its thread ends.
struct ReRecFrmHdrThrd_t {
    ReRecFrmHdrThrd_t(CReRecPostTarget* target, const qivutil::ImageInfo_t& source) : dialog(target), info(source) {}
    virtual ~ReRecFrmHdrThrd_t() = default;
    CReRecPostTarget* dialog;  // outlives the worker's thread
    qivutil::ImageInfo_t info;
};

// The engine takes the rendered frames at its own pace: a frame waits for a free Encode item for as
// long as the engine is there to free one (it is logged every kEncodeWaitPolls polls, 33 ms apart).
// A frame skipped for want of an item would never come back to the engine, which then never ends
// its job. The wait, and every other wait of the thread for the engine, ends once the engine is
// lost or the thread is being stopped (Stop), so that the thread's end never waits for an engine
// that stands still.
class CReRecFrmHdrThread : public CThreadBase {
public:
    static constexpr int kEncodeWaitPolls = 300;

    // operations: the recorded view operations, sorted by time, or null (export); kept, not owned,
    // and must not change while the thread runs. Starts the thread with parameter (owned from now).
    CReRecFrmHdrThread(COpeRec* operations, ReRecFrmHdrThrd_t* parameter);
    ~CReRecFrmHdrThread() override;

    // Ends the thread's waits for the engine, then stops it as CThreadBase::Stop does. The frames
    // still announced are dropped (told to the dialog as skipped).
    bool Stop() override;

    // Asks the engine to start (REREC_START); the next frame begins the operation list again.
    // False when the request was not handed over.
    virtual bool StartReRecording(const ReRecJob_t& job);
    // Posts to a window when it exists; false otherwise (the caller still owns the record).
    virtual bool PostToWindow(platform::ui::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

    // Reply and notice callback of the accessor (pipe reader thread). Frame notices that come
    // before the answer to this worker's REREC_START are of an earlier run and are dropped.
    static int ReRecFrmHdrCallback(int replyMsg, void* object, void* context);
    // Notice callback of the accessor: as ReRecFrmHdrCallback, but it takes every object it is
    // handed, so it frees what it does not keep (a notice of an earlier run).
    static int ReRecFrmHdrNotifyCallback(int replyMsg, void* object, void* context);

    CPipeAccessor& accessor() { return *m_pAccessor; }

protected:
    uint32_t threadProc(void* parameter) override;

private:
    struct RunState {
        bool firstFrame = true;
        uint8_t lastPercent = 0;
        int32_t opIndex = 0;
        bool opsLeft = true;
        COpeRec::Param_t current;  // none: every field -1
    };

    void handleFrame(const ReRecFrmHdrThrd_t& param, const ReRecNotify_t* notice, RunState& run);
    void replayOperations(int64_t t, RunState& run);
    static void applyOperation(const COpeRec::Param_t& op);
    // A frame that was not handed back: the dialog logs it.
    void reportSkipped(const ReRecFrmHdrThrd_t& param);
    // Waits for a free Encode item while the engine can free one; false when waits end.
    bool waitForEncodeItem();

    std::atomic<int> m_nRestart{0};
    // This run's REREC_START was answered: the frame notices from then on are its own. Set and
    // read on the pipe reader's thread, reset by StartReRecording.
    std::atomic<bool> m_startAnswered{false};
    std::atomic<bool> m_stopping{false};
    COpeRec* m_pOperations;
    std::unique_ptr<CPipeAccessor> m_pAccessor;
    std::unique_ptr<CEncodeMBQ> m_pEncodeQue;
    std::unique_ptr<CDecodeMBQ> m_pDecodeQue;  // flushed on RRT_STOP
    std::unique_ptr<CSeqRecManager> m_pSequences;
};
