/*
 * Uploads a list of files on a worker thread. StartUploadThread packs the job into a record and
 * posts it; threadProc unpacks it and calls UploadOneFile, which builds a client and an HTTP
 * session for the current file. The client's notices come back through onClientNotify, which moves
 * m_nCurrent on, posts UPL_NEXT for the next file and informs the window's callback. The job
 * fields belong to the worker, while the session pointer and the failure reason are shared with
 * other threads under their own mutexes.
 */
#include "uploader/upload_thread.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "platform/base/event.h"
#include "platform/net/http_session.h"
#include "uploader/corv_yt_uploader.h"

CUploadThread::CUploadThread() : CThreadBase("Upload") {}

CUploadThread::~CUploadThread() { Stop(); }

int CUploadThread::StartUploadThread(const std::string& token, const std::vector<UploadEntry_t>& entries, int32_t count,
                                     UploadProgressCallback_t callback, void* context) {
    if (count <= 0) return callback ? callback(2, -1, 0, context) : 0;
    auto start = std::make_unique<UploadStart_t>();
    start->token = token;
    // The list gets exactly count entries: a shorter input is padded with empty ones, which later
    // fail as not being mp4 files, and a longer one is cut.
    start->entries.assign(static_cast<size_t>(count), UploadEntry_t{});
    std::copy_n(entries.begin(), std::min(entries.size(), static_cast<size_t>(count)), start->entries.begin());
    start->count = count;
    start->callback = callback;
    start->context = context;
    // The record is released only after the post succeeded; on failure the unique_ptr still frees
    // it.
    if (!PostMsg(UPL_START, reinterpret_cast<uintptr_t>(start.get()))) return 0;
    start.release();  // the worker owns it now
    return 1;
}

// Cancelling comes first because the worker may be deep in a request and would not see the quit
// message until that returned. The lock is dropped before the base class's Stop, since
// UploadOneFile needs it to finish.
bool CUploadThread::Stop() {
    {
        std::lock_guard lock(session_mutex_);
        if (active_session_) active_session_->Cancel();
    }
    return CThreadBase::Stop();
}

std::string CUploadThread::LastFailureReason() const {
    std::lock_guard lock(reason_mutex_);
    return failure_reason_;
}

void CUploadThread::SetHttpTimeoutsForTesting(uint32_t connect_ms, uint32_t idle_ms) {
    connect_timeout_ms_ = connect_ms;
    idle_timeout_ms_ = idle_ms;
}

void CUploadThread::_clientNotifyCBR(int kind, int value, void* context) {
    static_cast<CUploadThread*>(context)->onClientNotify(kind, value);
}

void CUploadThread::onClientNotify(int kind, int value) {
    // A run needs a callback: without one, m_nCurrent does not advance and no next file is posted.
    if (!m_pfnProgress) return;
    int out_kind = -1;
    int out_value = value;
    switch (kind) {
        case 0:
            out_kind = 0;
            break;
        case 1:
            ++m_nCurrent;
            if (m_nCurrent < m_nFileCount) {
                // Posted rather than called directly, so that UploadOneFile can return and destroy
                // the present client before the next one is made. With three files, the first two
                // completions post UPL_NEXT and report kind 0 with index 1 and 2; the third
                // reports kind 1 with index 3.
                PostMsg(UPL_NEXT, 0);
                out_kind = 0;
            } else {
                out_kind = 1;
            }
            break;
        case 2: {
            out_kind = 2;
            out_value = value == 0 ? 0 : -1;
            // The lock ends with this case's block, before the callback runs, so the callback may
            // call LastFailureReason without a deadlock.
            std::lock_guard lock(reason_mutex_);
            failure_reason_ = m_pClient ? m_pClient->FailureReason() : std::string();
            break;
        }
        default:
            break;
    }
    m_pfnProgress(out_kind, out_value, m_nCurrent, m_pProgressContext);
}

uint32_t CUploadThread::threadProc(void*) {
    uint32_t message = 0;
    uintptr_t wParam = 0;
    uintptr_t lParam = 0;
    while (GetMsg(&message, &wParam, &lParam) && message != WM_QUIT) {
        if (message == UPL_START) {
            std::unique_ptr<UploadStart_t> start(reinterpret_cast<UploadStart_t*>(wParam));
            // m_nCurrent is deliberately not among the fields set here: a start after a failure
            // goes on at the failed file, so the new list must keep the same order.
            m_strToken = std::move(start->token);
            m_pEntries = std::move(start->entries);
            m_nFileCount = start->count;
            m_pfnProgress = start->callback;
            m_pProgressContext = start->context;
            start.reset();
            UploadOneFile();
        } else if (message == UPL_NEXT) {
            UploadOneFile();
        }
        platform::SignalMessageEvent(lParam);
    }
    // WM_QUIT leaves the loop before the signal inside it, so its sender is answered here.
    platform::SignalMessageEvent(lParam);
    return 0;
}

void CUploadThread::UploadOneFile() {
    CCorvYtUploader client(m_strToken);
    client.SetNotify(&CUploadThread::_clientNotifyCBR, this);
    m_pClient = &client;
    auto session = std::make_unique<platform::HttpSession>("CorvYtUploader");
    if (connect_timeout_ms_ || idle_timeout_ms_) session->SetTimeouts(connect_timeout_ms_, idle_timeout_ms_);
    {
        std::lock_guard lock(session_mutex_);
        // Moving the unique_ptr into the client below does not move the session itself, so this
        // pointer stays valid.
        active_session_ = session.get();
    }
    client.SetSession(std::move(session));

    if (m_nCurrent < 0 || m_nCurrent >= static_cast<int32_t>(m_pEntries.size())) {
        LogPrint(1, QIV_HERE, "no file %d in the list\n", m_nCurrent);
        onClientNotify(2, -1);
    } else {
        const UploadEntry_t& entry = m_pEntries[static_cast<size_t>(m_nCurrent)];
        if (entry.title) client.SetTitle(*entry.title);
        if (entry.description) client.SetDescription(*entry.description);
        const std::string permission = entry.permission.value_or("");
        // "private" and any absent or unknown text give 1, so only an exact "public" makes a video
        // public.
        client.SetPrivacy(permission == "public" ? 0 : permission == "unlisted" ? 2 : 1);

        const std::string path = entry.path.value_or("");
        // Only the last three characters count: "clip.MP4" gives "MP4", then "mp4". A path shorter
        // than three gives an empty tail and is refused.
        std::string tail = path.size() >= 3 ? path.substr(path.size() - 3) : std::string();
        std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
        if (tail == "mp4") {
            UploadSession_t record;
            if (client.StartVideoResumable(path, &record)) client.PostVideoResumable(&record);
        } else {
            // Without a notice the run would stall: a file that cannot be sent fails it.
            LogPrint(1, QIV_HERE, "not an mp4 file, not sent: %s\n", path.c_str());
            onClientNotify(2, -1);
        }
    }
    m_pClient = nullptr;
    // The pointer is cleared under the lock before the client is destroyed on return, so Stop
    // cannot cancel a session that is gone.
    std::lock_guard lock(session_mutex_);
    active_session_ = nullptr;
}
