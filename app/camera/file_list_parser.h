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
    kRead,          // a well-formed file list: its records were appended, none for a list of no files
    kNotAList,      // no file list: no root LIST and no FILE or LISTCOUNT element (an empty body, a
                    // web page, another document); nothing appended
    kEndedEarly,    // the document breaks off before its root element closes; nothing appended
    kMalformed,     // a file list that is not well formed (an element left open, an end tag that
                    // closes no element, something after the root); nothing appended
    kCannotOpen,    // no reader for the document; nothing appended
    kTooManyFiles,  // more than the allowed FILE elements; nothing appended
};

// Makes a derived path: `path` with its extension replaced by `extension` ("SCN", "THM").
using FileListPathMaker =
    std::function<std::optional<std::string>(const std::optional<std::string>& path, const char* extension)>;

// Appends the document's records to `files`. A list cut off or malformed keeps nothing: its last
// record would be a piece of a file the camera does not have, and the records before the fault
// would pass for the whole card. Element names are compared without regard to case; LISTCOUNT is
// only logged.
FileListResult ParseFileList(const char* document, FileListDialect dialect, const FileListPathMaker& make_path,
                             size_t max_files, std::vector<reviewfileinfo::FileInfo_t>& files);
