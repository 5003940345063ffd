// Silent stand-ins for the log and error record, so the fuzzer links only the readers.
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

void LogPrint(int, const char*, int, const char*, ...) {}

CQivException SetException(const char* function, int line, int64_t value) { return {function, line, value}; }

void LogException(const CQivException&) {}

std::string ShortFunctionName(const char* function) { return function != nullptr ? function : ""; }
