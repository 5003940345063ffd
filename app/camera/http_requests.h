#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/camera/camera_bitmap.h"
#include "app/camera/file_info.h"

// Callbacks of the camera's HTTP worker; both run on the "HttpThread".
//
// The file list: `count` records that the receiver now owns, or (-1, null) when the list was not
// read or is empty.
using FileListCB_t = void (*)(int count, std::unique_ptr<reviewfileinfo::FileInfo_t[]> files, void* user);
// A picture: `index` is the requested record's index; the picture is null when no bytes arrived,
// and otherwise made whether or not it decodes (see CCameraBitmap::GetStatus).
using ImageCB_t = void (*)(int index, std::unique_ptr<CCameraBitmap> image, void* user);

// Heap records posted to the worker, which frees them after handling.
struct HttpListRequest_t {
    FileListCB_t fn = nullptr;
    void* user = nullptr;
};

struct HttpImageRequest_t {
    reviewfileinfo::FileInfo_t file;  // a copy of the requested record
    CCameraBitmap::Use use = CCameraBitmap::Use::kThumbnail;
    ImageCB_t fn = nullptr;
    void* user = nullptr;
};

struct SetProduct_t {
    virtual ~SetProduct_t() = default;
    int32_t product = -1;                // 0 first, 1 second, 2 third generation
    std::optional<std::string> keyText;  // the camera key text
};
