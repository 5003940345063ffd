#pragma once

// The uploader's debug lines. Only while the debug switch is on: "[%s:%d]" and the text go to
// standard output, and the line (with the prefix only when a function name is given) is appended
// to "corvytup.txt" in the Documents folder (the current folder when there is none), a file only
// the user may read (created 0600; a symbolic link at its name is not followed).
// Callers never pass tokens or secrets.
void UploaderLog(const char* function, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The process-wide switch. ReadUploaderDebugSetting clears it and sets it when the profile's
// REG_SZ "Debug" under the settings key is exactly "debug_enabled".
void ReadUploaderDebugSetting();
void SetUploaderDebug(bool enabled);
bool IsUploaderDebug();
