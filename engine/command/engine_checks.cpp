/*
 * Turns a failed check into a thrown record of the caller's place and the value; a passing check
 * has no effect.
 */
#include "engine/command/engine_checks.h"

#include "common/base/qiv_exception.h"

void CheckTrue(const char* function, int line, int32_t flag) {
    if (flag == 0) throw SetException(function, line, 0);
}

void CheckTrue64(const char* function, int line, int64_t flag) {
    if (flag == 0) throw SetException(function, line, 0);
}

void CheckNotNegative(const char* function, int line, int64_t value) {
    if (value < 0) throw SetException(function, line, value);
}
