#pragma once
#include "common/base/thread_base.h"
#include "common/ipc/pipe_base.h"
#include "common/ipc/pipe_msg.h"

// The engine's writer thread "PipeWrite": the only writer of the outbound pipe. Every record the
// engine sends is handed to it as ENG_REPLY, so records reach the pipe in the order they were
// handed over. A failed write (the main program is gone) drops the record silently.
class CPipeWriteThread : public CThreadBase {
public:
    // pipe: the engine's pipe server; not owned, must outlive the thread.
    explicit CPipeWriteThread(CPipeBase* pipe);
    ~CPipeWriteThread() override;

    // Hands a copy of `record` over and returns at once. False when the thread does not run (the
    // copy is then freed here).
    bool PostRecord(const PipeMsg_t& record);
    // Hands a copy over and waits until it was written (or dropped). False when the thread does
    // not run.
    bool SendRecord(const PipeMsg_t& record);

protected:
    uint32_t threadProc(void* parameter) override;

private:
    CPipeBase* m_pPipe;
};
