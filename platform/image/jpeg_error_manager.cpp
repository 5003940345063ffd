/*
 * Routes libjpeg's fatal errors, and on request its warnings, into a saved message and a jump to
 * the coding function's setjmp.
 */
#include "platform/image/jpeg_error_manager.h"

namespace platform {
namespace {

void ErrorExit(j_common_ptr codec) {
    // The cast back works because base is the first member of JpegErrorManager.
    JpegErrorManager* manager = reinterpret_cast<JpegErrorManager*>(codec->err);
    (*codec->err->format_message)(codec, manager->message);
    std::longjmp(manager->jump, 1);
}

void WarningAsError(j_common_ptr codec, int level) {
    // libjpeg passes -1 for a warning; levels from 0 up are trace messages, which are dropped.
    if (level < 0) ErrorExit(codec);
}

void SilentOutput(j_common_ptr) {}

}  // namespace

void InstallJpegErrorManager(jpeg_common_struct* codec, JpegErrorManager& manager, bool warningsAreErrors) {
    // jpeg_std_error fills the whole table with defaults, so the replacements must come after it.
    codec->err = jpeg_std_error(&manager.base);
    manager.base.error_exit = ErrorExit;
    manager.base.output_message = SilentOutput;
    if (warningsAreErrors) manager.base.emit_message = WarningAsError;
    manager.message[0] = '\0';
}

}  // namespace platform
