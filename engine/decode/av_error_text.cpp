/*
 * Turns an FFmpeg error number into a string by way of a stack buffer.
 */
#include "engine/decode/av_error_text.h"

extern "C" {
#include <libavutil/error.h>
}

std::string AvErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof(text));
    return text;
}
