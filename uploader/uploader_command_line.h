#pragma once
// The uploader's command line as the main program's launcher builds it: "<hand-off path> <launch token>".
#include <optional>
#include <string>
#include <string_view>

struct UploaderCommandLine {
    std::string handoffPath;
    std::string token;

    // The text after the program's path: the launch token is the text after the last blank, the
    // hand-off path everything before it (blanks included). Nothing when there is no blank.
    static std::optional<UploaderCommandLine> Parse(std::string_view text);
    // The text after the program's path from argv: the arguments joined by single blanks (the
    // launcher may pass "path token" as one argument or as several).
    static std::string JoinArguments(int argc, const char* const* argv);
};
