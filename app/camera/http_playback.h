#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/camera/http_requests.h"

// A window's handle on the process's one camera HTTP worker ("HttpThread"). The first object
// alive starts the worker, the last one stops it (requests already queued still run) and deletes
// it. Construct and destroy on the user-interface thread; the requests and CancelRequests may
// come from any thread.
//
// The requests return at once; their results come through the callbacks, on the worker, in
// posting order. Every request made before the first SetProduct fails through its callback.
class CHttpPlayback {
public:
    CHttpPlayback();
    virtual ~CHttpPlayback();
    CHttpPlayback(const CHttpPlayback&) = delete;
    CHttpPlayback& operator=(const CHttpPlayback&) = delete;

    // product: 0 first, 1 second, 2 third generation; any other value leaves no dialect.
    // keyText: the camera key text (the first generation needs it), or nothing.
    virtual void SetProduct(int product, const std::optional<std::string>& keyText);
    virtual void GetFileList(FileListCB_t fn, void* user);
    // The same, telling `progress` (with `user`, on the worker) how much of the list has come.
    virtual void GetFileList(FileListCB_t fn, void* user, FileListProgressCB_t progress);
    virtual void GetThumbnail(const reviewfileinfo::FileInfo_t& file, ImageCB_t fn, void* user);
    virtual void GetScreennail(const reviewfileinfo::FileInfo_t& file, ImageCB_t fn, void* user);
    // Returns once the worker has handled every request posted before.
    virtual void Sync();
    // Every request posted through this object so far ends soon without a result: the one the
    // worker runs stops waiting for the camera, the queued ones do not start. Their callbacks still
    // come, in order, with (-1, null) or (index, null). Requests of other objects go on.
    virtual void CancelRequests();

    // Number of objects alive (for tests).
    static int UserCount();

private:
    // The token of the requests posted from now on.
    std::shared_ptr<std::atomic<bool>> cancelToken() const;

    // Replaced by CancelRequests while requests may take it on other threads.
    mutable std::mutex cancel_lock_;
    std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);

    void postImage(uint32_t message, CCameraBitmap::Use use, const reviewfileinfo::FileInfo_t& file, ImageCB_t fn, void* user);
};
