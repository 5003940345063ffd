#pragma once
#include <optional>
#include <string>
#include <string_view>

// Path helpers on UTF-8 paths with '/' separators.
//
// Paths are limited as the programs' fixed path buffers are: shorter than MAX_PATH (260)
// characters, counted in UTF-16 units.
bool PathFitsMaxPath(std::string_view path);

// A path cut at its last '/' and at the last '.' after it.
struct PathParts {
    std::string folder;                    // up to and including the last '/'; "" when there is none
    std::string name;                      // the file name without the extension and its dot
    std::optional<std::string> extension;  // after the dot; nothing when the file name has no dot
};

// Nothing when the path does not fit MAX_PATH. A dot in a folder name is not an extension.
std::optional<PathParts> SplitPathExt(std::string_view path);

struct PathSplit {
    std::string folder;     // up to and including the last '/'; "" when there is none
    std::string file_name;  // everything after it
};
std::optional<PathSplit> SplitPath(std::string_view path);

// A path that names nothing that exists yet: the path itself when it is free, else the first free
// "name(N).ext" in its folder. N starts at 1, or after the number of a name that already ends in
// "(N)" ("a(3).mp4" -> "a(4).mp4"; text between the brackets that is no number counts as 0).
// Nothing when the path, or every free variant, does not fit MAX_PATH.
std::optional<std::string> MakeUniqueFileName(std::string_view path);
