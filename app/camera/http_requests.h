#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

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
// How much of the file list has arrived: bytes so far and the whole length (-1 when the camera
// does not say). Called now and then while the list is read.
using FileListProgressCB_t = void (*)(int64_t received, int64_t total, void* user);
// Set when the requester no longer wants the result: the request stops waiting for the camera
// (or does not start) and its callback reports no result.
using HttpCancelToken_t = std::shared_ptr<const std::atomic<bool>>;

// Heap records posted to the worker, which frees them after handling.
// Each is answered once, through Answer: the worker answers a request that failed before its
// answer (it threw) with a failure, and a request already answered is not answered again.
struct HttpListRequest_t {
    FileListCB_t fn = nullptr;
    void* user = nullptr;
    FileListProgressCB_t progress = nullptr;
    HttpCancelToken_t cancel;

    void Answer(int count, std::unique_ptr<reviewfileinfo::FileInfo_t[]> files) {
        if (const FileListCB_t once = std::exchange(fn, nullptr)) once(count, std::move(files), user);
    }
};

struct HttpImageRequest_t {
    reviewfileinfo::FileInfo_t file;  // a copy of the requested record
    CCameraBitmap::Use use = CCameraBitmap::Use::kThumbnail;
    ImageCB_t fn = nullptr;
    void* user = nullptr;
    HttpCancelToken_t cancel;

    void Answer(std::unique_ptr<CCameraBitmap> image) {
        if (const ImageCB_t once = std::exchange(fn, nullptr)) once(file.index, std::move(image), user);
    }
};

struct SetProduct_t {
    virtual ~SetProduct_t() = default;
    int32_t product = -1;                // 0 first, 1 second, 2 third generation
    std::optional<std::string> keyText;  // the camera key text
};
