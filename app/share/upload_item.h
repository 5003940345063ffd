#pragma once
// One file handed to LaunchUploader. The caller owns it; LaunchUploader only reads it.
#include <cstdint>
#include <optional>
#include <string>

struct UploadItem_t {
    std::string path;                        // full path of the file to upload (UTF-8)
    std::optional<std::string> title;        // none leaves the title out of the hand-off
    std::optional<std::string> description;  // none leaves the description out
    int32_t privacy = 0;                     // 0 public, 1 private, 2 unlisted
};
