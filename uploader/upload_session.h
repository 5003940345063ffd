#pragma once
#include <optional>
#include <string>

// One resumable upload session: filled by CCorvYtUploader::StartVideoResumable, used by
// CCorvYtUploader::PostVideoResumable.
struct UploadSession_t {
    std::string path;                       // the video file (UTF-8)
    std::optional<std::string> sessionUrl;  // where the service takes the file; none before a start
};
