/*
 * Callers copy each record to the heap and post its pointer; the thread's loop takes the pointer
 * back into a unique_ptr, writes the record and frees it. Ownership moves only when the hand-over
 * succeeds.
 */
#include "engine/command/pipe_write_thread.h"

#include <memory>

#include "engine/command/engine_messages.h"
#include "platform/base/event.h"

CPipeWriteThread::CPipeWriteThread(CPipeBase* pipe) : CThreadBase("PipeWrite"), m_pPipe(pipe) {}

// Stops the loop while m_pPipe and the threadProc override still exist.
CPipeWriteThread::~CPipeWriteThread() { Stop(); }

bool CPipeWriteThread::PostRecord(const PipeMsg_t& record) {
    auto copy = std::make_unique<PipeMsg_t>(record);
    if (!PostMsg(ENG_REPLY, reinterpret_cast<uintptr_t>(copy.get()))) return false;
    copy.release();
    return true;
}

bool CPipeWriteThread::SendRecord(const PipeMsg_t& record) {
    auto copy = std::make_unique<PipeMsg_t>(record);
    // A false SendMsg means the thread never took the message, so the copy is still ours.
    if (!SendMsg(ENG_REPLY, reinterpret_cast<uintptr_t>(copy.get()))) return false;
    copy.release();
    return true;
}

uint32_t CPipeWriteThread::threadProc(void* parameter) {
    for (;;) {
        uint32_t message = 0;
        uintptr_t wParam = 0;
        uintptr_t lParam = 0;
        GetMsg(&message, &wParam, &lParam);
        if (message == WM_QUIT) {
            platform::SignalMessageEvent(lParam);
            break;
        }
        if (message == ENG_REPLY) {
            std::unique_ptr<PipeMsg_t> record(reinterpret_cast<PipeMsg_t*>(wParam));
            if (record && m_pPipe) m_pPipe->Write(record.get());
        }
        // Signalled after the write, which is what SendRecord waits for; unknown messages are
        // signalled too, so no sender hangs.
        platform::SignalMessageEvent(lParam);
    }
    return 0;
}
