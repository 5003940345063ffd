/*
 * Closes and frees muxer contexts, and formats times for the outputs' tag.
 */
#include "engine/jobs/output_context.h"

#include <cstdio>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/base/clock.h"

void OutputContextDeleter::operator()(AVFormatContext* context) const noexcept {
    if (context == nullptr) return;
    // AVFMT_NOFILE formats do their own I/O. Otherwise pb is closed first, because freeing the
    // context does not close it.
    if (context->pb != nullptr && (context->oformat == nullptr || !(context->oformat->flags & AVFMT_NOFILE))) {
        avio_closep(&context->pb);
    }
    avformat_free_context(context);
}

std::string FormatCreationTime(int year, int month, int day, int hour, int minute, int second) {
    // An ordinary time takes 19 characters, such as 2024-03-05T07:08:09; snprintf cuts longer
    // text.
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute, second);
    return text;
}

std::string CreationTimeNow() {
    const platform::LocalTime now = platform::LocalTimeNow();
    return FormatCreationTime(now.year, now.month, now.day, now.hour, now.minute, now.second);
}
