#pragma once
// The engine's check routines: each records the calling function, its line and the value in an
// error record (SetException) and throws that record by value when the check fails. Callers pass
// QIV_HERE and catch CQivException in the same function.
#include <cstdint>

// Throws when the flag is 0 (a BOOL or a pointer turned into a flag); the value recorded is 0.
void CheckTrue(const char* function, int line, int32_t flag);
void CheckTrue64(const char* function, int line, int64_t flag);
// Throws when value is negative (an FFmpeg error code, a count).
void CheckNotNegative(const char* function, int line, int64_t value);
