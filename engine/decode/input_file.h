#pragma once
// Opening a file the engine was handed as an FFmpeg input. The FFmpeg headers stay inside the
// sources; callers need only the forward declarations below.
#include <string>

struct AVFormatContext;
struct AVInputFormat;
struct AVDictionary;

// avformat_open_input for the file `path`, which must be a regular file (links followed): a named
// pipe, a socket or a device is refused with AVERROR(EINVAL), a folder with AVERROR(EISDIR), and
// never waited on, where FFmpeg's own open of a named pipe waits for a writer for ever. Every file
// the demuxer opens by name later on (the picture of the image2 demuxer) is held to the same rule.
// `format` and `options` are avformat_open_input's; *context is the opened input, or null on
// failure. Returns avformat_open_input's result.
int OpenInputFile(AVFormatContext** context, const std::string& path, const AVInputFormat* format = nullptr,
                  AVDictionary** options = nullptr);
