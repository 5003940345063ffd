#include "engine/decode/input_file.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/base/regular_file.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// Opens `url` for the demuxer once it is known to be a regular file. FFmpeg's file protocol is
// handed the checked descriptor's /proc/self/fd link, which names that very file: a file swapped
// for a named pipe after the check is not the one opened. An input is only ever read.
int OpenRegularFileIo(AVFormatContext* context, AVIOContext** pb, const char* url, int flags, AVDictionary** options) {
    if (flags & AVIO_FLAG_WRITE) return AVERROR(EPERM);
    const int fd = platform::OpenRegularFile(url != nullptr ? url : "");
    if (fd < 0) return AVERROR(errno);
    const std::string checked = "/proc/self/fd/" + std::to_string(fd);
    const int result = avio_open2(pb, checked.c_str(), flags, &context->interrupt_callback, options);
    ::close(fd);
    return result;
}

}  // namespace

int OpenInputFile(AVFormatContext** context, const std::string& path, const AVInputFormat* format, AVDictionary** options) {
    *context = nullptr;
    // Refused here at once, also for a demuxer that opens its file only when it reads (image2).
    const int fd = platform::OpenRegularFile(path);
    if (fd < 0) return AVERROR(errno);
    ::close(fd);
    AVFormatContext* input = avformat_alloc_context();
    if (input == nullptr) return AVERROR(ENOMEM);
    input->io_open = &OpenRegularFileIo;
    const int result = avformat_open_input(&input, path.c_str(), format, options);
    *context = input;
    return result;
}
