/*
 * Builds the filter strings of file dialogs. FileFilter makes one entry, a name with its patterns
 * in brackets; the other functions join such entries with ";;" and end with the entry for every
 * file. Names come from the string table on each call, none are kept here.
 */
#include "ui/file_filter.h"

#include <algorithm>
#include <cctype>

#include "resources/string_table.h"

namespace {
constexpr uint32_t kMp4Files = 1921;        // "MP4 files"
constexpr uint32_t kJpegFiles = 1922;       // "JPEG files"
constexpr uint32_t kProjectFiles = 1923;    // "Project files"
constexpr uint32_t kSupportedFiles = 1924;  // "Supported files"
constexpr uint32_t kAllFiles = 1925;        // "All files"
}  // namespace

std::string FileFilter(uint32_t name_id, std::string_view patterns) {
    return resources::LoadResString(name_id) + " (" + std::string(patterns) + ")";
}

std::string AllFilesFilter() { return FileFilter(kAllFiles, "*"); }

std::string FileFilterFor(std::string_view extension) {
    std::string lower(extension);
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string pattern = "*." + lower;
    std::string named;
    // The pattern keeps the extension given: "JPEG" yields "*.jpeg", not "*.jpg".
    if (lower == "mp4") named = FileFilter(kMp4Files, pattern);
    else if (lower == "jpg" || lower == "jpeg") named = FileFilter(kJpegFiles, pattern);
    else if (lower == "vrpj") named = FileFilter(kProjectFiles, pattern);
    else named = pattern + " (" + pattern + ")";
    return named + ";;" + AllFilesFilter();
}

std::string MediaFileFilters() {
    return FileFilter(kSupportedFiles, "*.mp4 *.jpg") + ";;" + FileFilter(kMp4Files, "*.mp4") + ";;" +
           FileFilter(kJpegFiles, "*.jpg") + ";;" + AllFilesFilter();
}
