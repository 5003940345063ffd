#include "engine/command/engine_read_loop.h"

#include <memory>

#include "common/ipc/pipe_msg.h"
#include "engine/command/engine_messages.h"

void RunEngineReadLoop(CPipeBase& pipe, std::span<CThreadBase* const> workers) {
    PipeMsg_t record{};
    while (pipe.Read(&record)) {
        for (CThreadBase* worker : workers) {
            auto copy = std::make_unique<PipeMsg_t>(record);
            // False means the worker never took the message; the copy is still ours.
            if (worker->SendMsg(ENG_REQUEST, reinterpret_cast<uintptr_t>(copy.get()))) copy.release();
        }
    }
}
