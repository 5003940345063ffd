#pragma once
#include <span>

#include "common/base/thread_base.h"
#include "common/ipc/pipe_base.h"

// The engine's read loop, run on the process's main thread (the only reader of the inbound pipe):
// reads one record at a time and hands a heap copy of it to each worker in order as ENG_REQUEST,
// waiting until that worker has handled it (CThreadBase::SendMsg). A worker that no longer runs
// is skipped (its copy is freed here). The loop never looks at the identifier; it ends when a read
// fails: the main program closed its end of the pipes, or its process died (end of file).
void RunEngineReadLoop(CPipeBase& pipe, std::span<CThreadBase* const> workers);
