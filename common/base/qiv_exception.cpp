#include "common/base/qiv_exception.h"

#include "common/base/debug_log.h"

namespace {
// Each thread keeps its own last record: a record filled on one thread can never be overwritten
// by another thread's failure before it is logged.
thread_local CQivException t_last_exception;
}  // namespace

CQivException SetException(const char* function, int line, int64_t value) {
    t_last_exception = CQivException{function, line, value};
    return t_last_exception;
}

const CQivException& LastException() { return t_last_exception; }

void LogException(const CQivException& record) {
    const std::string function = record.function ? ShortFunctionName(record.function) : std::string("(null)");
    const auto low = static_cast<uint32_t>(static_cast<uint64_t>(record.value));
    LogPrint(1, nullptr, 0, "[EXP][%s:%d] value:%d(0x%08X)\n", function.c_str(), record.line, static_cast<int32_t>(low),
             low);
}
