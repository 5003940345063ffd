#pragma once
// The last step of the main program's end: the media engine, told to exit and with its pipes
// closed, is given the time its own clean-up takes and is killed only when it still runs then.
#include <cstdint>

#include "platform/base/process.h"

// Waits up to wait_ms for the engine to end by itself, then asks it to end (SIGTERM) and gives it
// grace_ms for what it does then: a running trim, join or export is stopped and its hidden part
// file, which may hold gigabytes, removed, and its shared objects, pipes and lock file go. An
// engine still running after that is killed, and what it leaves (hidden part files named by its
// notes in the state folder, its shared-memory objects such as the thumbnail cache, its pipe
// sockets and lock file) is removed at once, as the next start of a program would remove it.
// An id that is not a running child of this process is left alone. Blocks for at most
// wait_ms + grace_ms + 2 s, plus the removal. Any thread.
platform::ChildEnding EndEngineProcess(platform::ProcessId engine, uint32_t wait_ms, uint32_t grace_ms);
