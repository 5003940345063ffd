#pragma once
#include <memory>
#include <string>

struct AVFormatContext;
struct AVDictionary;

// Owner of a muxer context: closes its file (when it has one) and frees the context.
struct OutputContextDeleter {
    void operator()(AVFormatContext* context) const noexcept;
};
using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextDeleter>;

// "%04d-%02d-%02dT%02d:%02d:%02d", the form of the outputs' "creation_time" tag.
std::string FormatCreationTime(int year, int month, int day, int hour, int minute, int second);
// The current local time in that form.
std::string CreationTimeNow();
