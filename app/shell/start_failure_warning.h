#pragma once
// The texts of a start that cannot go on (no private runtime folder, shared memory not private to
// the user or held unfinished by another program, no media engine), each with the object's,
// folder's or program's name in its "%s": shown with NamedWarning (ui/named_warning.h).
#include <cstdint>

// Texts of the start-up's refusals.
inline constexpr uint32_t kSharedMemoryRefusedText = 1960;
inline constexpr uint32_t kSharedMemoryFailedText = 1961;
inline constexpr uint32_t kNoRuntimeFolderText = 1962;
// Its two "%s": the name of the program that holds it, then that process's id.
inline constexpr uint32_t kSharedMemoryUnfinishedText = 1963;
// No media engine serves the program: it could not be started, ended at once, or never answered.
inline constexpr uint32_t kEngineNotStartedText = 1950;
// The engine stopped: it ended unasked while it served, or it runs but never served (it did not
// open its pipes, or did not answer).
inline constexpr uint32_t kEngineStoppedText = 1952;
// The engine ended because another process holds its lock: that program's name, then its id.
inline constexpr uint32_t kEngineLockHeldText = 1965;
