#pragma once
#include <cstdint>

// The error record that a failing step throws and the same function catches, logs and turns into
// its result:
//
//     try {
//         if (!ok) throw SetException(QIV_HERE, hr);
//     } catch (const CQivException& e) {
//         LogException(e);
//         return E_FAIL;
//     }
//
// Each thrown record is its own value, so threads never overwrite each other's errors.
struct CQivException {
    const char* function = nullptr;  // as given (QIV_HERE passes __PRETTY_FUNCTION__)
    int32_t line = 0;
    int64_t value = 0;  // usually an HRESULT or a return code; 0 when there is none
};

// Fills a record and remembers it as the calling thread's last error; returns it for throwing.
CQivException SetException(const char* function, int line, int64_t value);

// The calling thread's last record made by SetException (all zero before the first).
const CQivException& LastException();

// Logs "[EXP][%s:%d] value:%d(0x%08X)\n" at level 1 without a prefix; the value's low 32 bits.
void LogException(const CQivException& record);

// Function name and line of the current source position, for LogPrint and SetException.
#define QIV_HERE __PRETTY_FUNCTION__, __LINE__
