/*
 * Shares one worker thread among all CHttpPlayback objects by counting them, and turns each
 * request into a heap record posted to that worker. g_mutex guards the count and the thread
 * pointer. List and image requests also carry the cancel token current when they are made, which
 * is how one object's requests can be cancelled without touching another's.
 */
#include "app/camera/http_playback.h"

#include <memory>
#include <mutex>

#include "app/camera/http_thread.h"

namespace {

std::mutex g_mutex;
int g_users = 0;
std::unique_ptr<CHttpThread> g_thread;

// Posts a heap record to the worker, which then owns it; freed here when the post fails.
template <typename Record>
void PostRecord(uint32_t message, std::unique_ptr<Record> record) {
    // Held during the post so that the last destructor cannot take the worker away in between.
    std::lock_guard lock(g_mutex);
    // Ownership passes only once the post has succeeded. The worker may already be using the
    // record by then, but release() merely forgets the pointer and does not touch it.
    if (g_thread && g_thread->PostMsg(message, reinterpret_cast<uintptr_t>(record.get()))) record.release();
}

}  // namespace

CHttpPlayback::CHttpPlayback() {
    std::lock_guard lock(g_mutex);
    if (g_users++ == 0) {
        g_thread = std::make_unique<CHttpThread>();
        g_thread->Start(nullptr);
    }
}

CHttpPlayback::~CHttpPlayback() {
    std::unique_ptr<CHttpThread> last;
    {
        std::lock_guard lock(g_mutex);
        if (--g_users == 0) last = std::move(g_thread);
    }
    // Stopped outside the lock, because a queued request still runs and its callback may need
    // g_mutex, for instance to post again.
    if (last) last->Stop();
}

int CHttpPlayback::UserCount() {
    std::lock_guard lock(g_mutex);
    return g_users;
}

void CHttpPlayback::SetProduct(int product, const std::optional<std::string>& keyText) {
    auto request = std::make_unique<SetProduct_t>();
    request->product = product;
    request->keyText = keyText;
    // This record has no cancel token, so CancelRequests leaves a queued product change alone.
    PostRecord(HTTPREQ_SET_PRODUCT, std::move(request));
}

// Forwards to the virtual overload, so a class overriding only that one serves this call too.
void CHttpPlayback::GetFileList(FileListCB_t fn, void* user) { GetFileList(fn, user, nullptr); }

void CHttpPlayback::GetFileList(FileListCB_t fn, void* user, FileListProgressCB_t progress) {
    auto request = std::make_unique<HttpListRequest_t>();
    request->fn = fn;
    request->user = user;
    request->progress = progress;
    request->cancel = cancelToken();
    PostRecord(HTTPREQ_GET_FILE_LIST, std::move(request));
}

std::shared_ptr<std::atomic<bool>> CHttpPlayback::cancelToken() const {
    std::lock_guard lock(cancel_lock_);
    return cancel_;
}

void CHttpPlayback::CancelRequests() {
    auto fresh = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(cancel_lock_);
    // Both steps happen under the lock: a request made at the same time gets either the old token,
    // already cancelled, or the fresh one. Queued requests keep the old token alive through their
    // own shared pointers.
    cancel_->store(true);
    cancel_ = std::move(fresh);
}

void CHttpPlayback::postImage(uint32_t message, CCameraBitmap::Use use, const reviewfileinfo::FileInfo_t& file, ImageCB_t fn,
                              void* user) {
    auto request = std::make_unique<HttpImageRequest_t>();
    request->file.Assign(file);
    request->use = use;
    request->fn = fn;
    request->user = user;
    request->cancel = cancelToken();
    PostRecord(message, std::move(request));
}

void CHttpPlayback::GetThumbnail(const reviewfileinfo::FileInfo_t& file, ImageCB_t fn, void* user) {
    postImage(HTTPREQ_GET_THM, CCameraBitmap::Use::kThumbnail, file, fn, user);
}

void CHttpPlayback::GetScreennail(const reviewfileinfo::FileInfo_t& file, ImageCB_t fn, void* user) {
    postImage(HTTPREQ_GET_SCN, CCameraBitmap::Use::kStill, file, fn, user);
}

void CHttpPlayback::Sync() {
    CHttpThread* thread = nullptr;
    {
        std::lock_guard lock(g_mutex);
        thread = g_thread.get();
    }
    // The worker lives as long as this object does, so it may be waited on outside the lock.
    if (thread != nullptr) thread->SendMsg(HTTPREQ_SYNC, 0);
}
