#pragma once
#include <memory>

struct AVFormatContext;

// Owner of a muxer's format context: closes the file it writes (when the format uses one), then
// frees the context with its streams. The decoders' FormatContextPtr is for demuxers only.
struct OutputFormatContextDeleter {
    void operator()(AVFormatContext* context) const noexcept;
};
using OutputFormatContextPtr = std::unique_ptr<AVFormatContext, OutputFormatContextDeleter>;
