#pragma once

namespace platform {

// Removes this user's shared-memory objects (mutexes, events, mappings), pipe sockets, instance
// lock files and the temporary files of unfinished outputs (PendingFile) whose creating process no
// longer runs: leftovers of a program that crashed. Each program calls it once at start. Returns
// how many objects were removed.
int SweepStaleIpcObjects();

}  // namespace platform
