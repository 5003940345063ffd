#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace reviewfileinfo {

// One file of the browser: a file on the camera (from its file list) or on the local disk.
// Strings are UTF-8; an absent one (nothing) differs from an empty one.
struct FileInfo_t {
    FileInfo_t() = default;
    FileInfo_t(const FileInfo_t&) = default;
    FileInfo_t& operator=(const FileInfo_t&) = default;
    virtual ~FileInfo_t() = default;

    // Copies every field of `other`, strings included; returns this record.
    virtual FileInfo_t& Assign(const FileInfo_t& other);

    std::optional<std::string> name;     // display name
    std::optional<std::string> path;     // path on the camera (FPATH) or the local path
    std::optional<std::string> scnPath;  // screennail on the camera
    std::optional<std::string> thmPath;  // thumbnail on the camera
    int32_t dcfIndex = -1;               // the camera's index of the file
    int32_t index = -1;                  // position in the list the record came from
    int32_t size = 0;                    // bytes as the camera says (not used to bound downloads)
    int32_t width = 0;
    int32_t height = 0;
    int64_t duration = 0;
    int32_t viewMode = -1;  // 1, 2, 3; other values 0
    int32_t imgType = -1;   // IMGTYPE 1 -> 0, 3 -> 1, 2 -> 2, others 3
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    int32_t isTimeLapse = 0;
    int32_t attr = 0;
    int32_t hasAudio = 0;
};

}  // namespace reviewfileinfo
