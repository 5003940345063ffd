#pragma once
#include <cstdio>
#include <string>

namespace platform {
struct LocalTime;
}

// The debug log of all three programs.
//
// Every message goes to the console stream, prefixed "[%s:%d]" when a function name is given.
// When the log level is at least the message's level it is also appended to the hourly file
// "%04d%02d%02d_%02d.txt" (named after the process's first file write) in the Documents folder,
// under the named mutex "KV507_QivLog" (this user's own: the name is per user and another user's
// object of that name is refused). Never fails towards the caller and never stops it: a line
// waits at most 2 s for the mutex and is then written without it; while the mutex stays taken,
// later lines do not wait. A mutex whose creator never finished making it (a program stopped
// while it did) is waited for once, at most 2 s: every later line of the process is written
// without it. Any thread may call it.
//
// Function names may be given as __PRETTY_FUNCTION__ (see QIV_HERE): the log shows them as
// "Class::Method", as the suite's log lines read.
void LogPrint(int level, const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The level up to which messages reach the file; 0 (the default) writes no file at all.
void SetLogLevel(int level);
int GetLogLevel();

// Opens the console stream on `path` for writing, replacing one opened before ("NUL" is the null
// device); without one, standard output. False when the file cannot be opened. Any thread: both
// wait until the lines being written to the old stream are done, and later lines go to the new
// stream (standard output after the close).
bool OpenLogStream(const char* path);
void CloseLogStream();

// The main program creates the log mutex at start and closes it at exit; writers open it by name
// for each file write and go on without it when it does not exist or is refused. A writer that
// dies holding it does not block the others (the next one takes it over). False when it could
// not be created (an unfinished one is waited for at most 2 s, and the log then writes without
// a lock); a refusal is logged, or, while the log is off, once SetLogLevel switches it on.
bool CreateLogMutex();
void CloseLogMutex();

// "Class::Method" out of a __PRETTY_FUNCTION__ text; other names come back unchanged.
std::string ShortFunctionName(const char* function);

// Full path of the log file this process writes (empty before the first file write).
std::string LogFilePath();

// Test hooks: another mutex name (so concurrent test processes do not share the real one), a
// clock for naming the file, and forgetting the file name so the next write names it again.
void SetLogMutexNameForTesting(const std::string& name);
void SetLogClockForTesting(platform::LocalTime (*now)());
void ResetLogFileForTesting();
// Test hook: called by every LogPrint once it has taken the console stream, before writing.
void SetLogConsoleHookForTesting(void (*hook)());
