#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/camera/file_info.h"

// The decoding of a camera's file-list document (XML): one record per FILE element, in document
// order, with the properties of the camera generation's dialect. Pure: no I/O, any thread.

enum class FileListDialect {
    kFirstOrThird,  // name = path; screennail and thumbnail paths made from the path
    kSecond,        // NAME and THMPATH as sent; screennail = thumbnail
};

enum class FileListResult {
    kRead,          // the records were appended (also when the document was malformed: see below)
    kCannotOpen,    // no reader for the document; nothing appended
    kTooManyFiles,  // more than the allowed FILE elements; nothing appended
};

// Makes a derived path: `path` with its extension replaced by `extension` ("SCN", "THM").
using FileListPathMaker =
    std::function<std::optional<std::string>(const std::optional<std::string>& path, const char* extension)>;

// Appends the document's records to `files`. A malformed document keeps exactly what was read
// before the error: every FILE element begun before it, the last one with the properties read so
// far. Element names are compared without regard to case; LISTCOUNT is only logged.
FileListResult ParseFileList(const char* document, FileListDialect dialect, const FileListPathMaker& make_path,
                             size_t max_files, std::vector<reviewfileinfo::FileInfo_t>& files);
