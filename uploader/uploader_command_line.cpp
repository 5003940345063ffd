/*
 * Rebuilds the launch text from argv and splits it at its last blank into path and token.
 */
#include "uploader/uploader_command_line.h"

std::optional<UploaderCommandLine> UploaderCommandLine::Parse(std::string_view text) {
    const size_t blank = text.rfind(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    // A trailing blank is the last one too, so "path " gives an empty token.
    return UploaderCommandLine{std::string(text.substr(0, blank)), std::string(text.substr(blank + 1))};
}

std::string UploaderCommandLine::JoinArguments(int argc, const char* const* argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) text += ' ';
        text += argv[i];
    }
    return text;
}
