/*
 * Checks and cuts '/'-separated UTF-8 paths and finds a file name that is still free on disk. The
 * length check comes first in each splitting or naming function, so a path that is too long yields
 * nothing. MakeUniqueFileName takes the pieces from SplitPathExt, numbers the name and rejoins
 * them until a candidate does not exist. Nothing is created, so the returned name is not reserved.
 */
#include "common/base/path_util.h"

#include <sys/stat.h>

#include <climits>

#include "common/base/text_util.h"
#include "platform/base/win_defs.h"

namespace {

// lstat does not follow links, so a symbolic link whose target is gone still counts as taken.
bool PathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The number between the brackets as the C runtime's atoi reads it: leading blanks, a sign,
// digits up to the first other character; 0 when there are none.
int64_t ParseCounter(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    int64_t value = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        value = value * 10 + (text[pos] - '0');
        // Checked after each digit, so a long run of digits cannot overflow the 64-bit value.
        if (value > INT_MAX) return INT_MAX;
    }
    return negative ? -value : value;
}

}  // namespace

bool PathFitsMaxPath(std::string_view path) { return Utf8ToWide(path).size() < static_cast<size_t>(MAX_PATH); }

std::optional<PathParts> SplitPathExt(std::string_view path) {
    if (!PathFitsMaxPath(path)) return std::nullopt;
    const size_t slash = path.rfind('/');
    const size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
    PathParts parts;
    parts.folder = path.substr(0, name_start);
    std::string_view file_name = path.substr(name_start);
    // "a." gets an extension that is present but empty, so rejoining keeps its dot; ".profile"
    // gets an empty name.
    if (const size_t dot = file_name.rfind('.'); dot != std::string_view::npos) {
        parts.extension = std::string(file_name.substr(dot + 1));
        file_name = file_name.substr(0, dot);
    }
    parts.name = file_name;
    return parts;
}

std::optional<PathSplit> SplitPath(std::string_view path) {
    if (!PathFitsMaxPath(path)) return std::nullopt;
    const size_t slash = path.rfind('/');
    const size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
    return PathSplit{std::string(path.substr(0, name_start)), std::string(path.substr(name_start))};
}

std::optional<std::string> MakeUniqueFileName(std::string_view path) {
    if (!PathFitsMaxPath(path)) return std::nullopt;
    if (!PathExists(std::string(path))) return std::string(path);
    std::optional<PathParts> parts = SplitPathExt(path);
    if (!parts) return std::nullopt;

    int64_t counter = 1;
    std::string& name = parts->name;
    if (!name.empty() && name.back() == ')') {
        if (const size_t open = name.rfind('('); open != std::string::npos) {
            // For "a(3)", open is 1 and the length 4 - 1 - 2 = 1, which leaves "3". The loop then
            // tries "a(3)" again, finds it taken and moves on to "a(4)".
            counter = ParseCounter(std::string_view(name).substr(open + 1, name.size() - open - 2));
            name.resize(open);
        }
    }
    for (; counter <= INT_MAX; ++counter) {
        std::string candidate = parts->folder + name + "(" + std::to_string(counter) + ")";
        if (parts->extension) candidate += "." + *parts->extension;
        // The added number can push a path that fitted over the limit.
        if (!PathFitsMaxPath(candidate)) return std::nullopt;
        if (!PathExists(candidate)) return candidate;
    }
    return std::nullopt;
}
