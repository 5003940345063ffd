/*
 * Closes the output before freeing the context, since avformat_free_context leaves pb open;
 * AVFMT_NOFILE muxers have none to close.
 */
#include "engine/encode/output_format_context.h"

extern "C" {
#include <libavformat/avformat.h>
}

void OutputFormatContextDeleter::operator()(AVFormatContext* context) const noexcept {
    if (context == nullptr) return;
    if (context->oformat != nullptr && !(context->oformat->flags & AVFMT_NOFILE)) avio_closep(&context->pb);
    avformat_free_context(context);
}
