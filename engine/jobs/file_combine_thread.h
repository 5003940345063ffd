#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/base/thread_base.h"
#include "common/ipc/pipe_job_bodies.h"
#include "engine/jobs/combine.h"

struct PipeMsg_t;

// The join worker "FileCombine": appends MP4 movies into one file (see fileCombine).
//
// Requests reach it either as ENG_REQUEST (WM_APP+1, wParam a heap PipeMsg_t it frees) for
// FCMB_START and FCMB_ABORT, answered to the reply sink (the "PipeWrite" thread) with int32 result
// and {1, 0, 0}; or by the command thread calling onFcmbStart and abort directly. Mode 2 starts the
// join on this thread (FCMB_RUN, WM_APP+4). While a join runs the worker still takes its messages
// after every packet, so FCMB_ABORT and WM_QUIT are honoured at once; FCMB_START is refused with kFcmbStartBusy.
//
// Notices FCMB_NOTIFY go to the sink with SendMsg: progress {0, 0, thousandths} ({0, 1, thousandths}
// while the join encodes its pictures again), thinned to one per 500 ms or 100 thousandths except
// when the value changes, and the final {1, result, 1000} (0 done, -1 failed, -2 write failed,
// -3 aborted; an output that cannot be created in its folder is -2) once the output is complete with its camera items and 360-degree box; a join that
// failed because of one input names it in the final notice (its 1-based number and the problem). The movie is
// built in a temporary file next to the output and moved there only when the join succeeded: a
// failed or aborted join leaves no file under the output name. An output that names one of the
// inputs (the same file by device and inode, however spelled) is refused with -1 and nothing is
// written: the join would otherwise take the place of its own source.
class CFileCombineThread : public CThreadBase {
public:
    // replySink: the "PipeWrite" thread; borrowed, must outlive this object. Call Start to run.
    explicit CFileCombineThread(CThreadBase* replySink);
    ~CFileCombineThread() override;

    // Sets the abort flag first, so a running join ends after its current packet.
    bool Stop() override;

    // Any thread. Mode 0 starts a new input list with the path, 1 appends it, 2 sets the output and
    // starts the join; -1 for another mode, kFcmbStartBusy while a join runs (nothing changes in
    // either case), else 0.
    virtual int32_t onFcmbStart(const FcmbParam_t& param);
    // Any thread: the running join stops after its current packet.
    virtual void abort();

protected:
    uint32_t threadProc(void* parameter) override;

    virtual bool readUdta(const std::string& utf8Path, std::vector<uint8_t>* payload);
    virtual void writeCameraItems(const std::string& utf8Output);
    virtual std::vector<uint8_t> buildItemList();
    virtual std::vector<uint8_t> buildMergedPose();
    virtual void sendNotify(int32_t state, int32_t value, int32_t progress);

private:
    void run(bool is360);
    // The output path names one of the run's inputs.
    bool namesAnInput(const std::string& output) const;
    void onRequest(const PipeMsg_t& request);
    // Handles what was posted while a join runs; called after every packet.
    void takeMessagesDuringRun();
    static void ProgressCallback(void* user, int32_t state, int32_t value, int32_t progress);
    static int32_t AbortCallback(void* user);

    CThreadBase* m_pPipeWrite;
    std::mutex m_listLock;  // the list and output path: changed by callers, read by the join
    std::vector<std::string> m_inputs;
    std::optional<std::string> m_output;
    std::atomic<int32_t> m_abort{0};
    std::atomic<bool> m_running{false};
    bool m_quit = false;  // WM_QUIT arrived during a run
    int32_t m_lastProgress = 0;
    int32_t m_lastValue = 0;  // of the last progress notice sent
    uint32_t m_lastProgressMs = 0;
    std::vector<std::string> m_runInputs;  // the inputs of the running join
    JoinFault_t m_fault;                   // the input the last join failed on
};
