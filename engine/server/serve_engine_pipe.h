#pragma once
#include <cstdint>
#include <functional>

#include "common/ipc/pipe_base.h"

class CMainThread;

// The media engine on one pipe: starts its workers (the reply writer "PipeWrite", the command
// thread "Decode", "FilmStrip" and "TrimThread"), hands them every record read from the pipe
// (RunEngineReadLoop) until a read fails, then stops "TrimThread", "FilmStrip", "Decode" (which
// stops the join) and "PipeWrite" in that order and destroys the workers: a trim or join still
// running is ended and leaves no file. process_id names the frame queues and the thumbnail cache. `prepare`,
// when given, sees the command thread before it starts.
void ServeEnginePipe(CPipeBase& pipe, uint32_t process_id, const std::function<void(CMainThread&)>& prepare = {});
