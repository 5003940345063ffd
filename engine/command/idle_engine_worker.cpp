/*
 * Takes messages until WM_QUIT, freeing each request before signalling the event its sender may
 * wait on.
 */
#include "engine/command/idle_engine_worker.h"

#include <memory>

#include "common/ipc/pipe_msg.h"
#include "engine/command/engine_messages.h"
#include "platform/base/event.h"

CIdleEngineWorker::CIdleEngineWorker(const char* name) : CThreadBase(name) {}

// The thread runs this class's threadProc, so it is stopped before the object goes away.
CIdleEngineWorker::~CIdleEngineWorker() { Stop(); }

uint32_t CIdleEngineWorker::threadProc(void* parameter) {
    for (;;) {
        uint32_t message = 0;
        uintptr_t wParam = 0;
        uintptr_t lParam = 0;
        GetMsg(&message, &wParam, &lParam);
        if (message == ENG_REQUEST) delete reinterpret_cast<PipeMsg_t*>(wParam);
        platform::SignalMessageEvent(lParam);
        if (message == WM_QUIT) break;
    }
    return 0;
}
