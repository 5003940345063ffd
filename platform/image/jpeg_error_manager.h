#pragma once
// Private to platform/image: libjpeg's fatal errors turned into a jump back to the coding function.
#include <csetjmp>
#include <cstddef>
#include <cstdio>  // jpeglib.h needs size_t and FILE first

#include <jpeglib.h>

namespace platform {

// libjpeg reports fatal errors through error_exit, which must not return: it jumps back to the
// setjmp of the coding function, which then cleans up. Only plain C state may live between that
// setjmp and the jump.
struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Installs the manager on `codec` (no console output; message empty). With warningsAreErrors,
// corrupt-data warnings (a truncated scan) jump too.
void InstallJpegErrorManager(jpeg_common_struct* codec, JpegErrorManager& manager, bool warningsAreErrors);

}  // namespace platform
